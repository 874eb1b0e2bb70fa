// CMainApp: the application object; its start-up runs the main dialog, and the program ends with it.
#pragma once
#include "WinApp.h"

class CMainApp : public CWinApp {
public:
    CMainApp();
    ~CMainApp() override;

    // Runs the main dialog modally; FALSE, so that no message loop follows.
    BOOL InitInstance() override;
    // The exit code: 0, or what /register or /unregister gave.
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()

private:
    int m_nExitCode = 0;
};
