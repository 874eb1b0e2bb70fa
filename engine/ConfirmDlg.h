// CConfirmDlg: puts one occurrence to the user and gives back the decision code.
#pragma once
#include "Dialog.h"
#include "StringW.h"

enum {
    DECISION_NEXT = 1,
    DECISION_REPLACE = 2,
    DECISION_REPLACE_ALL = 3,
    DECISION_CANCEL = 4,
    DECISION_CANCEL_ALL = 5,
    // Not the user's: the run was stopped before the question could be put. Ends the run as Cancel all
    // does, and the occurrence is not counted.
    DECISION_STOPPED = 6,
};

class CConfirmDlg : public CDialog {
public:
    explicit CConfirmDlg(CWnd* pParent = nullptr);
    ~CConfirmDlg() override;

    // The path as the system gave it, shown whatever characters it holds.
    CStringW m_strFile;
    // The occurrence in its context, and the same with the replacement: the file's characters as they
    // are, whatever its encoding, so a character the ANSI code page lacks is shown as itself.
    CStringW m_strFindContext;
    CStringW m_strReplaceContext;
    int m_nResult;

    void OnCancel() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    // Each ends the dialog through CDialog::OnCancel itself: the override would overwrite the code.
    void OnNext();
    void OnReplace();
    void OnReplaceAll();
    void OnCancelAll();

    DECLARE_MESSAGE_MAP()
};
