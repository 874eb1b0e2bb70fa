// A Replace-all run through the real main dialog, as the user makes one: every file below a folder in the
// job list, the button pressed, the first question answered "替换全部", the run left to finish. Another
// thread plays the user and, every 10 ms from the press to the end, sends the window WM_NULL with
// SendMessageTimeout and times the answer: answer_max_ms from the answer to the end, the run going on by
// itself; answer_max_all_ms from the press, the question coming up and going included. The run's time
// leaves out the time the question was on screen, so it compares with the engine's own run.
// Given two CPUs, every thread runs on the first but the polling one, which runs on the second: the
// probe's own time is not the run's, while the window's answers to it and the server's part in them are.
// With MQ_LONG_ANSWER_MS set, every answer longer than that goes to stderr at the end with the clock time
// it was asked at (microseconds since 1970), to be set against what the kernel saw at that moment.
//   UIBench folder find-hex replace-hex [run-cpu poller-cpu]
// With --stop, the job list holds one large file, and the run is stopped by the button once it has gone
// on for a while after the question: stop_ms is the time from that click to the run's end, and
// stopped_in_file whether the row says that the file was left as it was.
//   UIBench --stop file find-hex replace-hex [run-cpu]
#include "StringListW.h"
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "worker/MQThread.h"
#include "res/resource.h"
#include "BenchSupport.h"
#include <commctrl.h>
#include <tlhelp32.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
CWinApp g_app;

const DWORD POLL_MILLISECONDS = 10;

// The main dialog with the job list filled as "添加目录..." fills it, and the two texts typed.
class CBenchDlg : public CMainDlg {
public:
    CBenchDlg(const CStringListW& files, const std::string& find, const std::string& replace, HWND& hMain,
              HANDLE hReady)
        : m_files(files), m_find(find), m_replace(replace), m_hMain(hMain), m_hReady(hReady)
    {
    }

    BOOL OnInitDialog() override
    {
        const BOOL bFocus = CMainDlg::OnInitDialog();
        HWND hList = m_listJobs.GetSafeHwnd();
        ::SendMessageA(hList, WM_SETREDRAW, FALSE, 0);
        int i = 0;
        for (POSITION pos = m_files.GetHeadPosition(); pos; ++i) {
            CString strNumber;
            strNumber.Format("%d", i + 1);
            m_listJobs.InsertItem(i, strNumber);
            m_listJobs.SetItemText(i, CJobList::COLUMN_FILE, m_files.GetNext(pos));
        }
        ::SendMessageA(hList, WM_SETREDRAW, TRUE, 0);
        ::SetDlgItemTextA(m_hWnd, IDC_FIND, m_find.c_str());
        ::SetDlgItemTextA(m_hWnd, IDC_REPLACE, m_replace.c_str());
        m_hMain = m_hWnd;
        SetEvent(m_hReady);
        return bFocus;
    }

private:
    const CStringListW& m_files;
    std::string m_find, m_replace;
    HWND& m_hMain;
    HANDLE m_hReady;
};

struct CUserThread {
    CMainDlg* pDlg = nullptr;
    HANDLE hUiThread = nullptr;
    double uiCpuMs = 0, workerCpuMs = 0, userCpuMs = 0, serverCpuMs = 0, processCpuMs = 0;
    HWND hMain = nullptr;
    HANDLE hReady = nullptr;
    DWORD_PTR runCpuMask = 0, pollerCpuMask = 0;
    double runMs = 0, questionMs = 0, questionAtMs = 0, maxAnswerMs = 0, maxAnswerAtMs = 0, maxAnswerAllMs = 0;
    std::vector<double> answers;
    double longAnswerMs = 0;
    std::vector<std::pair<long long, double>> longAnswers;  // asked at (us since 1970), ms
    int nOver100 = 0, nTimedOut = 0, nRows = 0, nFailed = 0;
    bool bEnded = false, bPinFailed = false;
    double stopMs = 0;
    bool bStoppedInFile = false;
};

// How long the run goes on after the question before the stop: into the file, its first windows behind
// it, and long before its end.
const DWORD STOP_AFTER_MS = 50;

std::wstring Caption(HWND h)
{
    wchar_t text[256] = {};
    // Read from the window's own record: a WM_GETTEXT would be one more message to wait for.
    InternalGetWindowText(h, text, 256);
    return text;
}

long long UnixUs()
{
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const ULONGLONG t = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<long long>((t - 116444736000000000ULL) / 10);
}

// Every thread of this process but the calling one to the run's CPU: the run's own and any the system
// has started.
bool PinOtherThreads(DWORD_PTR mask)
{
    HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hSnap == INVALID_HANDLE_VALUE)
        return false;
    bool bOk = true;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL b = Thread32First(hSnap, &entry); b; b = Thread32Next(hSnap, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId())
            continue;
        HANDLE hThread = OpenThread(THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        bOk = hThread && SetThreadAffinityMask(hThread, mask) && bOk;
        if (hThread)
            CloseHandle(hThread);
    }
    CloseHandle(hSnap);
    return bOk;
}

DWORD WINAPI User(void* pParam)
{
    CUserThread& u = *static_cast<CUserThread*>(pParam);
    WaitForSingleObject(u.hReady, INFINITE);
    // The window's thread made the worker and so gave it its CPU; the system's threads are older.
    if (u.pollerCpuMask && (!SetThreadAffinityMask(GetCurrentThread(), u.pollerCpuMask) || !PinOtherThreads(u.runCpuMask))) {
        u.bPinFailed = true;
        PostMessageA(u.hMain, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    const std::wstring idle = Caption(u.hMain);
    HWND hButton = GetDlgItem(u.hMain, IDC_EXECUTE);
    // As a user comes to it: the window has drawn itself and waits.
    Sleep(1000);
    DWORD_PTR nIgnored = 0;
    SendMessageTimeoutA(u.hMain, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &nIgnored);

    HANDLE hWorker = u.pDlg->m_pThread ? u.pDlg->m_pThread->m_hThread : nullptr;
    const double ui0 = ThreadCpuMs(u.hUiThread), worker0 = ThreadCpuMs(hWorker), user0 = ThreadCpuMs(GetCurrentThread());
    const double server0 = ServerCpuMs(), process0 = ProcessCpuMs();
    const double t0 = NowMs();
    PostMessageA(hButton, BM_CLICK, 0, 0);
    double tShown = 0, tAnswered = 0, tEnd = 0, nextPoll = t0, tLooked = t0;
    for (;;) {
        const double tSend = NowMs();
        const long long sentUs = u.longAnswerMs ? UnixUs() : 0;
        DWORD_PTR nResult = 0;
        if (!SendMessageTimeoutA(u.hMain, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &nResult))
            ++u.nTimedOut;
        const double dt = NowMs() - tSend;
        u.maxAnswerAllMs = std::max(u.maxAnswerAllMs, dt);
        if (tAnswered) {
            u.answers.push_back(dt);
            if (dt > u.maxAnswerMs) {
                u.maxAnswerMs = dt;
                u.maxAnswerAtMs = tSend - tAnswered;
            }
            u.nOver100 += dt > 100;
            if (u.longAnswerMs && dt > u.longAnswerMs)
                u.longAnswers.emplace_back(sentUs, dt);
        }

        // Found once shown: the question's window is there before its buttons. A question still there a
        // second after its answer was posted lost the click, and gets another.
        if (!tAnswered || tSend - tLooked > 1000) {
            tLooked = tSend;
            HWND hQuestion = FindWindowW(L"#32770", L"替换");
            HWND hReplaceAll = hQuestion && IsWindowVisible(hQuestion) ? GetDlgItem(hQuestion, IDC_REPLACE_ALL) : nullptr;
            if (hReplaceAll) {
                tShown = tAnswered ? tShown : NowMs();
                PostMessageA(hReplaceAll, BM_CLICK, 0, 0);
                tAnswered = tAnswered ? tAnswered : NowMs();
            }
        }
        if (tAnswered && Caption(u.hMain) == idle) {
            // The caption goes back only as the run ends; looking for questions more often would put more
            // calls to the server into the run being timed.
            tEnd = NowMs();
            break;
        }
        // Every POLL_MILLISECONDS from the press, however long the last answer took.
        const double tNow = NowMs();
        if (tNow - t0 > 30 * 60 * 1000.0)
            break;
        nextPoll += POLL_MILLISECONDS;
        if (nextPoll > tNow)
            Sleep(static_cast<DWORD>(nextPoll - tNow));
        else
            nextPoll = tNow;
    }
    u.uiCpuMs = ThreadCpuMs(u.hUiThread) - ui0;
    u.workerCpuMs = ThreadCpuMs(hWorker) - worker0;
    u.userCpuMs = ThreadCpuMs(GetCurrentThread()) - user0;
    u.serverCpuMs = server0 < 0 ? -1 : ServerCpuMs() - server0;
    u.processCpuMs = ProcessCpuMs() - process0;
    u.bEnded = tEnd > 0;
    u.runMs = tEnd - t0 - (tAnswered - tShown);
    u.questionMs = tAnswered - tShown;
    u.questionAtMs = tShown - t0;

    // Every row as the run left it: done, or nothing to do.
    HWND hList = GetDlgItem(u.hMain, IDC_JOBLIST);
    u.nRows = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < u.nRows; ++i) {
        char text[64] = {};
        LVITEMA item = {};
        item.iSubItem = CJobList::COLUMN_REMARK;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(hList, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
        if (strcmp(text, "替换成功") != 0 && strcmp(text, "没有替换") != 0)
            ++u.nFailed;
    }
    PostMessageA(u.hMain, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

// The run started and its question answered as User does it, then stopped by the button; the click's time
// to the run's end, read from the caption, which goes back to its idle text only as the run ends.
DWORD WINAPI StopUser(void* pParam)
{
    CUserThread& u = *static_cast<CUserThread*>(pParam);
    WaitForSingleObject(u.hReady, INFINITE);
    const std::wstring idle = Caption(u.hMain);
    HWND hButton = GetDlgItem(u.hMain, IDC_EXECUTE);
    Sleep(1000);
    PostMessageA(hButton, BM_CLICK, 0, 0);
    const double t0 = NowMs();
    bool bAnswered = false;
    while (!bAnswered && NowMs() - t0 < 60000) {
        HWND hQuestion = FindWindowW(L"#32770", L"替换");
        HWND hReplaceAll = hQuestion && IsWindowVisible(hQuestion) ? GetDlgItem(hQuestion, IDC_REPLACE_ALL) : nullptr;
        if (hReplaceAll) {
            PostMessageA(hReplaceAll, BM_CLICK, 0, 0);
            bAnswered = true;
        } else {
            Sleep(POLL_MILLISECONDS);
        }
    }
    Sleep(STOP_AFTER_MS);
    if (bAnswered && Caption(u.hMain) != idle) {
        const double tClick = NowMs();
        PostMessageA(hButton, BM_CLICK, 0, 0);
        while (Caption(u.hMain) != idle && NowMs() - tClick < 600000)
            Sleep(1);
        u.stopMs = NowMs() - tClick;
        u.bEnded = Caption(u.hMain) == idle;
    }
    char text[64] = {};
    LVITEMA item = {};
    item.iSubItem = CJobList::COLUMN_REMARK;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    HWND hList = GetDlgItem(u.hMain, IDC_JOBLIST);
    u.nRows = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
    SendMessageA(hList, LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&item));
    u.bStoppedInFile = strcmp(text, "已停止，文件未动") == 0;
    PostMessageA(u.hMain, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The run over one large file, stopped part-way: UIBench --stop file find-hex replace-hex [run-cpu].
int StopMain(int argc, char** argv)
{
    std::string find, replace;
    if ((argc != 5 && argc != 6) || !FromHex(argv[3], find) || !FromHex(argv[4], replace) || find.empty()) {
        fprintf(stderr, "usage: UIBench --stop file find-hex replace-hex [run-cpu]\n");
        return 2;
    }
    if (argc == 6 && !SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR(1) << atoi(argv[5]))) {
        fprintf(stderr, "UIBench: cannot run on CPU %s\n", argv[5]);
        return 1;
    }
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    CStringListW files;
    files.AddTail(CStringW(argv[2]));
    CUserThread user;
    user.hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CBenchDlg dlg(files, find, replace, user.hMain, user.hReady);
    user.pDlg = &dlg;
    HANDLE hUser = CreateThread(nullptr, 0, StopUser, &user, 0, nullptr);
    g_app.m_pMainWnd = &dlg;
    dlg.DoModal();
    g_app.m_pMainWnd = nullptr;
    WaitForSingleObject(hUser, INFINITE);
    CloseHandle(hUser);
    CloseHandle(user.hReady);
    printf("rows=%d ended=%d stopped_in_file=%d stop_ms=%.1f\n", user.nRows, user.bEnded ? 1 : 0,
           user.bStoppedInFile ? 1 : 0, user.stopMs);
    return user.bEnded && user.bStoppedInFile ? 0 : 1;
}
}

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--stop") == 0)
        return StopMain(argc, argv);
    std::string find, replace;
    if ((argc != 4 && argc != 6) || !FromHex(argv[2], find) || !FromHex(argv[3], replace) || find.empty()) {
        fprintf(stderr, "usage: UIBench folder find-hex replace-hex [run-cpu poller-cpu]\n");
        return 2;
    }
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    CStringListW files;
    CFileUtil().EnumFiles(CStringW(argv[1]), &files, TRUE);

    CUserThread user;
    if (argc == 6) {
        user.runCpuMask = DWORD_PTR(1) << atoi(argv[4]);
        user.pollerCpuMask = DWORD_PTR(1) << atoi(argv[5]);
        if (!SetThreadAffinityMask(GetCurrentThread(), user.runCpuMask)) {
            fprintf(stderr, "UIBench: cannot run on CPU %s\n", argv[4]);
            return 1;
        }
    }
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &user.hUiThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    if (const char* psz = getenv("MQ_LONG_ANSWER_MS"))
        user.longAnswerMs = atof(psz);
    user.hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CBenchDlg dlg(files, find, replace, user.hMain, user.hReady);
    user.pDlg = &dlg;
    HANDLE hUser = CreateThread(nullptr, 0, User, &user, 0, nullptr);
    g_app.m_pMainWnd = &dlg;
    dlg.DoModal();
    g_app.m_pMainWnd = nullptr;
    WaitForSingleObject(hUser, INFINITE);
    CloseHandle(hUser);
    CloseHandle(user.hReady);
    if (user.bPinFailed) {
        fprintf(stderr, "UIBench: cannot put the threads on CPUs %s and %s\n", argv[4], argv[5]);
        return 1;
    }

    printf("files=%d rows=%d failed=%d ended=%d run_ms=%.1f question_at_ms=%.1f question_ms=%.1f answer_max_ms=%.1f answer_max_at_ms=%.0f "
           "answer_max_all_ms=%.1f answer_p99_ms=%.2f "
           "answer_median_ms=%.2f over_100ms=%d timed_out=%d polls=%zu cpu_ms_ui=%.0f cpu_ms_worker=%.0f cpu_ms_poller=%.0f cpu_ms_process=%.0f cpu_ms_server=%.0f\n",
           files.GetCount(), user.nRows, user.nFailed, user.bEnded ? 1 : 0, user.runMs, user.questionAtMs, user.questionMs,
           user.maxAnswerMs, user.maxAnswerAtMs, user.maxAnswerAllMs, Percentile(user.answers, 0.99), Percentile(user.answers, 0.5), user.nOver100,
           user.nTimedOut, user.answers.size(), user.uiCpuMs, user.workerCpuMs, user.userCpuMs, user.processCpuMs, user.serverCpuMs);
    for (const auto& a : user.longAnswers)
        fprintf(stderr, "long_answer unix_us=%lld ms=%.1f\n", a.first, a.second);
    return user.bEnded && user.nFailed == 0 && user.nRows == files.GetCount() ? 0 : 1;
}
