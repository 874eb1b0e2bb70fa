// The thread object and the idle worker that carries the engine: start-up, the idle loop, the stop
// and the deletion, on real threads.
#include "UserException.h"
#include "WinThread.h"
#include "engine/ReplaceEngine.h"
#include "worker/MQThread.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <string>

namespace {
// What a thread object's thread did, in order; written on that thread, read after it ended.
struct CTrace {
    std::string strCalls;
    std::atomic<int> nDeleted{0};
};

class CTracedThread : public CWinThread {
public:
    CTracedThread(CTrace& trace, BOOL bInit, bool bThrow) : m_trace(trace), m_bInit(bInit), m_bThrow(bThrow) {}
    ~CTracedThread() override { ++m_trace.nDeleted; }

    BOOL InitInstance() override
    {
        m_trace.strCalls += "InitInstance ";
        if (m_bThrow)
            throw CUserException();
        return m_bInit;
    }
    int Run() override
    {
        m_trace.strCalls += "Run ";
        return CWinThread::Run();
    }
    int ExitInstance() override
    {
        m_trace.strCalls += "ExitInstance ";
        return 7;
    }
    void Delete() override
    {
        m_trace.strCalls += "Delete";
        CWinThread::Delete();
    }

private:
    CTrace& m_trace;
    BOOL m_bInit;
    bool m_bThrow;
};

// Counts the worker objects alive, and their idle passes.
class CCountedWorker : public CMQThread {
public:
    static std::atomic<int> s_nAlive;
    std::atomic<int> m_nSteps{0};
    std::atomic<int> m_nFirstStepPriority{THREAD_PRIORITY_ERROR_RETURN};

    CCountedWorker() { ++s_nAlive; }
    ~CCountedWorker() override { --s_nAlive; }

    void Step() override
    {
        if (m_nSteps++ == 0)
            m_nFirstStepPriority = GetThreadPriority(GetCurrentThread());
        CMQThread::Step();
    }
    void RequestQuit() { SetEvent(m_hQuitEvent); }
};
std::atomic<int> CCountedWorker::s_nAlive{0};

// A second handle to a thread, to look at it after its object closed its own.
HANDLE DupHandle(HANDLE h)
{
    HANDLE hDup = nullptr;
    DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &hDup, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return hDup;
}

// The worker started as the main dialog starts it: suspended, idle priority, resumed.
void StartIdle(CMQThread* pWorker)
{
    ASSERT_TRUE(pWorker->CreateThread(CREATE_SUSPENDED, 0, nullptr));
    SetThreadPriority(pWorker->m_hThread, THREAD_PRIORITY_IDLE);
    ResumeThread(pWorker->m_hThread);
}
}

TEST(CWinThread, ThreadRoutineRunsTheVirtualsInOrder)
{
    struct Case {
        const char* name;
        BOOL bInit;
        bool bThrow;
        const char* calls;
        DWORD dwExitCode;
    } cases[] = {
        {"InitInstance FALSE skips Run", FALSE, false, "InitInstance ExitInstance Delete", 7},
        {"InitInstance TRUE runs the message loop", TRUE, false, "InitInstance Run ExitInstance Delete", 7},
        // The exception is reported at the thread routine (a user exception says nothing) and the
        // object is still handed to Delete, which an owner may be waiting for.
        {"an exception from InitInstance", TRUE, true, "InitInstance Delete", static_cast<DWORD>(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTrace trace;
        CTracedThread* pThread = new CTracedThread(trace, c.bInit, c.bThrow);
        // Suspended, so that the object (it deletes itself) lives until its handle is copied.
        ASSERT_TRUE(pThread->CreateThread(CREATE_SUSPENDED));
        HANDLE hThread = DupHandle(pThread->m_hThread);
        // The thread's queue exists once CreateThread has returned: this WM_QUIT ends Run.
        EXPECT_TRUE(PostThreadMessageA(pThread->m_nThreadID, WM_QUIT, 0, 0)) << GetLastError();
        ResumeThread(hThread);
        ASSERT_EQ(WaitForSingleObject(hThread, 30000), WAIT_OBJECT_0);
        DWORD dwExitCode = 0;
        GetExitCodeThread(hThread, &dwExitCode);
        CloseHandle(hThread);
        EXPECT_EQ(trace.strCalls, c.calls);
        EXPECT_EQ(dwExitCode, c.dwExitCode);
        EXPECT_EQ(trace.nDeleted, 1) << "m_bAutoDelete is TRUE: Delete deletes the object";
    }
}

TEST(CWinThread, CreateSuspendedReturnsWithTheThreadSuspendedAndNothingRun)
{
    CTrace trace;
    CTracedThread* pThread = new CTracedThread(trace, FALSE, false);
    pThread->m_bAutoDelete = FALSE;
    ASSERT_TRUE(pThread->CreateThread(CREATE_SUSPENDED, 0, nullptr));
    ASSERT_NE(pThread->m_hThread, nullptr);
    DWORD dwExitCode = 0;
    GetExitCodeThread(pThread->m_hThread, &dwExitCode);
    EXPECT_EQ(dwExitCode, STILL_ACTIVE);
    EXPECT_EQ(trace.strCalls, "") << "nothing of the object may run before the resume";
    EXPECT_EQ(ResumeThread(pThread->m_hThread), 1u) << "the thread was suspended once";
    ASSERT_EQ(WaitForSingleObject(pThread->m_hThread, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(trace.strCalls, "InitInstance ExitInstance Delete");
    EXPECT_EQ(trace.nDeleted, 0) << "m_bAutoDelete is FALSE: the owner deletes";
    delete pThread;
    EXPECT_EQ(trace.nDeleted, 1);
}

TEST(CWinThread, FailedStartLeavesNoThread)
{
    CTrace trace;
    CTracedThread thread(trace, FALSE, false);
    CWinThread::s_dwCreateFault = ERROR_NOT_ENOUGH_MEMORY;
    const BOOL bStarted = thread.CreateThread(CREATE_SUSPENDED, 0, nullptr);
    CWinThread::s_dwCreateFault = 0;
    EXPECT_FALSE(bStarted);
    EXPECT_EQ(thread.m_hThread, nullptr);
    EXPECT_EQ(trace.strCalls, "");
}

TEST(CMQThread, RunTimeClassNamesBothLevels)
{
    CMQThread* pWorker = new CMQThread;
    EXPECT_STREQ(pWorker->GetRuntimeClass()->m_lpszClassName, "CMQThread");
    EXPECT_STREQ(pWorker->GetRuntimeClass()->m_pBaseClass->m_lpszClassName, "CMyUIThread");
    EXPECT_STREQ(RUNTIME_CLASS(CMyUIThread)->m_pBaseClass->m_lpszClassName, "CWinThread");
    EXPECT_TRUE(pWorker->IsKindOf(RUNTIME_CLASS(CMyUIThread)));
    EXPECT_TRUE(pWorker->IsKindOf(RUNTIME_CLASS(CWinThread)));
    EXPECT_FALSE(pWorker->m_bAutoDelete);
    EXPECT_EQ(pWorker->m_nDecision, 1) << "a new engine asks about the first occurrence";
    delete pWorker;
}

TEST(CMQThread, DeletingThroughEitherBaseDestroysTheWholeObject)
{
    {
        SCOPED_TRACE("through CMyUIThread");
        CMyUIThread* p = new CCountedWorker;
        EXPECT_EQ(CCountedWorker::s_nAlive, 1);
        delete p;
        EXPECT_EQ(CCountedWorker::s_nAlive, 0);
    }
    {
        SCOPED_TRACE("through CReplaceEngine");
        CReplaceEngine* p = new CCountedWorker;
        EXPECT_EQ(CCountedWorker::s_nAlive, 1);
        delete p;
        EXPECT_EQ(CCountedWorker::s_nAlive, 0);
    }
}

TEST(CMQThread, IdlesAtIdlePriorityAndStopsOnRequest)
{
    CCountedWorker* pWorker = new CCountedWorker;
    StartIdle(pWorker);
    HANDLE hThread = DupHandle(pWorker->m_hThread);
    EXPECT_EQ(GetThreadPriority(hThread), THREAD_PRIORITY_IDLE);
    // Let it sleep a few steps, then stop it in the middle of one.
    for (int i = 0; i < 3000 && pWorker->m_nSteps < 3; ++i)
        Sleep(10);
    ASSERT_GE(pWorker->m_nSteps, 3) << "the worker does not step";
    EXPECT_EQ(pWorker->m_nFirstStepPriority, THREAD_PRIORITY_IDLE) << "even its first pass runs at idle";
    pWorker->StopAndDelete();
    EXPECT_EQ(CCountedWorker::s_nAlive, 0) << "StopAndDelete deletes the object";
    EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_OBJECT_0) << "the thread has ended before the deletion";
    DWORD dwExitCode = STILL_ACTIVE;
    GetExitCodeThread(hThread, &dwExitCode);
    EXPECT_EQ(dwExitCode, 0u);
    CloseHandle(hThread);
}

TEST(CMQThread, QuitBeforeTheFirstPollEndsWithoutAStep)
{
    CCountedWorker* pWorker = new CCountedWorker;
    ASSERT_TRUE(pWorker->CreateThread(CREATE_SUSPENDED, 0, nullptr));
    HANDLE hThread = DupHandle(pWorker->m_hThread);
    pWorker->RequestQuit();
    ResumeThread(pWorker->m_hThread);
    ASSERT_EQ(WaitForSingleObject(hThread, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(pWorker->m_nSteps, 0);
    EXPECT_EQ(CCountedWorker::s_nAlive, 1) << "the thread never deletes the worker";
    pWorker->StopAndDelete();
    EXPECT_EQ(CCountedWorker::s_nAlive, 0);
    CloseHandle(hThread);
}
