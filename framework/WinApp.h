// CWinApp: the one application object, the thread object of the main thread; owns the start-up and
// knows the main window and the title.
#pragma once
#include "String.h"
#include "WinThread.h"

// The framework's help command (57670), which goes to OnHelp.
#define ID_HELP 0xE146

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    CWinApp();
    ~CWinApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Start-up for WinMain: InitInstance, then Run or (it returns FALSE) ExitInstance; the exit code.
    int Start(HINSTANCE hInstance);

    // The help command: the help file is the program's path with ".HLP" in place of its extension.
    void OnHelp();

    static CWinApp* GetApp();
    static CWnd* GetMainWnd();
    // The executable's name without its extension, which captions the framework's own messages.
    static CString GetAppTitle();

    HINSTANCE m_hInstance = nullptr;
    // The process's whole command line, the program's own path first; set by Start, null before.
    LPCWSTR m_lpCmdLine = nullptr;
    CString m_strHelpFilePath;

    DECLARE_MESSAGE_MAP()
};
