#include "app/MainApp.h"
#include "app/PathHandOver.h"
#include "app/ShellVerbs.h"
#include "mainwnd/MainDlg.h"
#include <commctrl.h>
#include <shellapi.h>
#include <algorithm>

namespace {
const wchar_t PAIRS_SWITCH[] = L"/pairs:";
}

BEGIN_MESSAGE_MAP(CMainApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CMainApp::CMainApp()
{
}

CMainApp::~CMainApp()
{
}

BOOL CMainApp::InitInstance()
{
    // The job list is a list-view control, registered by the common controls library.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);

    // Hosting ActiveX controls and switching on the 3-D control look have nothing to do here: the
    // dialogs host no ActiveX control and the system draws its controls in 3-D by itself.

    // Paths after the program's own ("Send to", a shortcut, a command, the Explorer's menu): the rows to
    // start with. Quoted paths may hold spaces.
    std::vector<std::wstring> args;
    if (m_lpCmdLine) {
        int nArgs = 0;
        if (LPWSTR* ppArgs = ::CommandLineToArgvW(m_lpCmdLine, &nArgs)) {
            for (int i = 1; i < nArgs; ++i)
                args.emplace_back(ppArgs[i]);
            ::LocalFree(ppArgs);
        }
    }
    // "/register", "/unregister": the Explorer's menu, and no window.
    const int nCommandExit = CShellVerbs::RunCommand(args);
    if (nCommandExit >= 0) {
        m_nExitCode = nCommandExit;
        return FALSE;
    }
    // "/pairs:FILE", before or among the paths: the replacement table to use; the last one given counts.
    std::wstring strPairs;
    args.erase(std::remove_if(args.begin(), args.end(),
                              [&strPairs](const std::wstring& strArg) {
                                  const size_t nPrefix = wcslen(PAIRS_SWITCH);
                                  if (strArg.size() <= nPrefix ||
                                      ::CompareStringOrdinal(strArg.c_str(), static_cast<int>(nPrefix), PAIRS_SWITCH,
                                                             static_cast<int>(nPrefix), TRUE) != CSTR_EQUAL)
                                      return false;
                                  strPairs = strArg.substr(nPrefix);
                                  return true;
                              }),
               args.end());
    // One window per user: with one open, it takes the paths and this start ends.
    CPathHandOver handOver(CShellVerbs::ThisProgram());
    const CPathHandOver::Outcome outcome = handOver.HandOver(args, strPairs);
    if (outcome == CPathHandOver::HANDED_OVER)
        return FALSE;

    CMainDlg dlg;
    dlg.m_startPaths = std::move(args);
    dlg.m_strStartPairs = strPairs.empty() ? strPairs : CFileUtil::FullPath(strPairs);
    if (outcome == CPathHandOver::SERVE)
        dlg.m_pHandOver = &handOver;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog object ends with this function: leave no pointer to it behind.
    m_pMainWnd = nullptr;
    return FALSE;
}

int CMainApp::ExitInstance()
{
    return m_nExitCode;
}
