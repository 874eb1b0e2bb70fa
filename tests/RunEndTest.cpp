// How a run ends when something other than its last file ends it: a new run started the moment the
// last one is seen to end.
#include "File.h"
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "worker/MQThread.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

CWinApp g_app;

const char BEFORE[] = "第一行 旧名字 和 旧名字\r\n第二行\r\n";
const char AFTER[] = "第一行 新的名字 和 新的名字\r\n第二行\r\n";

// Holds the run at the first read of one file until it is let go, or until nHoldMs have passed.
class CGate : public CFileFaults {
public:
    CGate(std::string path, DWORD nHoldMs = 60000)
        : m_path(std::move(path)), m_nHoldMs(nHoldMs), m_hReached(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_hGo(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        CFile::s_pFaults = this;
    }
    ~CGate() override
    {
        CFile::s_pFaults = nullptr;
        CloseHandle(m_hReached);
        CloseHandle(m_hGo);
    }

    DWORD OnRead(const CFile& file, uint64_t, UINT&) override
    {
        if (m_path == CString(file.GetFilePath()).GetString() && !m_bPassed.exchange(true)) {
            SetEvent(m_hReached);
            WaitForSingleObject(m_hGo, m_nHoldMs);
            m_bLeft = true;
        }
        return 0;
    }

    bool Reached(DWORD nWaitMs) const { return WaitForSingleObject(m_hReached, nWaitMs) == WAIT_OBJECT_0; }
    // Waits in the dialog, its questions answered, until the run is held here.
    bool WaitReached(HWND hDlg)
    {
        return Driver::PumpUntil(hDlg, [this] { return Reached(0); }, 60000);
    }
    void Open() { SetEvent(m_hGo); }
    // From another thread after nAfterMs, while this one waits in a call that is not to return before.
    void OpenLater(DWORD nAfterMs)
    {
        m_nOpenAfterMs = nAfterMs;
        HANDLE h = ::CreateThread(nullptr, 0, OpenAfter, this, 0, nullptr);
        if (h)
            CloseHandle(h);
    }
    // The held file has gone on.
    bool Left() const { return m_bLeft; }

private:
    static DWORD WINAPI OpenAfter(LPVOID p)
    {
        CGate* pGate = static_cast<CGate*>(p);
        Sleep(pGate->m_nOpenAfterMs);
        pGate->Open();
        return 0;
    }

    std::string m_path;
    DWORD m_nHoldMs;
    DWORD m_nOpenAfterMs = 0;
    HANDLE m_hReached;
    HANDLE m_hGo;
    std::atomic<bool> m_bPassed{false};
    std::atomic<bool> m_bLeft{false};
};

}

namespace {
// The worker's thread, and its calls to SetEvent held at the end of a run until the owner has started
// the next one (or a second has passed, where the end cannot be seen before the call).
std::atomic<DWORD> g_nWorkerThread{0};
std::atomic<bool> g_bHoldEnd{false};
std::atomic<bool> g_bEndHeld{false};
std::atomic<bool> g_bNextStarted{false};
CImportHook* g_pSetEventHook = nullptr;

BOOL WINAPI LateSetEvent(HANDLE hEvent)
{
    if (GetCurrentThreadId() == g_nWorkerThread && g_bHoldEnd.exchange(false)) {
        g_bEndHeld = true;
        for (int i = 0; i < 100 && !g_bNextStarted; ++i)
            Sleep(10);
    }
    return g_pSetEventHook->Real<BOOL(WINAPI*)(HANDLE)>()(hEvent);
}

bool WaitFor(const std::function<bool()>& done, DWORD nTimeoutMs)
{
    for (DWORD n = 0; n < nTimeoutMs; n += 10) {
        if (done())
            return true;
        Sleep(10);
    }
    return done();
}
}

TEST(RunEnd, ARunStartedAsTheLastOneEndsIsWaitedForWhenAbandoned)
{
    CTempDir dir;
    const std::string held = dir / "held.txt";
    WriteBytes(held, BEFORE);
    CMQThread* pWorker = new CMQThread;
    ASSERT_TRUE(pWorker->CreateThread(0, 0, nullptr));
    g_nWorkerThread = pWorker->m_nThreadID;
    CImportHook hook("kernel32.dll", "SetEvent", reinterpret_cast<void*>(LateSetEvent));
    g_pSetEventHook = &hook;
    g_bNextStarted = false;
    g_bEndHeld = false;
    g_bHoldEnd = true;

    std::vector<CMQThread::CRowResult> rows;
    std::exception_ptr error;
    // Texts the file does not hold: a run without a window would ask on the worker's own thread.
    ASSERT_TRUE(pWorker->StartRun(nullptr, {}, "不在文件里", "新的名字"));
    ASSERT_TRUE(WaitFor([] { return g_bEndHeld.load(); }, 10000));
    // The next run starts the moment the first is seen to end.
    ASSERT_TRUE(WaitFor([&] { return pWorker->TakeResults(rows, error); }, 10000));
    CGate gate(held, 1500);
    ASSERT_TRUE(pWorker->StartRun(nullptr, {CStringW(held.c_str())}, "不在文件里", "新的名字"));
    g_bNextStarted = true;
    ASSERT_TRUE(gate.Reached(10000));

    // The window goes away during that run.
    pWorker->AbandonRun();
    EXPECT_TRUE(gate.Left()) << "the abandoned run was not waited for";
    EXPECT_FALSE(pWorker->IsRunning());

    WaitFor([&] { return pWorker->TakeResults(rows, error); }, 10000);
    pWorker->StopAndDelete();
}
