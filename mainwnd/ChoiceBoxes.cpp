/*
 * Carries the main dialog's search choices between its controls and CSettings. Load fills the
 * controls from the settings, the save methods write them back, and the getters read the controls
 * afresh, so no choice is cached here. The window must already exist when these methods run, since
 * they all work on its handle.
 */
#include "mainwnd/ChoiceBoxes.h"
#include "app/Settings.h"
#include "collect/NameFilter.h"
#include "mainwnd/Teller.h"
#include "res/resource.h"

namespace {
const wchar_t SETTING_INCLUDE[] = L"Include";
const wchar_t SETTING_EXCLUDE[] = L"Exclude";
const wchar_t SETTING_BINARY[] = L"Binary";
const wchar_t DEFAULT_INCLUDE[] = L"*.*";

// Pairs each check box with its setting name and, through a pointer to member, its Options field,
// so that loading, saving and reading share one list. A new option box needs a row here.
const struct {
    int nID;
    LPCWSTR lpszSetting;
    bool CPatternMatcher::Options::*pOption;
} OPTION_BOXES[] = {
    {IDC_MATCHCASE, L"MatchCase", &CPatternMatcher::Options::bMatchCase},
    {IDC_WHOLEWORD, L"WholeWord", &CPatternMatcher::Options::bWholeWord},
    {IDC_REGEX, L"Regex", &CPatternMatcher::Options::bRegex},
};

CStringW BoxText(HWND hDlg, int nID)
{
    HWND hBox = ::GetDlgItem(hDlg, nID);
    CStringW strText;
    // The extra character holds the terminating null, so an empty box still gets a buffer of one.
    const int nLength = ::GetWindowTextLengthW(hBox);
    ::GetWindowTextW(hBox, strText.GetBuffer(nLength + 1), nLength + 1);
    strText.ReleaseBuffer();
    return strText;
}
}

HWND CChoiceBoxes::Window() const
{
    return m_wnd.m_hWnd;
}

void CChoiceBoxes::Load()
{
    // A setting with no stored value takes the default that Options is constructed with.
    const CPatternMatcher::Options defaults;
    for (const auto& box : OPTION_BOXES) {
        const bool bOn = CSettings::GetInt(box.lpszSetting, defaults.*box.pOption) != 0;
        ::CheckDlgButton(Window(), box.nID, bOn ? BST_CHECKED : BST_UNCHECKED);
    }
    ::SetDlgItemTextW(Window(), IDC_INCLUDE, CSettings::GetString(SETTING_INCLUDE, DEFAULT_INCLUDE));
    ::SetDlgItemTextW(Window(), IDC_EXCLUDE, CSettings::GetString(SETTING_EXCLUDE, L""));
    ::CheckDlgButton(Window(), IDC_BINARY, CSettings::GetInt(SETTING_BINARY, 0) ? BST_CHECKED : BST_UNCHECKED);
}

void CChoiceBoxes::SaveFilters()
{
    CSettings::SetString(SETTING_INCLUDE, BoxText(Window(), IDC_INCLUDE));
    CSettings::SetString(SETTING_EXCLUDE, BoxText(Window(), IDC_EXCLUDE));
    CSettings::SetInt(SETTING_BINARY, IncludeBinary());
}

void CChoiceBoxes::SaveOptions(const CPatternMatcher::Options& options)
{
    // A choice that cannot be kept still holds until the program ends.
    for (const auto& box : OPTION_BOXES)
        CSettings::SetInt(box.lpszSetting, options.*box.pOption ? 1 : 0);
}

CPatternMatcher::Options CChoiceBoxes::CheckedOptions() const
{
    CPatternMatcher::Options options;
    for (const auto& box : OPTION_BOXES)
        options.*box.pOption = ::IsDlgButtonChecked(Window(), box.nID) == BST_CHECKED;
    return options;
}

bool CChoiceBoxes::IncludeBinary() const
{
    return ::IsDlgButtonChecked(Window(), IDC_BINARY) == BST_CHECKED;
}

bool CChoiceBoxes::GetNameFilters(CNameFilter& include, CNameFilter& exclude)
{
    // Include is parsed first and the first bad box ends the loop, so when exclude fails, include
    // has already been parsed.
    for (const int nID : {IDC_INCLUDE, IDC_EXCLUDE}) {
        CStringW strBad;
        if (!(nID == IDC_INCLUDE ? include : exclude).Parse(BoxText(Window(), nID), strBad)) {
            m_teller.Tell(CStringW(L"名称模式“") + strBad + L"”不能使用：模式中不能有 \\ 或 /，多个模式用 ; 隔开。\n没有加入任何文件。");
            ::SetFocus(::GetDlgItem(Window(), nID));
            ::SendDlgItemMessageW(Window(), nID, EM_SETSEL, 0, -1);
            return false;
        }
    }
    return true;
}
