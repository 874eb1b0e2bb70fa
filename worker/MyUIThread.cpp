#include "worker/MyUIThread.h"

IMPLEMENT_DYNAMIC(CMyUIThread, CWinThread)

BEGIN_MESSAGE_MAP(CMyUIThread, CWinThread)
END_MESSAGE_MAP()

CMyUIThread::CMyUIThread()
{
    // The owner deletes the object, after the thread has finished with it.
    m_bAutoDelete = FALSE;
    m_hQuitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hDoneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CMyUIThread::~CMyUIThread()
{
    if (m_hQuitEvent)
        CloseHandle(m_hQuitEvent);
    if (m_hDoneEvent)
        CloseHandle(m_hDoneEvent);
}

BOOL CMyUIThread::InitInstance()
{
    // Only a time-out goes on: a set event ends the loop, and so does a failed wait instead of spinning.
    while (WaitForSingleObject(m_hQuitEvent, 0) == WAIT_TIMEOUT)
        Step();
    return FALSE;
}

int CMyUIThread::ExitInstance()
{
    return CWinThread::ExitInstance();
}

void CMyUIThread::Delete()
{
    CWinThread::Delete();
    SetEvent(m_hDoneEvent);
}

void CMyUIThread::StopAndDelete()
{
    SetEvent(m_hQuitEvent);
    // At idle priority the thread runs only when nothing else is ready; it must finish while we wait.
    ::SetThreadPriority(m_hThread, THREAD_PRIORITY_ABOVE_NORMAL);
    WaitForSingleObject(m_hDoneEvent, INFINITE);
    WaitForSingleObject(m_hThread, INFINITE);
    delete this;
}
