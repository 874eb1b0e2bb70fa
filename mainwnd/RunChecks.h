// CRunChecks: what the main dialog checks before a run; a failure is told, or shown by the focus in the
// box to put right.
#pragma once
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

class CChoiceBoxes;
class CDialog;
class CJobList;
class CStringW;
class CTeller;

class CRunChecks {
public:
    // dlg: the window with the boxes, whose data exchange fills strFind and strReplace; list: the rows
    // a run goes over; choices: the options checked.
    CRunChecks(CDialog& dlg, const CTeller& teller, const CJobList& list, const CChoiceBoxes& choices,
               const CStringW& strFind, const CStringW& strReplace)
        : m_dlg(dlg), m_teller(teller), m_list(list), m_choices(choices), m_strFind(strFind), m_strReplace(strReplace)
    {
    }

    // In the order the user meets them: rows to run over, texts within their length, a find text, a
    // replacement other than it, and with the options checked a pattern that compiles and a replacement
    // whose groups it has. TRUE when the run may start; the dialog's texts
    // then hold what the boxes hold. A search uses the replacement only with the regex option, to list
    // what each occurrence would become; otherwise its box is checked for its length alone.
    BOOL Pass(bool bSearchOnly = false);
    // A run over the replacement table instead of the boxes' texts: rows to run over, a table that is
    // not empty, and with the options checked pairs that compile.
    BOOL PassTable(const std::vector<std::pair<std::wstring, std::wstring>>& table);

private:
    // FALSE, after telling the user why and selecting where in the box, when the texts do not make a
    // pattern (and, where it is used, a replacement).
    BOOL CheckPattern(bool bUsesReplace);

    CDialog& m_dlg;
    const CTeller& m_teller;
    const CJobList& m_list;
    const CChoiceBoxes& m_choices;
    const CStringW& m_strFind;
    const CStringW& m_strReplace;
};
