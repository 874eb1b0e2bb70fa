// A stop that comes while one large file is being worked on, in the real main dialog: the file's work
// ends there, long before the whole file could have been read, the file left exactly as it was and no new
// file beside it; a file already being written in place is finished; an undo stopped the same way leaves
// its file undoable. A gate on the disk holds the worker at a read in the file's middle, so the test
// knows where the run is when it clicks.
#include "File.h"
#include "WinApp.h"
#include "engine/ReplaceEngine.h"
#include "engine/undo/ContentHash.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <winioctl.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

CWinApp g_app;

const char LINES[] = "第一行 旧名字 和 旧名字\r\n第二行\r\n";
const int HEAD_LINES = 500;  // 2 occurrences each; the head holds no zero, so the file is text
const uint64_t FILE_SIZE = 256ull << 20;
// The text in the middle begins a slice of the zero rule, so that it would be searched.
const uint64_t MIDDLE = FILE_SIZE / 2 / CReplaceEngine::READ_CHUNK_SIZE * CReplaceEngine::READ_CHUNK_SIZE;
// Past the held read, the run may read a few windows ahead before it looks at the stop again; the whole
// file is 128 MiB more.
const uint64_t READ_PAST_STOP = 4ull << 20;

// The journal in a folder of the test's own, for every worker made while it lives.
class CJournalHere {
public:
    explicit CJournalHere(const std::string& folder) { SetEnvironmentVariableA("MQ_UNDO_DIR", folder.c_str()); }
    ~CJournalHere() { SetEnvironmentVariableA("MQ_UNDO_DIR", nullptr); }
};

// Holds the worker at its first read of one file at or past a position (or at its first write to it),
// and notes how far the worker read that file. The window's own reads pass.
class CMiddleGate : public CFileFaults {
public:
    CMiddleGate(std::string path, uint64_t nFrom, bool bWrites = false)
        : m_path(std::move(path)), m_nFrom(nFrom), m_bWrites(bWrites),
          m_hReached(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_hGo(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        CFile::s_pFaults = this;
    }
    ~CMiddleGate() override
    {
        CFile::s_pFaults = nullptr;
        CloseHandle(m_hReached);
        CloseHandle(m_hGo);
    }
    DWORD OnRead(const CFile& file, uint64_t nPosition, UINT& nCount) override
    {
        if (!IsWorkersOwn(file))
            return 0;
        if (nPosition + nCount > m_nFurthest)
            m_nFurthest = nPosition + nCount;
        if (!m_bWrites && nPosition >= m_nFrom)
            Hold();
        return 0;
    }
    DWORD OnWrite(const CFile& file, uint64_t, UINT&) override
    {
        if (m_bWrites && IsWorkersOwn(file))
            Hold();
        return 0;
    }
    bool WaitReached(HWND hDlg)
    {
        return Driver::PumpUntil(hDlg, [this] { return WaitForSingleObject(m_hReached, 0) == WAIT_OBJECT_0; }, 120000);
    }
    void Open() { SetEvent(m_hGo); }
    uint64_t Furthest() const { return m_nFurthest; }

private:
    bool IsWorkersOwn(const CFile& file) const
    {
        return GetCurrentThreadId() != m_nWindowThread && m_path == CString(file.GetFilePath()).GetString();
    }
    void Hold()
    {
        if (m_bPassed.exchange(true))
            return;
        SetEvent(m_hReached);
        WaitForSingleObject(m_hGo, 60000);
    }

    std::string m_path;
    uint64_t m_nFrom;
    bool m_bWrites;
    HANDLE m_hReached, m_hGo;
    DWORD m_nWindowThread = GetCurrentThreadId();
    std::atomic<bool> m_bPassed{false};
    std::atomic<uint64_t> m_nFurthest{0};
};

// A file of FILE_SIZE bytes, sparse where the file system allows: text at its head and in its middle, zero
// bytes (a hole) elsewhere.
void MakeLargeFile(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD dw = 0;
    // Not every file system has sparse files; there the length set below leaves a hole all the same.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &dw, nullptr);
    const std::string head = Repeat(LINES, HEAD_LINES);
    ASSERT_TRUE(WriteFile(h, head.data(), static_cast<DWORD>(head.size()), &dw, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(MIDDLE);
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(h, head.data(), 4096, &dw, nullptr));
    at.QuadPart = static_cast<LONGLONG>(FILE_SIZE);
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
}

// What a file is and holds: its identity, times, size and the hash of its bytes.
struct FileLook {
    uint64_t nId = 0, nSize = 0, nHash = 0;
    FILETIME ftCreation = {}, ftLastWrite = {};
};

FileLook LookAt(const std::string& path)
{
    FileLook look;
    CFile file;
    if (!file.Open(CStringW(path.c_str()), CFile::modeRead | CFile::shareDenyNone))
        return look;
    BY_HANDLE_FILE_INFORMATION info = {};
    GetFileInformationByHandle(static_cast<HANDLE>(file), &info);
    look.nId = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    look.ftCreation = info.ftCreationTime;
    look.ftLastWrite = info.ftLastWriteTime;
    look.nHash = CContentHash::OfFile(file, look.nSize);
    return look;
}

std::string Describe(const FileLook& f)
{
    char sz[160];
    snprintf(sz, sizeof sz, "id %llx size %llu hash %llx created %lx:%lx written %lx:%lx",
             static_cast<unsigned long long>(f.nId), static_cast<unsigned long long>(f.nSize),
             static_cast<unsigned long long>(f.nHash), f.ftCreation.dwHighDateTime, f.ftCreation.dwLowDateTime,
             f.ftLastWrite.dwHighDateTime, f.ftLastWrite.dwLowDateTime);
    return sz;
}

void ClickButton(HWND h, int nID)
{
    SendMessageA(GetDlgItem(h, nID), BM_CLICK, 0, 0);
}

// Ctrl+Z on the job list, the key state the system's own.
void CtrlZ(HWND h)
{
    HWND hList = List(h);
    SetFocus(hList);
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageA(hList, WM_KEYDOWN, 'Z', 0x002C0001);
    SendMessageA(hList, WM_KEYUP, 'Z', static_cast<LPARAM>(0xC02C0001));
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}
}

TEST(StopInFile, ALargeFileStoppedInItsMiddleIsLeftAsItWasWithNothingBesideIt)
{
    const struct Case {
        const char* name;
        int nRunButton;  // IDC_EXECUTE or IDC_FINDONLY
        bool bRegex;
        Driver::Action stop;
        const char* remark;
    } cases[] = {
        {"Replace all, stopped by the button", IDC_EXECUTE, false, [](HWND h) { ClickButton(h, IDC_EXECUTE); },
         "已停止，文件未动"},
        {"Replace all with the regex option, stopped by Esc", IDC_EXECUTE, true, Driver::Key(VK_ESCAPE),
         "已停止，文件未动"},
        {"a search only, stopped by the button", IDC_FINDONLY, false, [](HWND h) { ClickButton(h, IDC_EXECUTE); },
         "已停止"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetSettings();
        CTempDir dir, store;
        CJournalHere here(store.Path());
        const std::string path = dir / "大日志.log";
        MakeLargeFile(path);
        const FileLook before = LookAt(path);
        ASSERT_EQ(before.nSize, FILE_SIZE);

        CMiddleGate gate(path, MIDDLE);
        std::vector<Row> rows;
        std::wstring note;
        int nListed = -1;
        DWORD nStopMs = 0;
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            AddRow(h, {"1", path, "", "", ""});
            Type(h, IDC_FIND, c.bRegex ? L"旧名+字" : L"旧名字");
            Type(h, IDC_REPLACE, L"新的名字");
            if (c.bRegex)
                ClickButton(h, IDC_REGEX);
            ClickButton(h, c.nRunButton);
            ASSERT_TRUE(gate.WaitReached(h));
            c.stop(h);
            // A key goes through the window's queue: the stop is asked for once the window has taken it.
            Driver::PumpUntil(h, [&] { return dlg.m_pThread->IsStopping(); }, 10000);
            const DWORD t0 = GetTickCount();
            gate.Open();
            WaitForRunEnd(h);
            nStopMs = GetTickCount() - t0;
            rows = Rows(h);
            if (HWND hResults = FindWindowW(nullptr, L"查找结果")) {
                note = WideWindowText(GetDlgItem(hResults, IDC_RESULTS_NOTE));
                nListed = ListView_GetItemCount(GetDlgItem(hResults, IDC_RESULTS));
            }
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        if (c.nRunButton == IDC_EXECUTE)
            driver.Then(Driver::Click(IDC_REPLACE_ALL));  // the first occurrence's question
        EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
        EXPECT_EQ(driver.Pending(), 0u);
        printf("[ %s: from the held read let go to the run's end: %lu ms ]\n", c.name, nStopMs);

        EXPECT_EQ(Describe(rows), Describe(std::vector<Row>{{"1", path, "", "", c.remark}}));
        EXPECT_LT(gate.Furthest(), MIDDLE + READ_PAST_STOP) << "the rest of the file was read after the stop";
        EXPECT_EQ(Describe(LookAt(path)), Describe(before)) << "the file is as it was";
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"大日志.log"}) << "no new file beside it";
        EXPECT_EQ(ListDir(store.Path()), std::vector<std::string>{}) << "the journal holds nothing of the file";
        if (c.nRunButton == IDC_FINDONLY) {
            // What the search found before the stop, at the file's head, stays listed.
            EXPECT_EQ(nListed, 2 * HEAD_LINES);
            EXPECT_EQ(note, L"共找到 1000 处（查找已停止，最后一个文件未查完）");
        }
    }
}

TEST(StopInFile, AStopDuringTheCopyIntoAFileWithTwoNamesFinishesTheFile)
{
    ForgetSettings();
    CTempDir dir, store;
    CJournalHere here(store.Path());
    const std::string path = dir / "a.txt", other = dir / "b.txt";
    // Longer than one write, so that the copy into the file takes several.
    const int COPIES = 100000;
    WriteBytes(path, Repeat(LINES, COPIES));
    ASSERT_TRUE(CreateHardLinkA(other.c_str(), path.c_str(), nullptr));

    CMiddleGate gate(path, 0, true);
    std::vector<Row> rows;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        AddRow(h, {"1", path, "", "", ""});
        Type(h, IDC_FIND, L"旧名字");
        Type(h, IDC_REPLACE, L"新的名字");
        ClickButton(h, IDC_EXECUTE);
        ASSERT_TRUE(gate.WaitReached(h));
        ClickButton(h, IDC_EXECUTE);
        gate.Open();
        WaitForRunEnd(h);
        rows = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(driver.Pending(), 0u);

    const std::string count = std::to_string(2 * COPIES);
    EXPECT_EQ(Describe(rows), Describe(std::vector<Row>{{"1", path, count, count, "替换成功"}}));
    const std::string after = Repeat("第一行 新的名字 和 新的名字\r\n第二行\r\n", COPIES);
    EXPECT_TRUE(ReadBytes(path) == after) << "the whole new content is in the file";
    EXPECT_TRUE(ReadBytes(other) == after) << "under both names";
    std::vector<std::string> names = ListDir(dir.Path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"})) << "no new file beside it";
}

TEST(StopInFile, AnUndoStoppedInsideAFileLeavesItAsTheRunLeftItAndUndoable)
{
    ForgetSettings();
    CTempDir dir, store;
    CJournalHere here(store.Path());
    const std::string path = dir / "大日志.log";
    MakeLargeFile(path);
    const FileLook original = LookAt(path);
    std::vector<Row> stopped, undone;
    FileLook afterRun, afterStop;
    std::vector<std::string> namesAfterStop;
    bool bHeld = false;

    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        AddRow(h, {"1", path, "", "", ""});
        Type(h, IDC_FIND, L"旧名字");
        Type(h, IDC_REPLACE, L"新的名字");
        ClickButton(h, IDC_EXECUTE);
        WaitForRunEnd(h);
        afterRun = LookAt(path);
        {
            // The undo, held in the middle of the file it looks at, and stopped there.
            CMiddleGate gate(path, MIDDLE);
            CtrlZ(h);
            bHeld = gate.WaitReached(h);
            ClickButton(h, IDC_EXECUTE);
            gate.Open();
            WaitForRunEnd(h);
        }
        stopped = Rows(h);
        afterStop = LookAt(path);
        namesAfterStop = ListDir(dir.Path());
        // Asked for again, the undo puts the file back.
        CtrlZ(h);
        WaitForRunEnd(h);
        undone = Rows(h);
        Driver::Key(VK_ESCAPE)(h);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));  // the run's first question
    driver.Then(Driver::Click(IDOK));             // the undo's question
    driver.Then(Driver::Click(IDOK));             // the next undo's question
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(driver.Pending(), 0u);

    EXPECT_TRUE(bHeld);
    EXPECT_NE(afterRun.nHash, original.nHash) << "the run rewrote the file";
    EXPECT_EQ(Describe(stopped), Describe(std::vector<Row>{{"1", path, "", "", "已停止，文件未动"}}));
    EXPECT_EQ(Describe(afterStop), Describe(afterRun)) << "the file as the run left it";
    EXPECT_EQ(namesAfterStop, std::vector<std::string>{"大日志.log"}) << "no new file beside it";
    EXPECT_EQ(Describe(undone), Describe(std::vector<Row>{{"1", path, "", "", "已撤销"}}));
    const FileLook back = LookAt(path);
    EXPECT_EQ(back.nSize, original.nSize);
    EXPECT_EQ(back.nHash, original.nHash) << "the old content is back";
}
