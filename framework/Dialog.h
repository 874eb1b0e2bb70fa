// CDialog: a dialog window from a template resource, run modally, with data exchange to its members.
// The dialog and its controls are wide windows, so typed text reaches them as it is on every system.
#pragma once
#include "Wnd.h"

class CDataExchange;

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Runs the dialog until it ends; -1 when its window cannot be made. Without a parent, the
    // application's main window owns the dialog and is disabled while it is up.
    virtual INT_PTR DoModal();
    // Makes the dialog's window modeless, owned by pOwner, and leaves it hidden unless its template
    // shows it; FALSE when it cannot be made. The object must outlive the window.
    BOOL Create(CWnd* pOwner);
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    // The system's own handling of the message being dispatched, run before this returns.
    LRESULT Default() override;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool m_bPassToSystem = false;  // the next call of DialogProc is Default's own
};
