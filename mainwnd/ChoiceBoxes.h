// CChoiceBoxes: the main dialog's boxes whose choices are kept between starts: the name masks and the
// binary box below the job list, and the search options right of the execute button.
#pragma once
#include "engine/match/PatternMatcher.h"
#include <windows.h>

class CNameFilter;
class CTeller;
class CWnd;

class CChoiceBoxes {
public:
    // wnd: the window holding the boxes; teller: how a mask that cannot be used is told.
    CChoiceBoxes(CWnd& wnd, const CTeller& teller) : m_wnd(wnd), m_teller(teller) {}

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
    HWND Window() const;

    CWnd& m_wnd;
    const CTeller& m_teller;
};
