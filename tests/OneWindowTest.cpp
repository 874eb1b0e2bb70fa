// One window per user: starts of the real program that find the window open hand it their paths and end;
// bursts of starts, with a window open and without; starts during a run and during the undo's question;
// hand-overs that are not the program's, malformed or too large.
#include "WinApp.h"
#include "app/HandOverMessage.h"
#include "app/PathHandOver.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "ProgramProcess.h"
#include "RunGate.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

CWinApp g_app;

const char BEFORE[] = "第一行 旧名字 和 旧名字\r\n第二行\r\n";
const char AFTER[] = "第一行 新的名字 和 新的名字\r\n第二行\r\n";

// The journal in a folder of the test's own, for every worker made while it lives (a child process too).
class CJournalHere {
public:
    explicit CJournalHere(const std::string& folder) { SetEnvironmentVariableA("MQ_UNDO_DIR", folder.c_str()); }
    ~CJournalHere() { SetEnvironmentVariableA("MQ_UNDO_DIR", nullptr); }
};

std::wstring Quoted(const std::string& path)
{
    return L"\"" + Widen(path) + L"\"";
}

std::vector<std::wstring> FilesOf(const std::vector<std::vector<std::wstring>>& rows)
{
    std::vector<std::wstring> files;
    for (const auto& row : rows)
        files.push_back(row[1]);
    return files;
}

std::vector<std::wstring> FilesOf(const std::vector<Row>& rows)
{
    std::vector<std::wstring> files;
    for (const Row& row : rows)
        files.push_back(Widen(row[1]));
    return files;
}

std::vector<std::wstring> Wides(const std::vector<std::string>& paths)
{
    std::vector<std::wstring> wides;
    for (const std::string& path : paths)
        wides.push_back(Widen(path));
    return wides;
}

std::string Describe(const std::vector<std::wstring>& files)
{
    std::string s;
    for (const std::wstring& file : files)
        s += "\n  " + Narrow(file);
    return s;
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Starts of the real program, one path each, all begun before any is waited for.
std::vector<std::unique_ptr<CProgramProcess>> Burst(const std::vector<std::string>& paths, const std::string& folder)
{
    std::vector<std::unique_ptr<CProgramProcess>> starts;
    for (const std::string& path : paths)
        starts.push_back(std::make_unique<CProgramProcess>(Quoted(path), folder, CProgramProcess::FOR_NOTHING));
    return starts;
}

bool AllEnded(const std::vector<std::unique_ptr<CProgramProcess>>& starts)
{
    for (const auto& start : starts)
        if (!start->WaitForEnd(0))
            return false;
    return true;
}

// Sends bytes to the window's pipe as a start would, and reads its reply; 0 when no reply came, -1 when
// the pipe could not be opened. bReadReply false: the pipe is closed at once after the bytes.
DWORD SendToWindow(const std::string& bytes, bool bReadReply = true)
{
    const std::wstring name = CPathHandOver::PipeName();
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 60 && h == INVALID_HANDLE_VALUE; ++i) {
        h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE && !WaitNamedPipeW(name.c_str(), 1000))
            Sleep(50);
    }
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<DWORD>(-1);
    DWORD n = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    DWORD dwReply = 0;
    if (bReadReply && !(ReadFile(h, &dwReply, sizeof dwReply, &n, nullptr) && n == sizeof dwReply))
        dwReply = 0;
    CloseHandle(h);
    return dwReply;
}

// SendToWindow on a thread of its own, for a window of this thread that must go on answering meanwhile.
struct CSendLater {
    std::string bytes;
    bool bReadReply;
    DWORD dwReply = 0;
    HANDLE hThread = nullptr;

    CSendLater(std::string b, bool bRead) : bytes(std::move(b)), bReadReply(bRead)
    {
        hThread = CreateThread(nullptr, 0, Proc, this, 0, nullptr);
    }
    ~CSendLater()
    {
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    }
    bool Done() const { return WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0; }
    static DWORD WINAPI Proc(LPVOID p)
    {
        CSendLater* pThis = static_cast<CSendLater*>(p);
        pThis->dwReply = SendToWindow(pThis->bytes, pThis->bReadReply);
        return 0;
    }
};

// Minimizes another process's window, as its taskbar button does; true once it stays so. Under Wine a
// window that has just come up may be shown again as the X server maps it, undoing the request.
bool Minimize(HWND hWnd)
{
    int nIconic = 0;
    for (int i = 0; i < 300 && nIconic < 10; ++i) {
        if (IsIconic(hWnd)) {
            ++nIconic;
        } else {
            nIconic = 0;
            ShowWindow(hWnd, SW_MINIMIZE);
        }
        Sleep(50);
    }
    return nIconic >= 10;
}

std::wstring ThisProgram()
{
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return path;
}
}

TEST(OneWindow, AStartHandsItsPathsToTheOpenWindowWhichComesToTheFront)
{
    CTempDir dir, elsewhere;
    WriteBytes(dir / "a.txt", "a");
    WriteBytes(dir / "b.txt", "b");
    // A name no ANSI code page spells.
    const std::wstring wide = dir / std::wstring(L"\xD55C\xAE00 \xD83D\xDE00.txt");
    WriteBytes(wide, "w");
    // A folder large enough that taking it is seen to take a while.
    MakeDir(dir / "sub");
    std::vector<std::string> walked;
    for (int i = 0; i < 300; ++i) {
        walked.push_back(dir / ("sub\\f" + std::to_string(1000 + i) + ".txt"));
        WriteBytes(walked.back(), "x");
    }

    CProgramProcess window(Quoted(dir / "a.txt"), elsewhere.Path());
    ASSERT_NE(window.Window(), nullptr) << "no window captioned Marrowquill";
    ASSERT_TRUE(Minimize(window.Window()));

    // Relative paths, from the starting process's own current folder.
    CProgramProcess start(L"sub b.txt \"" + wide + L"\"", dir.Path(), CProgramProcess::FOR_NOTHING);
    ASSERT_TRUE(start.WaitForEnd(60000)) << "the second start did not end";
    // Looked at once it has ended: it waits for the window to have the rows.
    std::vector<std::wstring> expected = {Widen(dir / "a.txt")};
    for (const std::string& path : walked)
        expected.push_back(Widen(path));
    expected.push_back(Widen(dir / "b.txt"));
    expected.push_back(wide);
    const std::vector<std::wstring> files = FilesOf(window.Rows());
    EXPECT_EQ(start.ExitCode(), 0u);
    EXPECT_TRUE(files == expected) << files.size() << " rows:" << Describe(files);
    EXPECT_FALSE(IsIconic(window.Window())) << "the window is not restored";
    EXPECT_EQ(GetForegroundWindow(), window.Window()) << "the window is not in front";

    // A start with no paths only brings the window to the front.
    ASSERT_TRUE(Minimize(window.Window()));
    CProgramProcess bare(L"", dir.Path(), CProgramProcess::FOR_NOTHING);
    ASSERT_TRUE(bare.WaitForEnd(60000)) << "the start without paths did not end";
    EXPECT_EQ(bare.ExitCode(), 0u);
    EXPECT_FALSE(IsIconic(window.Window()));
    EXPECT_EQ(FilesOf(window.Rows()).size(), expected.size());
}

TEST(OneWindow, ABurstOfThirtyStartsGivesThirtyRowsEachOnce)
{
    const struct Case {
        const char* name;
        bool bWindowOpen;  // a window is open before the burst; otherwise one of the starts becomes it
    } cases[] = {
        {"a window open", true},
        {"no window open", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::vector<std::string> paths = MakeFiles(dir, 30, "x");
        std::unique_ptr<CProgramProcess> open;
        if (c.bWindowOpen) {
            open = std::make_unique<CProgramProcess>(L"", dir.Path());
            ASSERT_NE(open->Window(), nullptr);
        }
        std::vector<std::unique_ptr<CProgramProcess>> starts = Burst(paths, dir.Path());

        CProgramProcess* pWindow = open.get();
        for (int i = 0; i < 1200 && !pWindow; ++i) {
            for (const auto& start : starts)
                if (!start->WaitForEnd(0) && start->LookForWindow())
                    pWindow = start.get();
            if (!pWindow)
                Sleep(50);
        }
        ASSERT_NE(pWindow, nullptr) << "no window came up";
        const DWORD dwStart = GetTickCount();
        int nEnded = 0, nWindows = 0;
        for (const auto& start : starts) {
            if (start.get() == pWindow)
                continue;
            const DWORD dwSpent = GetTickCount() - dwStart;
            if (start->WaitForEnd(dwSpent < 120000 ? 120000 - dwSpent : 0) && start->ExitCode() == 0)
                ++nEnded;
            else if (start->LookForWindow())
                ++nWindows;
        }
        EXPECT_EQ(nEnded, c.bWindowOpen ? 30 : 29) << "one window, the others ended";
        EXPECT_EQ(nWindows, 0) << "starts with windows of their own";

        const std::vector<std::wstring> files = FilesOf(pWindow->Rows());
        EXPECT_EQ(files.size(), 30u) << Describe(files);
        EXPECT_TRUE(Sorted(files) == Sorted(Wides(paths))) << "each path once:" << Describe(Sorted(files));
    }
}

TEST(OneWindow, StartsDuringARunWaitAndComeAfterIt)
{
    CTempDir dir, later;
    const std::vector<std::string> paths = MakeFiles(dir, 4, BEFORE);
    const std::vector<std::string> laterPaths = MakeFiles(later, 10, BEFORE);
    // The window of this test program, served for the real program's starts.
    CPathHandOver handOver(CProgramProcess::ProgramFile());
    ASSERT_EQ(handOver.HandOver({}), CPathHandOver::SERVE) << "another window of this user is open";
    CRunGate gate(paths[2]);
    std::vector<Row> during, after;
    std::vector<DWORD> exitCodes;
    bool bEnded = false;

    CMainDlg dlg;
    dlg.m_pHandOver = &handOver;
    Driver driver;
    driver.Then([&](HWND h) {
        for (size_t i = 0; i < paths.size(); ++i)
            AddRow(h, {std::to_string(i + 1), paths[i], "", "", ""});
        Type(h, IDC_FIND, L"旧名字");
        Type(h, IDC_REPLACE, L"新的名字");
        SendMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
        ASSERT_TRUE(gate.WaitReached(h));
        std::vector<std::unique_ptr<CProgramProcess>> starts = Burst(laterPaths, later.Path());
        bEnded = Driver::PumpUntil(h, [&] { return AllEnded(starts); }, 120000);
        for (const auto& start : starts)
            exitCodes.push_back(start->ExitCode());
        during = Rows(h);
        gate.Open();
        WaitForRunEnd(h);
        Driver::PumpUntil(h, [&] { return Rows(h).size() >= paths.size() + laterPaths.size(); }, 30000);
        after = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);

    EXPECT_TRUE(bEnded) << "the starts did not end while the run was held";
    EXPECT_EQ(exitCodes, std::vector<DWORD>(laterPaths.size(), 0));
    EXPECT_TRUE(FilesOf(during) == Wides(paths)) << "rows came during the run:" << Describe(FilesOf(during));
    ASSERT_EQ(after.size(), paths.size() + laterPaths.size()) << Describe(FilesOf(after));
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(Describe(std::vector<Row>(after.begin() + i, after.begin() + i + 1)),
                  Describe(std::vector<Row>{{std::to_string(i + 1), paths[i], "2", "2", "替换成功"}}));
    const std::vector<std::wstring> afterFiles = FilesOf(after);
    const std::vector<std::wstring> added(afterFiles.begin() + paths.size(), afterFiles.end());
    EXPECT_TRUE(Sorted(added) == Sorted(Wides(laterPaths))) << "each path once, after the run:" << Describe(added);
    for (const std::string& path : paths)
        EXPECT_EQ(ReadBytes(path), AFTER) << path;
    for (const std::string& path : laterPaths)
        EXPECT_EQ(ReadBytes(path), BEFORE) << path << ": not in the run";
}

TEST(OneWindow, AStartDuringTheUndoQuestionComesAfterTheUndo)
{
    CTempDir dir, later, store;
    CJournalHere here(store.Path());
    const std::vector<std::string> paths = MakeFiles(dir, 3, BEFORE);
    WriteBytes(later / "later.txt", BEFORE);
    CPathHandOver handOver(CProgramProcess::ProgramFile());
    ASSERT_EQ(handOver.HandOver({}), CPathHandOver::SERVE) << "another window of this user is open";
    std::vector<Row> whileAsked, after;
    DWORD dwExit = STILL_ACTIVE;

    CMainDlg dlg;
    dlg.m_pHandOver = &handOver;
    Driver driver;
    driver.Then([&](HWND h) {
        for (size_t i = 0; i < paths.size(); ++i)
            AddRow(h, {std::to_string(i + 1), paths[i], "", "", ""});
        Type(h, IDC_FIND, L"旧名字");
        Type(h, IDC_REPLACE, L"新的名字");
        SendMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
        WaitForRunEnd(h);
        // The undo from the job list, Ctrl+Z.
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
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    driver.Then([&](HWND hAsk) {
        // The question is up: a start hands a path over meanwhile.
        CProgramProcess start(Quoted(later / "later.txt"), later.Path(), CProgramProcess::FOR_NOTHING);
        Driver::PumpUntil(hAsk, [&] { return start.WaitForEnd(0); }, 60000);
        dwExit = start.ExitCode();
        whileAsked = Rows(GetWindow(hAsk, GW_OWNER));
        Driver::Click(IDOK)(hAsk);
    });
    driver.Then([&](HWND h) {
        WaitForRunEnd(h);
        Driver::PumpUntil(h, [&] { return Rows(h).size() > paths.size(); }, 30000);
        after = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);

    EXPECT_EQ(dwExit, 0u) << "the start did not end";
    EXPECT_TRUE(FilesOf(whileAsked) == Wides(paths)) << Describe(FilesOf(whileAsked));
    // The undo shows its files, the last rewritten first, and then the path handed over.
    std::vector<std::wstring> expected = Wides(paths);
    std::reverse(expected.begin(), expected.end());
    expected.push_back(Widen(later / "later.txt"));
    EXPECT_TRUE(FilesOf(after) == expected) << Describe(FilesOf(after));
    for (const std::string& path : paths)
        EXPECT_EQ(ReadBytes(path), BEFORE) << path << ": not undone";
}

TEST(OneWindow, AHandOverFromAnotherProgramAddsNothing)
{
    CTempDir dir;
    WriteBytes(dir / "a.txt", "a");
    WriteBytes(dir / "b.txt", "b");
    CProgramProcess window(Quoted(dir / "a.txt"), dir.Path());
    ASSERT_NE(window.Window(), nullptr);
    // This test program is of the same user, and sends what a start of the program sends.
    EXPECT_EQ(SendToWindow(CHandOverMessage::Build({Widen(dir / "b.txt")})), DWORD(CHandOverMessage::REFUSED));
    EXPECT_TRUE(FilesOf(window.Rows()) == (std::vector<std::wstring>{Widen(dir / "a.txt")}));
    // The program's own start still gets through.
    CProgramProcess start(Quoted(dir / "b.txt"), dir.Path(), CProgramProcess::FOR_NOTHING);
    ASSERT_TRUE(start.WaitForEnd(60000));
    EXPECT_TRUE(FilesOf(window.Rows()) == (std::vector<std::wstring>{Widen(dir / "a.txt"), Widen(dir / "b.txt")}));
}

namespace {
std::string Le16(unsigned n)
{
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)};
}

std::string Le32(unsigned n)
{
    return Le16(n & 0xFFFF) + Le16(n >> 16);
}

std::string Header(unsigned nVersion, unsigned nFields, size_t nBody)
{
    return "MQHO" + Le16(nVersion) + Le16(nFields) + Le32(static_cast<unsigned>(nBody));
}

std::string Field(unsigned nType, unsigned nFlags, const std::string& bytes)
{
    return Le16(nType) + Le16(nFlags) + Le32(static_cast<unsigned>(bytes.size())) + bytes;
}

std::string Utf16(const std::wstring& s)
{
    std::string bytes;
    for (wchar_t ch : s)
        bytes += Le16(ch);
    return bytes;
}

std::string Record(const std::vector<std::string>& fields, int nFieldsMore = 0, int nBodyMore = 0)
{
    std::string body;
    for (const std::string& field : fields)
        body += field;
    return Header(1, static_cast<unsigned>(static_cast<int>(fields.size()) + nFieldsMore),
                  static_cast<size_t>(static_cast<int>(body.size()) + nBodyMore)) +
           body;
}
}

TEST(OneWindow, MalformedOrOversizedHandOversAddNothing)
{
    CTempDir dir;
    WriteBytes(dir / "a.txt", "a");
    WriteBytes(dir / "b.txt", "b");
    const std::string path = Field(1, 0, Utf16(Widen(dir / "b.txt")));
    const struct Case {
        const char* name;
        std::string bytes;
        bool bReadReply;  // false: the bytes are all the start sends before it goes
    } cases[] = {
        {"not a record", "hello, window", true},
        {"another version", Header(2, 1, path.size()) + path, true},
        {"fewer bytes than announced", Record({path}, 0, 10), false},
        {"more fields than there are", Record({path}, 1), true},
        {"bytes after the last field", Record({path}, -1), true},
        {"a field running past the end", Record({Le16(1) + Le16(0) + Le32(4000) + "abcd"}), true},
        {"an empty path", Record({Field(1, 0, "")}), true},
        {"a path of an odd number of bytes", Record({Field(1, 0, Utf16(L"C:\\a.txt") + "x")}), true},
        {"a path holding a zero", Record({Field(1, 0, Utf16(std::wstring(L"C:\\a\0b.txt", 10)))}), true},
        {"a path too long", Record({Field(1, 0, Utf16(L"C:\\" + std::wstring(32765, L'a')))}), true},
        {"too many paths", Header(1, CHandOverMessage::MAX_FIELDS + 1, 0), true},
        {"a body too large", Header(1, 1, CHandOverMessage::MAX_BODY_BYTES + 1), true},
        {"a field it must understand and does not", Record({path, Field(9, 1, "abcd")}), true},
    };
    // The window of this test program, whose starts are this program: what it sends is read.
    CPathHandOver handOver(ThisProgram());
    ASSERT_EQ(handOver.HandOver({}), CPathHandOver::SERVE) << "another window of this user is open";
    std::vector<std::string> failures;
    DWORD dwGoodReply = 0;
    std::vector<std::wstring> afterGood;

    CMainDlg dlg;
    dlg.m_pHandOver = &handOver;
    dlg.m_startPaths = {Widen(dir / "a.txt")};
    Driver driver;
    driver.Then([&](HWND h) {
        for (const Case& c : cases) {
            CSendLater send(c.bytes, c.bReadReply);
            Driver::PumpUntil(h, [&] { return send.Done(); }, 60000);
            if (c.bReadReply && send.dwReply != CHandOverMessage::REFUSED)
                failures.push_back(std::string(c.name) + ": reply " + std::to_string(send.dwReply));
            // A record still being read when the start went is dropped with it.
            Driver::PumpUntil(h, [] { return false; }, 50);
            if (FilesOf(Rows(h)) != std::vector<std::wstring>{Widen(dir / "a.txt")})
                failures.push_back(std::string(c.name) + ": rows" + Describe(FilesOf(Rows(h))));
        }
        // What is well-formed, and an unknown field it may pass over, is taken.
        CSendLater good(Record({path, Field(9, 0, "abcd")}), true);
        Driver::PumpUntil(h, [&] { return good.Done(); }, 60000);
        dwGoodReply = good.dwReply;
        afterGood = FilesOf(Rows(h));
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    std::string all;
    for (const std::string& failure : failures)
        all += "\n" + failure;
    EXPECT_EQ(all, "");
    EXPECT_EQ(dwGoodReply, DWORD(CHandOverMessage::TAKEN));
    EXPECT_TRUE(afterGood == (std::vector<std::wstring>{Widen(dir / "a.txt"), Widen(dir / "b.txt")}))
        << Describe(afterGood);
}
