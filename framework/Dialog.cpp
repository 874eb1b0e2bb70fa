#include "Dialog.h"
#include "DataExchange.h"
#include "UserException.h"
#include "WinApp.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

INT_PTR CDialog::DoModal()
{
    HWND hOwner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (!m_pParentWnd) {
        CWnd* pMain = CWinApp::GetMainWnd();
        if (pMain && pMain != this && IsWindow(pMain->GetSafeHwnd()))
            hOwner = pMain->GetSafeHwnd();
    }
    // The wide function makes wide windows: an ANSI edit box would turn a typed character that the
    // code page lacks into "?" before anything could see it.
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nIDTemplate), hOwner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::Create(CWnd* pOwner)
{
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nIDTemplate),
                              pOwner ? pOwner->GetSafeHwnd() : nullptr, DialogProc,
                              reinterpret_cast<LPARAM>(this)) != nullptr;
}

void CDialog::EndDialog(int nResult)
{
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

LRESULT CDialog::Default()
{
    // The system's handling runs here and now, so that a handler can go on after it. The dialog
    // manager asks this dialog's procedure first; that one call is told to leave the message to it.
    // The message came in the dialog's own form, wide for the dialogs DoModal makes, and its text can
    // only be read in that form.
    m_bPassToSystem = true;
    const LRESULT lResult = ::IsWindowUnicode(m_hWnd)
                                ? ::DefDlgProcW(m_hWnd, m_current.message, m_current.wParam, m_current.lParam)
                                : ::DefDlgProcA(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
    m_bPassToSystem = false;
    return lResult;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* pDlg;
    if (message == WM_INITDIALOG) {
        pDlg = reinterpret_cast<CDialog*>(lParam);
        pDlg->Attach(hWnd);
        BOOL bFocus = TRUE;
        try {
            bFocus = pDlg->OnInitDialog();
        } catch (CException& e) {
            e.ReportError();
        }
        return bFocus;
    }
    pDlg = static_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd));
    if (!pDlg)
        return FALSE;
    if (pDlg->m_bPassToSystem) {
        pDlg->m_bPassToSystem = false;
        return FALSE;
    }

    LRESULT lResult = 0;
    const BOOL bHandled = pDlg->DispatchGuarded(message, wParam, lParam, &lResult);
    if (message == WM_NCDESTROY) {
        pDlg->Detach();
        PurgeDeadWindows();
        return FALSE;
    }
    if (!bHandled)
        return FALSE;
    switch (message) {
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM: case WM_VKEYTOITEM: case WM_CHARTOITEM: case WM_QUERYDRAGICON:
        // These answer through the procedure's own result.
        return static_cast<INT_PTR>(lResult);
    default:
        SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, lResult);
        return TRUE;
    }
}
