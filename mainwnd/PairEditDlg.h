// CPairEditDlg: one pair of the replacement table, its find text and its replacement, added or changed.
#pragma once
#include "Dialog.h"
#include <string>

class CPairEditDlg : public CDialog {
public:
    CPairEditDlg(CWnd* pParent, std::wstring strFind, std::wstring strReplace);

    // The texts as the boxes held them when OK was pressed.
    std::wstring m_strFind;
    std::wstring m_strReplace;

protected:
    BOOL OnInitDialog() override;
    // A pair without a find text would find nothing: it is refused and the dialog stays.
    void OnOK() override;

    DECLARE_MESSAGE_MAP()
};
