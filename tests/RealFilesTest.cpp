// The engine on files as users have them: odd names, long paths, attributes, files that another
// program holds, that vanish, that loop back through a link, or that do not fit in memory.
#include "collect/FileUtil.h"
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "File.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {
using Driver = CDialogDriver;

struct Outcome {
    bool result;
    int found;
    int replaced;
    std::string remark;
};

const int UNSET = -7000;

Outcome Process(CReplaceEngine& engine, const std::string& path, const char* find = "foo",
                const char* replace = "foo-bar")
{
    Outcome o{false, UNSET, UNSET, ""};
    CString remark("(unset)");
    o.result = engine.ProcessFile(path.c_str(), find, replace, o.found, o.replaced, remark);
    o.remark = remark.GetString();
    return o;
}

std::vector<std::string> Enum(const std::string& folder)
{
    CFileUtil util;
    CStringList list;
    util.EnumFiles(folder.c_str(), &list, TRUE);
    std::vector<std::string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos).GetString());
    return out;
}

std::wstring Wide(const std::string& s)
{
    std::wstring w(s.size() + 1, L'\0');
    w.resize(MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], static_cast<int>(w.size())) - 1);
    return w;
}

// Length in characters, which is what the system's path limit counts.
size_t Characters(const std::string& s)
{
    return Wide(s).size();
}

const FILETIME OLD_TIME = {0x12345678, 0x01C00000};

void SetOldTime(const std::string& path)
{
    HANDLE h = CreateFileW((L"\\\\?\\" + Wide(path)).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    SetFileTime(h, nullptr, nullptr, &OLD_TIME);
    CloseHandle(h);
}

bool HasOldTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW((L"\\\\?\\" + Wide(path)).c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime.dwLowDateTime == OLD_TIME.dwLowDateTime &&
           data.ftLastWriteTime.dwHighDateTime == OLD_TIME.dwHighDateTime;
}

const std::string CONTENT = "a foo 中文 foo\r\nfoo";
const std::string REWRITTEN = "a foo-bar 中文 foo-bar\r\nfoo-bar";
}

TEST(RealFiles, OddNamesInOddFoldersAreAddedAndRewritten)
{
    CTempDir dir;
    const char* folders[] = {"子目录", "sub folder", ".dot folder", "a.b.c", "子目录\\更 深.的 目录"};
    for (const char* f : folders)
        MakeDir(dir / f);
    const char* names[] = {
        "中文名字.txt", "name with spaces.txt", "  leading spaces.txt", "several.dots.in.one.name.txt",
        ".leading-dot", "..two-leading-dots.txt", "no-extension", "全角　空格.txt", "子目录\\文件 一.log",
        "sub folder\\x.y.z", ".dot folder\\.also-dotted", "a.b.c\\名.字.txt", "子目录\\更 深.的 目录\\深 处.txt",
    };
    for (const char* n : names)
        WriteBytes(dir / n, CONTENT);

    // Added as "添加目录..." adds them: every file below the folder, each once.
    std::vector<std::string> files = Enum(dir.Path());
    std::vector<std::string> expected;
    for (const char* n : names)
        expected.push_back(dir / n);
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    for (const std::string& path : files) {
        const Outcome o = Process(engine, path);
        EXPECT_TRUE(o.result) << path;
        EXPECT_EQ(o.found, 3) << path;
        EXPECT_EQ(o.replaced, 3) << path;
        EXPECT_EQ(o.remark, "替换成功") << path;
        EXPECT_EQ(ReadBytes(path), REWRITTEN) << path;
    }
    ASSERT_FALSE(driver.Seen().empty());
    EXPECT_EQ(driver.Seen()[0].file, files[0]) << "the dialog shows the path as it is";
    EXPECT_EQ(Enum(dir.Path()).size(), files.size()) << "no file more or less in the tree";
}

TEST(RealFiles, PathsAtTheSystemsLengthLimit)
{
    // MAX_PATH (260) holds the terminating zero: 259 characters is the longest path that Windows' ordinary
    // calls take, and a folder of at most 248 (room for an 8.3 name). Windows refuses a 260-character path
    // unless it is given in the "\\?\" form, which this program never uses; Wine takes it as it is. Either
    // way the file is processed whole or refused whole.
    CTempDir dir;
    struct Case {
        const char* name;
        size_t nPath;     // characters in the whole path
        size_t nFolder;   // characters in the folder holding the file
        bool bChinese;    // the folder and name of double-byte characters
        bool bLimit;      // past what Windows takes
    } cases[] = {
        {"259 characters, a long name", 259, 200, false, false},
        {"259 characters, the longest folder", 259, 248, false, false},
        {"255 characters, the longest folder, a short name", 255, 248, false, false},
        {"259 characters of Chinese", 259, 200, true, false},
        {"259 characters of Chinese, the longest folder", 259, 248, true, false},
        {"260 characters", 260, 200, false, true},
        {"260 characters of Chinese", 260, 230, true, true},
    };
    int k = 0;
    for (const Case& c : cases) {
        // Folders of at most 80 characters each (Linux counts a name's limit in UTF-8 bytes, three for
        // each of these characters), down to the wanted length.
        std::string folder = dir / std::to_string(k++);
        MakeDir(folder);
        const std::string unit = c.bChinese ? "深" : "d";
        size_t nLeft = c.nFolder - Characters(folder);
        for (size_t m = (nLeft + 80) / 81; m > 0; --m) {
            const size_t nShare = nLeft / m;  // this folder's name and its backslash
            nLeft -= nShare;
            folder += "\\";
            for (size_t i = 1; i < nShare; ++i)
                folder += unit;
            ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + Wide(folder)).c_str(), nullptr)) << c.name;
        }
        ASSERT_EQ(Characters(folder), c.nFolder) << c.name;
        std::string name;
        while (Characters(folder) + 1 + Characters(name) < c.nPath)
            name = (c.bChinese ? "名" : "n") + name;
        const std::string path = folder + "\\" + name;
        ASSERT_EQ(Characters(path), c.nPath) << c.name;
        // Made with the "\\?\" form so the longest one can be made at all.
        HANDLE h = CreateFileW((L"\\\\?\\" + Wide(path)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
        DWORD n = 0;
        WriteFile(h, CONTENT.data(), static_cast<DWORD>(CONTENT.size()), &n, nullptr);
        CloseHandle(h);
        SetOldTime(path);

        // Added through the folder walk, as the user adds them.
        const std::vector<std::string> files = Enum(folder);
        ASSERT_EQ(files.size(), 1u) << c.name;
        EXPECT_EQ(files[0], path) << c.name;

        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1022));
        const Outcome o = Process(engine, path);
        if (c.bLimit && o.remark == "不能打开文件") {
            EXPECT_FALSE(o.result) << c.name;
            EXPECT_TRUE(HasOldTime(path)) << c.name;
            EXPECT_EQ(driver.Seen().size(), 0u) << c.name;
        } else {
            if (c.bLimit)
                printf("%s: taken by this system as it is\n", c.name);
            EXPECT_TRUE(o.result) << c.name;
            EXPECT_EQ(o.replaced, 3) << c.name;
            EXPECT_EQ(o.remark, "替换成功") << c.name;
            EXPECT_EQ(ReadBytes(path), REWRITTEN) << c.name;
            ASSERT_EQ(driver.Seen().size(), 1u) << c.name;
            EXPECT_EQ(driver.Seen()[0].file, path) << c.name;
        }
        EXPECT_EQ(ListDir(folder).size(), 1u) << c.name << ": a temporary file was left behind";
        DeleteFileW((L"\\\\?\\" + Wide(path)).c_str());
    }
}

TEST(RealFiles, AttributesAreKeptAndReadOnlyIsHonoured)
{
    const DWORD H = FILE_ATTRIBUTE_HIDDEN, S = FILE_ATTRIBUTE_SYSTEM, A = FILE_ATTRIBUTE_ARCHIVE,
                R = FILE_ATTRIBUTE_READONLY;
    struct Case {
        const char* name;
        const char* file;
        DWORD dwSet;      // 0: as the file is made
        bool bWritable;
    } cases[] = {
        {"plain", "plain.txt", 0, true},
        {"archive", "archive.txt", A, true},
        {"hidden", "hidden.txt", H, true},
        {"system", "system.txt", S, true},
        {"hidden and system", "hs.txt", H | S, true},
        {"hidden, system and archive", "hsa.txt", H | S | A, true},
        {"hidden by its leading dot", ".dotted", 0, true},
        {"read-only", "ro.txt", R, false},
        {"read-only and hidden", "roh.txt", R | H, false},
        {"read-only, hidden and system", "rohs.txt", R | H | S, false},
    };
    CTempDir dir;
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    for (const Case& c : cases) {
        const std::string path = dir / c.file;
        WriteBytes(path, CONTENT);
        if (c.dwSet)
            SetFileAttributesA(path.c_str(), c.dwSet);
        SetOldTime(path);
        const DWORD dwBefore = GetFileAttributesA(path.c_str());
        const Outcome o = Process(engine, path);
        EXPECT_TRUE(o.result) << c.name;
        EXPECT_EQ(o.found, 3) << c.name;
        EXPECT_EQ(o.replaced, 3) << c.name;
        EXPECT_EQ(o.remark, c.bWritable ? "替换成功" : "不能写入文件") << c.name;
        EXPECT_EQ(ReadBytes(path), c.bWritable ? REWRITTEN : CONTENT) << c.name;
        EXPECT_EQ(GetFileAttributesA(path.c_str()), dwBefore) << c.name;
        if (!c.bWritable) {
            EXPECT_TRUE(HasOldTime(path)) << c.name;
        }
    }
    EXPECT_EQ(ListDir(dir.Path()).size(), sizeof cases / sizeof cases[0]) << "a temporary file was left behind";
}

namespace {
// The helper: this test program started again to hold a file open as another program would.
const char HOLD_SWITCH[] = "--hold-open";

struct Holder {
    Holder()
    {
        // Command line: <program> --hold-open <share> <ready event> <quit event> <path>
        const char* p = strstr(GetCommandLineA(), HOLD_SWITCH);
        if (!p)
            return;
        char szReady[64] = {}, szQuit[64] = {};
        unsigned long dwShare = 0;
        int nUsed = 0;
        if (sscanf(p + sizeof HOLD_SWITCH - 1, " %lu %63s %63s %n", &dwShare, szReady, szQuit, &nUsed) < 3)
            ExitProcess(2);
        const char* pszPath = p + sizeof HOLD_SWITCH - 1 + nUsed;
        HANDLE h = CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, dwShare, nullptr, OPEN_EXISTING, 0, nullptr);
        HANDLE hReady = OpenEventA(EVENT_MODIFY_STATE, FALSE, szReady);
        HANDLE hQuit = OpenEventA(SYNCHRONIZE, FALSE, szQuit);
        if (h == INVALID_HANDLE_VALUE || !hReady || !hQuit)
            ExitProcess(3);
        SetEvent(hReady);
        // Lets go when told, or after a minute should the test be gone.
        WaitForSingleObject(hQuit, 60000);
        CloseHandle(h);
        ExitProcess(0);
    }
} g_holder;

// Another process holding a file open with the given sharing, until the object goes.
class HeldOpen {
public:
    HeldOpen(const std::string& path, DWORD dwShare)
    {
        static int s_nCount = 0;
        const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++s_nCount);
        const std::string ready = "mq-hold-ready-" + tag, quit = "mq-hold-quit-" + tag;
        m_hReady = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
        m_hQuit = CreateEventA(nullptr, TRUE, FALSE, quit.c_str());
        char szExe[MAX_PATH];
        GetModuleFileNameA(nullptr, szExe, MAX_PATH);
        std::string cmd = std::string("\"") + szExe + "\" " + HOLD_SWITCH + " " + std::to_string(dwShare) + " " + ready +
                          " " + quit + " " + path;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return;
        CloseHandle(pi.hThread);
        m_hProcess = pi.hProcess;
        HANDLE waits[2] = {m_hReady, m_hProcess};
        m_bHolding = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
    }
    ~HeldOpen()
    {
        SetEvent(m_hQuit);
        if (m_hProcess) {
            WaitForSingleObject(m_hProcess, 30000);
            CloseHandle(m_hProcess);
        }
        CloseHandle(m_hReady);
        CloseHandle(m_hQuit);
    }
    bool Holding() const { return m_bHolding; }

private:
    HANDLE m_hReady = nullptr;
    HANDLE m_hQuit = nullptr;
    HANDLE m_hProcess = nullptr;
    bool m_bHolding = false;
};
}

TEST(RealFiles, AFileAnotherProgramHoldsOpenIsLeftAlone)
{
    struct Case {
        const char* name;
        DWORD dwShare;
    } cases[] = {
        {"held without sharing", 0},
        {"held, sharing reading only", FILE_SHARE_READ},
        {"held, sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        const std::string held = dir / "被占用 的文件.txt", next = dir / "next.txt";
        WriteBytes(held, CONTENT);
        WriteBytes(next, CONTENT);
        SetOldTime(held);
        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1022));
        {
            HeldOpen holder(held, c.dwShare);
            ASSERT_TRUE(holder.Holding()) << c.name << ": the helper process could not hold the file";
            // The engine reads without sharing, so any other open handle keeps it out.
            const Outcome o = Process(engine, held);
            EXPECT_FALSE(o.result) << c.name;
            EXPECT_EQ(o.remark, "不能打开文件") << c.name;
            EXPECT_EQ(o.found, 0) << c.name;
            const Outcome n = Process(engine, next);
            EXPECT_EQ(n.remark, "替换成功") << c.name << ": the run goes on";
        }
        EXPECT_EQ(ReadBytes(held), CONTENT) << c.name;
        EXPECT_TRUE(HasOldTime(held)) << c.name;
        EXPECT_EQ(ReadBytes(next), REWRITTEN) << c.name;
        EXPECT_EQ(ListDir(dir.Path()).size(), 2u) << c.name << ": a temporary file was left behind";
        // Once the other program has let go, the same file goes through.
        EXPECT_EQ(Process(engine, held).remark, "替换成功") << c.name;
        EXPECT_EQ(ReadBytes(held), REWRITTEN) << c.name;
    }
}

namespace {
// Another program opens the file just as the new content is about to take its place.
class OpenedBeforeTheSwap : public CFileFaults {
public:
    OpenedBeforeTheSwap(const std::string& path, DWORD dwShare) : m_path(path), m_dwShare(dwShare) {}
    DWORD OnReplace(LPCWSTR, LPCWSTR lpszTarget) override
    {
        if (m_path == CString(lpszTarget).GetString() && !m_pHolder)
            m_pHolder.reset(new HeldOpen(m_path, m_dwShare));
        return 0;  // the real swap then meets the real lock
    }
    std::unique_ptr<HeldOpen> m_pHolder;

private:
    std::string m_path;
    DWORD m_dwShare;
};
}

TEST(RealFiles, AFileAnotherProgramOpensWhileTheRunIsOnIsLeftWhole)
{
    struct Case {
        const char* name;
        DWORD dwShare;
    } cases[] = {
        {"opened without sharing", 0},
        {"opened sharing reading and writing, not deleting", FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        const std::string path = dir / "正在 被打开.txt";
        WriteBytes(path, CONTENT);
        SetOldTime(path);
        OpenedBeforeTheSwap opener(path, c.dwShare);
        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1021));
        driver.Then(Driver::Click(1020));
        driver.Then(Driver::Click(1021));
        CFile::s_pFaults = &opener;
        const Outcome o = Process(engine, path);
        CFile::s_pFaults = nullptr;
        ASSERT_TRUE(opener.m_pHolder && opener.m_pHolder->Holding()) << c.name;
        EXPECT_TRUE(o.result) << c.name;
        EXPECT_EQ(o.found, 3) << c.name;
        EXPECT_EQ(o.replaced, 2) << c.name;
        EXPECT_EQ(o.remark, "不能写入文件") << c.name;
        opener.m_pHolder.reset();
        EXPECT_EQ(ReadBytes(path), CONTENT) << c.name;
        EXPECT_TRUE(HasOldTime(path)) << c.name;
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << c.name << ": a temporary file was left behind";
    }
}

TEST(RealFiles, FilesThatVanishOrChangeKindAfterBeingAdded)
{
    CTempDir dir;
    const char* names[] = {"1 stays.txt", "2 vanishes.txt", "3 becomes a folder.txt", "4 stays.txt", "5 renamed.txt"};
    for (const char* n : names)
        WriteBytes(dir / n, CONTENT);
    const std::vector<std::string> files = Enum(dir.Path());
    ASSERT_EQ(files.size(), 5u);
    // Between adding and the run.
    DeleteFileA((dir / names[1]).c_str());
    DeleteFileA((dir / names[2]).c_str());
    MakeDir(dir / names[2]);
    MoveFileA((dir / names[4]).c_str(), (dir / "5 has a new name.txt").c_str());

    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    for (const std::string& path : files) {
        const Outcome o = Process(engine, path);
        const bool bThere = path == dir / names[0] || path == dir / names[3];
        EXPECT_EQ(o.result, bThere) << path;
        EXPECT_EQ(o.remark, bThere ? "替换成功" : "不能打开文件") << path;
        if (bThere) {
            EXPECT_EQ(ReadBytes(path), REWRITTEN) << path;
        }
    }
    EXPECT_FALSE(FileExists(dir / names[1])) << "a vanished file is not made again";
    EXPECT_EQ(ReadBytes(dir / "5 has a new name.txt"), CONTENT);
    EXPECT_TRUE(GetFileAttributesA((dir / names[2]).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(ListDir(dir.Path()).size(), 4u) << "a temporary file was left behind";
}

namespace {
// A Unix symbolic link, which Wine shows as a folder. Wine starts a Unix program given by its path on Z:.
bool MakeUnixLink(const std::string& target, const std::string& link)
{
    typedef char*(CDECL * WineGetUnixFileName)(LPCWSTR);
    auto pfn = reinterpret_cast<WineGetUnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!pfn)
        return false;
    auto unixOf = [&](const std::string& dos) {
        char* u = pfn(Wide(dos).c_str());
        std::string s = u ? u : "";
        HeapFree(GetProcessHeap(), 0, u);
        return s;
    };
    const std::string parent = link.substr(0, link.rfind('\\'));
    const std::string name = link.substr(link.rfind('\\') + 1);
    std::string cmd = "Z:\\bin\\ln -s \"" + unixOf(target) + "\" \"" + unixOf(parent) + "/" + name + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The handle of a Unix program does not wait for it: wait for its work instead.
    for (int i = 0; i < 300; ++i) {
        if (GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(50);
    }
    return false;
}
}

TEST(RealFiles, AFolderTreeWithALinkBackToItsAncestor)
{
    CTempDir dir;
    const std::string top = dir / "top";
    MakeDir(top);
    MakeDir(top + "\\mid");
    MakeDir(top + "\\mid\\low");
    WriteBytes(top + "\\a.txt", CONTENT);
    WriteBytes(top + "\\mid\\b.txt", CONTENT);
    WriteBytes(top + "\\mid\\low\\c.txt", CONTENT);
    if (!GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"))
        GTEST_SKIP() << "not running under Wine: cannot make a link from here";
    ASSERT_TRUE(MakeUnixLink(top, top + "\\mid\\low\\back to top"));
    ASSERT_TRUE(MakeUnixLink(top + "\\mid", top + "\\mid\\low\\back to mid"));

    // Added as the user adds a folder; each file once, however the links loop.
    const std::vector<std::string> files = Enum(top);
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{top + "\\a.txt", top + "\\mid\\b.txt", top + "\\mid\\low\\c.txt"}));

    // The replacement holds the find text: a file processed twice would show it twice over.
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    for (const std::string& path : files)
        EXPECT_EQ(Process(engine, path).remark, "替换成功") << path;
    for (const std::string& path : files)
        EXPECT_EQ(ReadBytes(path), REWRITTEN) << path;
    EXPECT_EQ(ListDir(top + "\\mid\\low").size(), 3u) << "the links stay, nothing else appears";
}

TEST(RealFiles, AFileTooLargeForTheProcessIsLeftAloneAndTheRunGoesOn)
{
    if (sizeof(void*) > 4)
        GTEST_SKIP() << "a 64-bit process has room for these files";
    const uint64_t GiB = 1ull << 30;
    struct Case {
        const char* name;
        uint64_t nSize;
    } cases[] = {
        {"just under 2 GiB: no room in a 32-bit process", 2 * GiB - 256},
        {"3 GiB", 3 * GiB},
        {"past 4 GiB, beyond a 32-bit size", 4 * GiB + 17},
        {"6 GiB", 6 * GiB},
    };
    CTempDir dir;
    ULARGE_INTEGER free = {};
    GetDiskFreeSpaceExA(dir.Path().c_str(), &free, nullptr, nullptr);
    uint64_t nAll = 0;
    for (const Case& c : cases)
        nAll += c.nSize;
    // Sparse where the file system allows it, but never counted on.
    if (free.QuadPart < nAll + GiB)
        GTEST_SKIP() << "the disk has " << (free.QuadPart >> 20) << " MiB free, " << ((nAll + GiB) >> 20)
                     << " MiB wanted";

    const std::string before = dir / "before.txt", after = dir / "after.txt";
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    for (const Case& c : cases) {
        const std::string big = dir / "大文件.bin";
        WriteBytes(before, CONTENT);
        WriteBytes(after, CONTENT);
        {
            // A few bytes with the find text at the start, then nothing written up to the size.
            HANDLE h = CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
            DWORD n = 0;
            WriteFile(h, CONTENT.data(), static_cast<DWORD>(CONTENT.size()), &n, nullptr);
            LARGE_INTEGER end;
            end.QuadPart = static_cast<LONGLONG>(c.nSize);
            ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN)) << c.name;
            ASSERT_TRUE(SetEndOfFile(h)) << c.name;
            CloseHandle(h);
        }
        SetOldTime(big);
        const Outcome b = Process(engine, before);
        const Outcome o = Process(engine, big);
        const Outcome a = Process(engine, after);
        EXPECT_EQ(b.remark, "替换成功") << c.name;
        EXPECT_FALSE(o.result) << c.name;
        EXPECT_EQ(o.remark, "内存不足") << c.name;
        EXPECT_EQ(o.found, 0) << c.name;
        EXPECT_EQ(o.replaced, 0) << c.name;
        EXPECT_EQ(a.remark, "替换成功") << c.name << ": the run goes on";
        EXPECT_EQ(ReadBytes(after), REWRITTEN) << c.name;

        WIN32_FILE_ATTRIBUTE_DATA data = {};
        GetFileAttributesExA(big.c_str(), GetFileExInfoStandard, &data);
        EXPECT_EQ((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, c.nSize) << c.name;
        EXPECT_TRUE(HasOldTime(big)) << c.name;
        HANDLE h = CreateFileA(big.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        char head[64] = {};
        DWORD n = 0;
        ReadFile(h, head, static_cast<DWORD>(CONTENT.size()), &n, nullptr);
        CloseHandle(h);
        EXPECT_EQ(std::string(head, n), CONTENT) << c.name;
        EXPECT_EQ(ListDir(dir.Path()).size(), 3u) << c.name << ": a temporary file was left behind";
        DeleteFileA(big.c_str());
    }
}
