// CWinApp: the one application object; owns the start-up and knows the main window and the title.
#pragma once
#include "CmdTarget.h"
#include "String.h"

class CWnd;

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    CWinApp();
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // Start-up for WinMain: InitInstance, then (it returns FALSE here) ExitInstance; the exit code.
    int Start(HINSTANCE hInstance);

    // The help command: the help file is the program's path with ".HLP" in place of its extension.
    void OnHelp();

    static CWinApp* GetApp();
    static CWnd* GetMainWnd();
    // The executable's name without its extension, which captions the framework's own messages.
    static CString GetAppTitle();

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CString m_strHelpFilePath;

    DECLARE_MESSAGE_MAP()
};
