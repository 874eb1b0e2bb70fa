// CMyUIThread: a thread that idles, one Step per pass, until its owner stops it and deletes the object.
#pragma once
#include "WinThread.h"

class CMyUIThread : public CWinThread {
    DECLARE_DYNAMIC(CMyUIThread)
public:
    CMyUIThread();
    ~CMyUIThread() override;

    // The idle loop: Step until the quit event is set; always FALSE, so no message loop runs.
    BOOL InitInstance() override;
    int ExitInstance() override;
    // Leaves the object alive for StopAndDelete and tells it that the thread is done with it.
    void Delete() override;

    // One pass of idle work, on the thread.
    virtual void Step() = 0;

    // On the owner's thread: ends the thread, waits until it has ended and deletes this object.
    void StopAndDelete();

protected:
    HANDLE m_hQuitEvent;  // set once by StopAndDelete
    HANDLE m_hDoneEvent;  // set once by Delete, the thread's last use of the object

    DECLARE_MESSAGE_MAP()
};
