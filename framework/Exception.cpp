/*
 * Shows an exception's message in a modal box, owned by the main window while that exists,
 * otherwise by the calling thread's active window.
 */
#include "Exception.h"
#include "WinApp.h"
#include "Wnd.h"

IMPLEMENT_DYNAMIC(CException, CObject)

void CException::ReportError() const
{
    const CStringW strMessage = GetErrorMessage();
    if (strMessage.IsEmpty())
        return;
    CWnd* pMain = CWinApp::GetMainWnd();
    HWND hOwner = pMain ? pMain->GetSafeHwnd() : nullptr;
    if (!hOwner || !IsWindow(hOwner))
        hOwner = GetActiveWindow();
    ::MessageBoxW(hOwner, strMessage, CStringW(CWinApp::GetAppTitle()), MB_OK | MB_ICONEXCLAMATION);
}
