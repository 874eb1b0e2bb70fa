// Binary files in a run through the main dialog: left alone, opened for reading only and marked, unless
// the user asks for them; the text files beside them handled as ever.
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <map>

namespace {
using Driver = CDialogDriver;
CWinApp g_app;

// Every open of a file by the run (not by the test's own thread), with the access asked for.
std::multimap<std::wstring, DWORD> g_opens;
DWORD g_dwTestThread = 0;
CRITICAL_SECTION g_opensLock;
CImportHook* g_pCreateFile = nullptr;

HANDLE WINAPI RecordingCreateFileW(LPCWSTR lpszName, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES pSa,
                                   DWORD dwCreate, DWORD dwFlags, HANDLE hTemplate)
{
    if (GetCurrentThreadId() != g_dwTestThread) {
        EnterCriticalSection(&g_opensLock);
        g_opens.emplace(lpszName, dwAccess);
        LeaveCriticalSection(&g_opensLock);
    }
    using Fn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    return g_pCreateFile->Real<Fn>()(lpszName, dwAccess, dwShare, pSa, dwCreate, dwFlags, hTemplate);
}

std::string With(std::string s, size_t nAt, const std::string& piece)
{
    s.replace(nAt, piece.size(), piece);
    return s;
}

struct File {
    std::string name;
    std::string bytes;
};

// The files of each run: "foo" at the start, a zero somewhere, "foo" again after it.
std::vector<File> Files()
{
    const std::string pad = Repeat("x", 9000) + "foo";
    return {
        {"text.txt", "foo bar foo"},
        {"zero at 8191.bin", With("foo" + pad, 8191, std::string(1, '\0'))},
        {"zero at 8192.dat", With("foo" + pad, 8192, std::string(1, '\0'))},
        {"utf16.txt", std::string("\xFF\xFE" "f\0o\0o\0 \0\0\0f\0o\0o\0", 18)},
        {"图.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR foo", 20)},
        {"tool.exe", std::string("foo MZ\x90\0\3\0\0\0 foo", 16)},
    };
}

// Runs the files through the dialog with the binary box as given, Replace all answered at the first
// question; the rows afterwards.
std::vector<Row> RunWithBox(CTempDir& dir, bool bBinary)
{
    for (const File& f : Files())
        WriteBytes(dir / f.name, f.bytes);
    std::vector<Row> rows;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        for (size_t i = 0; i < Files().size(); ++i)
            AddRow(h, {std::to_string(i + 1), dir / Files()[i].name, "", "", ""});
        if (bBinary)
            SendDlgItemMessageA(h, IDC_BINARY, BM_CLICK, 0, 0);
        Type(h, IDC_FIND, L"foo");
        Type(h, IDC_REPLACE, L"bar");
        RunToEnd(h);
        rows = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    return rows;
}
}

TEST(BinaryFiles, AreLeftAloneUnlessTheBoxIsChecked)
{
    ForgetSettings();
    InitializeCriticalSection(&g_opensLock);
    g_dwTestThread = GetCurrentThreadId();
    CTempDir dir;
    std::vector<Row> rows;
    {
        CImportHook hook("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(RecordingCreateFileW));
        g_pCreateFile = &hook;
        ASSERT_TRUE(hook.Installed());
        rows = RunWithBox(dir, false);
        g_pCreateFile = nullptr;
    }
    const std::string binary = "二进制文件，未处理";
    const std::vector<Row> expected = {
        {"1", dir / "text.txt", "2", "2", "替换成功"},
        {"2", dir / "zero at 8191.bin", "", "", binary},
        {"3", dir / "zero at 8192.dat", "1", "1", "替换成功"},
        {"4", dir / "utf16.txt", "1", "1", "替换成功"},
        {"5", dir / "图.png", "", "", binary},
        {"6", dir / "tool.exe", "", "", binary},
    };
    EXPECT_EQ(Describe(expected), Describe(rows));
    const std::vector<File> files = Files();
    EXPECT_EQ("bar bar bar", ReadBytes(dir / "text.txt"));
    EXPECT_EQ(files[1].bytes, ReadBytes(dir / files[1].name));
    EXPECT_EQ("bar" + files[2].bytes.substr(3), ReadBytes(dir / files[2].name));
    EXPECT_EQ(std::string("\xFF\xFE" "b\0a\0r\0 \0\0\0f\0o\0o\0", 18), ReadBytes(dir / "utf16.txt"));
    EXPECT_EQ(files[4].bytes, ReadBytes(dir / files[4].name));
    EXPECT_EQ(files[5].bytes, ReadBytes(dir / files[5].name));
    // The binary files were opened, and for reading only.
    for (const size_t i : {1, 4, 5}) {
        const auto range = g_opens.equal_range(Widen(dir / files[i].name));
        EXPECT_NE(range.first, range.second) << files[i].name;
        for (auto it = range.first; it != range.second; ++it)
            EXPECT_EQ(0u, it->second & (GENERIC_WRITE | FILE_WRITE_DATA | DELETE)) << files[i].name;
    }
    DeleteCriticalSection(&g_opensLock);

    // Checked, every file goes through today's zero rule: nothing after a zero in its slice is searched.
    CTempDir again;
    const std::vector<Row> checked = {
        {"1", again / "text.txt", "2", "2", "替换成功"},
        {"2", again / "zero at 8191.bin", "1", "1", "替换成功"},
        {"3", again / "zero at 8192.dat", "1", "1", "替换成功"},
        {"4", again / "utf16.txt", "1", "1", "替换成功"},
        {"5", again / "图.png", "0", "0", "没有替换"},
        {"6", again / "tool.exe", "1", "1", "替换成功"},
    };
    EXPECT_EQ(Describe(checked), Describe(RunWithBox(again, true)));
    EXPECT_EQ("bar" + files[1].bytes.substr(3), ReadBytes(again / files[1].name));
    EXPECT_EQ(files[4].bytes, ReadBytes(again / files[4].name));
    EXPECT_EQ("bar" + files[5].bytes.substr(3), ReadBytes(again / files[5].name));
    ForgetSettings();
}
