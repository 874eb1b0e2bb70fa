// CWinThread: a thread object; its thread runs InitInstance, then Run or ExitInstance, then Delete.
#pragma once
#include "CmdTarget.h"

class CWnd;

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    // Closes m_hThread; the thread itself must have finished with the object.
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread and returns once it has done its start-up (its message queue exists).
    // With CREATE_SUSPENDED it is suspended again by then and none of the virtuals below has run.
    // FALSE: no thread is left and m_hThread is null.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                      LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

    // TRUE goes on to Run; FALSE skips it and goes to ExitInstance.
    virtual BOOL InitInstance();
    // The message loop until WM_QUIT; then ExitInstance, whose result it returns.
    virtual int Run();
    // Its result is the thread's exit code.
    virtual int ExitInstance();
    // The thread's last use of the object: deletes it when m_bAutoDelete is TRUE.
    virtual void Delete();

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    CWnd* m_pMainWnd = nullptr;

    // Test seam: while not 0, CreateThread fails with this system error and starts no thread.
    static DWORD s_dwCreateFault;

    DECLARE_MESSAGE_MAP()

private:
    static unsigned __stdcall ThreadEntry(void* pParam);
};
