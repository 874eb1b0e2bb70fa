// How a run ends when something other than its last file ends it: a stop between a question and the
// next, the session ending while files are being rewritten, and a new run started the moment the last
// one is seen to end.
#include "File.h"
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "worker/MQThread.h"
#include "JobListRows.h"
#include "RunGate.h"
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

using CGate = CRunGate;

void StartRun(HWND h, const std::vector<std::string>& paths, const wchar_t* find = L"旧名字",
              const wchar_t* replace = L"新的名字")
{
    for (size_t i = 0; i < paths.size(); ++i)
        AddRow(h, {std::to_string(i + 1), paths[i], "", "", ""});
    Type(h, IDC_FIND, find);
    Type(h, IDC_REPLACE, replace);
    SendMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
}
}

TEST(RunEnd, AStopBeforeTheNextQuestionCountsOnlyTheOccurrencesAsked)
{
    CTempDir dir;
    const std::string path = dir / "三个.txt";
    WriteBytes(path, "a a a");
    std::vector<Row> rows;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        StartRun(h, {path}, L"a", L"b");
        WaitForRunEnd(h);
        rows = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    // The first question: Esc on the main window (what it turns into there), and once the stop is
    // taken, 下一个.
    driver.Then([&](HWND hQuestion) {
        PostMessageA(dlg.GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
        Driver::PumpUntil(hQuestion, [&] { return dlg.m_pThread->IsStopping(); }, 10000);
        Driver::Click(IDC_NEXT)(hQuestion);
    });
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_EQ(driver.Seen().size(), 2u) << "one question, no other";
    EXPECT_EQ(Describe(rows), Describe({{"1", path, "1", "0", "没有替换"}}));
    EXPECT_EQ(ReadBytes(path), "a a a");
}

namespace {
// The reasons the program gives for holding the session, as the system would show them.
std::vector<std::wstring> g_reasons;
int g_nReasonsDestroyed = 0;
CImportHook* g_pCreateHook = nullptr;
CImportHook* g_pDestroyHook = nullptr;

BOOL WINAPI RecordReason(HWND hWnd, LPCWSTR pwszReason)
{
    g_reasons.push_back(pwszReason ? pwszReason : L"(null)");
    return g_pCreateHook->Real<BOOL(WINAPI*)(HWND, LPCWSTR)>()(hWnd, pwszReason);
}

BOOL WINAPI RecordReasonGone(HWND hWnd)
{
    ++g_nReasonsDestroyed;
    return g_pDestroyHook->Real<BOOL(WINAPI*)(HWND)>()(hWnd);
}

// Every file whole: those the run finished rewritten, the rest as they were, nothing beside them.
void ExpectWhole(const CTempDir& dir, const std::vector<std::string>& paths, int nLastDone, const char* when)
{
    for (int i = 0; i < static_cast<int>(paths.size()); ++i)
        EXPECT_EQ(ReadBytes(paths[i]), i <= nLastDone ? AFTER : BEFORE) << when << ": " << paths[i];
    EXPECT_EQ(ListDir(dir.Path()).size(), paths.size()) << when << ": a new file left behind";
}
}

TEST(RunEnd, TheSessionWaitsForARunToStopBetweenFiles)
{
    const int FILES = 12, HELD = 4;
    CImportHook create("user32.dll", "ShutdownBlockReasonCreate", reinterpret_cast<void*>(RecordReason));
    CImportHook destroy("user32.dll", "ShutdownBlockReasonDestroy", reinterpret_cast<void*>(RecordReasonGone));
    g_pCreateHook = &create;
    g_pDestroyHook = &destroy;
    g_reasons.clear();
    g_nReasonsDestroyed = 0;

    CTempDir dir;
    const std::vector<std::string> paths = MakeFiles(dir, FILES, BEFORE);
    CGate gate(paths[HELD]);
    LRESULT nFirstAnswer = -1, nAnswerAfterStop = -1, nAnswerBetweenRuns = -1;
    std::vector<std::wstring> reasonsDuringRun;
    int nDestroyedDuringRun = -1;
    bool bStillRunning = false;

    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        nAnswerBetweenRuns = SendMessageA(h, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        StartRun(h, paths);
        ASSERT_TRUE(gate.WaitReached(h));
        nFirstAnswer = SendMessageA(h, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        reasonsDuringRun = g_reasons;
        nDestroyedDuringRun = g_nReasonsDestroyed;
        bStillRunning = RunGoing(h);
        gate.Open();
        WaitForRunEnd(h);
        nAnswerAfterStop = SendMessageA(h, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        SendMessageA(h, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    g_pCreateHook = g_pDestroyHook = nullptr;

    EXPECT_NE(nAnswerBetweenRuns, 0) << "between runs the session may end";
    EXPECT_EQ(nFirstAnswer, 0) << "during a run the session may not end yet";
    EXPECT_EQ(reasonsDuringRun, std::vector<std::wstring>{L"正在替换文件"});
    EXPECT_EQ(nDestroyedDuringRun, 0);
    EXPECT_TRUE(bStillRunning) << "the file being worked on is finished first";
    EXPECT_NE(nAnswerAfterStop, 0) << "once the run has stopped, the session may end";
    EXPECT_EQ(g_nReasonsDestroyed, 1) << "the reason goes when the run has stopped";
    // Stopped as the stop button stops it: the held file finished, none begun after it.
    ExpectWhole(dir, paths, HELD, "after the stop");
}

TEST(RunEnd, TheSessionEndingDuringARunFindsEveryFileWhole)
{
    const int FILES = 12, HELD = 4;
    CTempDir dir;
    const std::vector<std::string> paths = MakeFiles(dir, FILES, BEFORE);
    CGate gate(paths[HELD]);
    std::vector<std::string> bytesOnReturn;
    size_t nNamesOnReturn = 0;
    bool bRunGoingOnReturn = true, bHeldFileLeft = false;

    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        StartRun(h, paths);
        ASSERT_TRUE(gate.WaitReached(h));
        // The held file goes on while the session's end waits for it.
        gate.OpenLater(500);
        SendMessageA(h, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        // What the system would find as it ends the process.
        bHeldFileLeft = gate.Left();
        for (const std::string& path : paths)
            bytesOnReturn.push_back(ReadBytes(path));
        nNamesOnReturn = ListDir(dir.Path()).size();
        bRunGoingOnReturn = RunGoing(h);
        gate.Open();
        WaitForRunEnd(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);

    EXPECT_TRUE(bHeldFileLeft) << "the file being worked on was finished";
    EXPECT_FALSE(bRunGoingOnReturn) << "the run has ended";
    ASSERT_EQ(bytesOnReturn.size(), static_cast<size_t>(FILES));
    for (int i = 0; i < FILES; ++i)
        EXPECT_EQ(bytesOnReturn[i], i <= HELD ? AFTER : BEFORE) << paths[i];
    EXPECT_EQ(nNamesOnReturn, static_cast<size_t>(FILES)) << "a new file left behind";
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
    ASSERT_TRUE(pWorker->StartRun(nullptr, {}, L"不在文件里", L"新的名字"));
    ASSERT_TRUE(WaitFor([] { return g_bEndHeld.load(); }, 10000));
    // The next run starts the moment the first is seen to end.
    ASSERT_TRUE(WaitFor([&] { return pWorker->TakeResults(rows, error); }, 10000));
    CGate gate(held, 1500);
    ASSERT_TRUE(pWorker->StartRun(nullptr, {CStringW(held.c_str())}, L"不在文件里", L"新的名字"));
    g_bNextStarted = true;
    ASSERT_TRUE(gate.Reached(10000));

    // The window goes away during that run.
    pWorker->AbandonRun();
    EXPECT_TRUE(gate.Left()) << "the abandoned run was not waited for";
    EXPECT_FALSE(pWorker->IsRunning());

    WaitFor([&] { return pWorker->TakeResults(rows, error); }, 10000);
    pWorker->StopAndDelete();
}
