/*
 * Lets the user edit one pair of texts: the constructor takes the starting texts, OnInitDialog
 * shows them, and OnOK copies the boxes back into the public members before ending with IDOK. A
 * caller reads those members after DoModal returns IDOK.
 */
#include "mainwnd/PairEditDlg.h"
#include "mainwnd/Teller.h"
#include "res/resource.h"

namespace {
std::wstring ItemText(HWND hDlg, int nID)
{
    const HWND hBox = ::GetDlgItem(hDlg, nID);
    // One character more than the text, for the terminating null the call writes; its return value
    // leaves that null out, so an empty box gives an empty string.
    std::wstring s(static_cast<size_t>(::GetWindowTextLengthW(hBox)) + 1, L'\0');
    s.resize(static_cast<size_t>(::GetWindowTextW(hBox, &s[0], static_cast<int>(s.size()))));
    return s;
}
}

BEGIN_MESSAGE_MAP(CPairEditDlg, CDialog)
END_MESSAGE_MAP()

CPairEditDlg::CPairEditDlg(CWnd* pParent, std::wstring strFind, std::wstring strReplace)
    : CDialog(IDD_PAIR_EDIT, pParent), m_strFind(std::move(strFind)), m_strReplace(std::move(strReplace))
{
}

BOOL CPairEditDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The main dialog's boxes hold 100 bytes; a table's texts are as long as the user needs.
    ::SendDlgItemMessageW(m_hWnd, IDC_FIND, EM_SETLIMITTEXT, 0, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_REPLACE, EM_SETLIMITTEXT, 0, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_FIND, m_strFind.c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_REPLACE, m_strReplace.c_str());
    return TRUE;
}

void CPairEditDlg::OnOK()
{
    const std::wstring strFind = ItemText(m_hWnd, IDC_FIND);
    if (strFind.empty()) {
        CTeller(*this).Tell(L"查找文本不能为空。");
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_FIND));
        return;
    }
    // Reached with a find text only, so a refused OK leaves both members as they were.
    m_strFind = strFind;
    m_strReplace = ItemText(m_hWnd, IDC_REPLACE);
    EndDialog(IDOK);
}
