// CMainApp: the application object; its start-up runs the main dialog, and the program ends with it.
#pragma once
#include "WinApp.h"

class CMainApp : public CWinApp {
public:
    CMainApp();
    ~CMainApp() override;

    // Runs the main dialog modally; FALSE, so that no message loop follows.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
