#include "WinThread.h"
#include "Exception.h"
#include "MemoryException.h"
#include <new>
#include <process.h>

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

DWORD CWinThread::s_dwCreateFault = 0;

namespace {
// Lives on the creator's stack until the new thread has set hStarted.
struct CThreadStartup {
    CWinThread* pThread;
    HANDLE hStarted;  // set by the new thread when its start-up is done
    HANDLE hGo;       // set by the creator to let it go on; closed by the new thread
};

// An exception must not leave the thread routine: it is reported here and the routine goes on.
template <class F>
void RunGuarded(F f)
{
    try {
        f();
    } catch (CException& e) {
        e.ReportError();
    } catch (const std::bad_alloc&) {
        CMemoryException().ReportError();
    }
}
}

CWinThread::CWinThread()
{
}

CWinThread::~CWinThread()
{
    if (m_hThread)
        CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    // An object starts at most one thread.
    if (m_hThread)
        return FALSE;
    if (s_dwCreateFault) {
        SetLastError(s_dwCreateFault);
        return FALSE;
    }
    CThreadStartup startup = {this, CreateEventA(nullptr, TRUE, FALSE, nullptr),
                              CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    unsigned nThreadID = 0;
    HANDLE hThread = nullptr;
    if (startup.hStarted && startup.hGo) {
        // _beginthreadex rather than the bare system call: the thread uses the C run-time.
        hThread = reinterpret_cast<HANDLE>(_beginthreadex(lpSecurityAttrs, nStackSize, ThreadEntry, &startup,
                                                          CREATE_SUSPENDED, &nThreadID));
    }
    if (!hThread) {
        const DWORD dwError = GetLastError();
        if (startup.hStarted)
            CloseHandle(startup.hStarted);
        if (startup.hGo)
            CloseHandle(startup.hGo);
        SetLastError(dwError);
        return FALSE;
    }
    m_hThread = hThread;
    m_nThreadID = nThreadID;

    ::ResumeThread(hThread);
    WaitForSingleObject(startup.hStarted, INFINITE);
    CloseHandle(startup.hStarted);
    // The thread now only waits for hGo, holding no lock, so it can be stopped safely here; a
    // suspended thread's wait is not satisfied until it is resumed.
    if (dwCreateFlags & CREATE_SUSPENDED)
        ::SuspendThread(hThread);
    SetEvent(startup.hGo);
    return TRUE;
}

unsigned __stdcall CWinThread::ThreadEntry(void* pParam)
{
    CThreadStartup* pStartup = static_cast<CThreadStartup*>(pParam);
    CWinThread* pThread = pStartup->pThread;
    HANDLE hGo = pStartup->hGo;

    // Start-up: make the thread's message queue, so that a message posted to the thread as soon as
    // CreateThread returns is not lost.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(pStartup->hStarted);
    WaitForSingleObject(hGo, INFINITE);
    CloseHandle(hGo);

    int nResult = -1;
    RunGuarded([&] { nResult = pThread->InitInstance() ? pThread->Run() : pThread->ExitInstance(); });
    // Delete runs even after an exception: an owner may be waiting for it.
    RunGuarded([&] { pThread->Delete(); });
    return static_cast<unsigned>(nResult);
}

BOOL CWinThread::InitInstance()
{
    return FALSE;
}

int CWinThread::Run()
{
    MSG msg;
    // Wide, so that a typed character the ANSI code page lacks reaches a wide window as it is.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return ExitInstance();
}

int CWinThread::ExitInstance()
{
    return 0;
}

void CWinThread::Delete()
{
    if (m_bAutoDelete)
        delete this;
}
