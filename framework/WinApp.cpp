/*
 * Registers the application object in g_pApp on construction, so that the static getters can reach
 * it, and runs the program from Start. Start fills in the instance, command line, thread id and
 * help path before InitInstance, which may therefore use them.
 */
#include "WinApp.h"
#include "Wnd.h"

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

namespace {
CWinApp* g_pApp = nullptr;

CString ModulePath()
{
    char buf[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, buf, MAX_PATH);
    return CString(buf);
}
}

CWinApp::CWinApp()
{
    // A static object: nothing may delete it.
    m_bAutoDelete = FALSE;
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitInstance()
{
    // An application that does not override this skips Run and ends at once.
    return FALSE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

int CWinApp::Start(HINSTANCE hInstance)
{
    m_hInstance = hInstance;
    m_lpCmdLine = ::GetCommandLineW();
    m_nThreadID = GetCurrentThreadId();
    CString strPath = ModulePath();
    const int nDot = strPath.ReverseFind('.');
    const int nSlash = strPath.ReverseFind('\\');
    // A dot counts only after the last backslash: C:\a.b\tool has no extension and becomes
    // C:\a.b\tool.HLP.
    m_strHelpFilePath = (nDot > nSlash ? strPath.Left(nDot) : strPath) + ".HLP";
    return InitInstance() ? Run() : ExitInstance();
}

void CWinApp::OnHelp()
{
    HWND hMain = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
    ::WinHelpA(hMain, m_strHelpFilePath, HELP_FINDER, 0);
}

CWinApp* CWinApp::GetApp()
{
    return g_pApp;
}

CWnd* CWinApp::GetMainWnd()
{
    return g_pApp ? g_pApp->m_pMainWnd : nullptr;
}

CString CWinApp::GetAppTitle()
{
    CString strPath = ModulePath();
    const int nSlash = strPath.ReverseFind('\\');
    // Without a backslash nSlash is -1, so Mid(0) keeps the whole name.
    CString strName = strPath.Mid(nSlash + 1);
    const int nDot = strName.ReverseFind('.');
    return nDot >= 0 ? strName.Left(nDot) : strName;
}
