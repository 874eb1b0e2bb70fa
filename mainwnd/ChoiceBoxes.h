// CChoiceBoxes: the main dialog's boxes whose choices are kept between starts: the name masks and the
// binary box below the job list, and the search options right of the execute button.
#pragma once
#include "engine/match/PatternMatcher.h"
#include <windows.h>

class CMainDlg;
class CNameFilter;

class CChoiceBoxes {
public:
    explicit CChoiceBoxes(CMainDlg& dlg) : m_dlg(dlg) {}

    // Every box as the user last left it.
    void Load();
    // The masks and the binary box, kept for the next start as the window goes.
    void SaveFilters();
    // The search options, kept as soon as a box is clicked and again as a run starts.
    void SaveOptions(const CPatternMatcher::Options& options);

    // The search options as their boxes show them.
    CPatternMatcher::Options CheckedOptions() const;
    // Whether binary files are run over too.
    bool IncludeBinary() const;
    // The name filters of the boxes. False, after telling the user and moving the focus to the box, when
    // a mask cannot be used.
    bool GetNameFilters(CNameFilter& include, CNameFilter& exclude);

private:
    CMainDlg& m_dlg;
};
