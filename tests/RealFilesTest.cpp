// The engine on files as users have them: odd names, long paths, attributes, files that another
// program holds, that vanish, that loop back through a link, or that do not fit in memory.
#include "collect/FileUtil.h"
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "File.h"
#include "FileException.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {
using Driver = CDialogDriver;

// What one ProcessFile call gave back: its return value and its three out-parameters, gathered so
// that a test can check each of them after the call. A false result goes with a file that could
// not be opened. A file that was read but not rewritten still has a true result, and the remark
// tells the difference.
struct Outcome {
    bool result;
    int found;
    int replaced;
    std::string remark;
};

// Put in both counts before the call, because no run can count to a negative number. If the engine
// left a count unwritten, the test would see -7000 and not a believable 0.
const int UNSET = -7000;

// Runs one file through the engine with paths and texts in the ANSI code page. The default
// replacement contains the find text, so a file processed twice would read "foo-bar-bar" and give
// itself away. The engine belongs to the caller: what it keeps from one file to the next stays in
// force as long as the same object is passed. An exception from the engine passes through, and the
// outcome is then lost.
Outcome Process(CReplaceEngine& engine, const std::string& path, const char* find = "foo",
                const char* replace = "foo-bar")
{
    Outcome o{false, UNSET, UNSET, ""};
    CString remark("(unset)");
    o.result = engine.ProcessFile(path.c_str(), find, replace, o.found, o.replaced, remark);
    o.remark = remark.GetString();
    return o;
}

// Lists the files below a folder with the program's own walk and turns the wide paths back into
// narrow ones. The order is that of the walk, not sorted, so tests that compare whole lists sort
// them first.
std::vector<std::string> Enum(const std::string& folder)
{
    CFileUtil util;
    CStringListW list;
    util.EnumFiles(CStringW(folder.c_str()), &list, TRUE);
    std::vector<std::string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(Narrow(list.GetNext(pos).GetString()));
    return out;
}

std::wstring Wide(const std::string& s)
{
    // One wide character per byte is room enough, with one more for the terminating zero. Given a
    // length of -1, the conversion counts that zero too, hence the 1 taken off: four bytes of two
    // double-byte characters get a buffer of 5, the call returns 3, and the string ends up 2 long.
    std::wstring w(s.size() + 1, L'\0');
    w.resize(MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], static_cast<int>(w.size())) - 1);
    return w;
}

// Length in characters, which is what the system's path limit counts.
size_t Characters(const std::string& s)
{
    return Wide(s).size();
}

// A write time long past, low half first as FILETIME has it. Any write to the file replaces it
// with the present time, so finding it unchanged shows that the file was not written.
const FILETIME OLD_TIME = {0x12345678, 0x01C00000};

// To be called after the content is written, since writing would set a new time. The assertion
// here leaves only this helper when it fails; the calling test records the failure and goes on.
void SetOldTime(const std::string& path)
{
    // Asking for the attributes alone lets this work on a read-only file too, which could not be
    // opened for writing. The prefix lifts the length limit, so the longest test paths are
    // reached; it needs a full path with backslashes.
    HANDLE h = CreateFileW((L"\\\\?\\" + Wide(path)).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    SetFileTime(h, nullptr, nullptr, &OLD_TIME);
    CloseHandle(h);
}

bool HasOldTime(const std::string& path)
{
    // Starts as zeros, so a file that is missing or cannot be queried compares as different and
    // the answer is false.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW((L"\\\\?\\" + Wide(path)).c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime.dwLowDateTime == OLD_TIME.dwLowDateTime &&
           data.ftLastWriteTime.dwHighDateTime == OLD_TIME.dwHighDateTime;
}

// Three occurrences: one after plain text, one after double-byte text, and one that is the very
// end of the file with no line end behind it. Each replacement adds 4 bytes, so the rewritten text
// is 12 bytes longer.
const std::string CONTENT = "a foo 中文 foo\r\nfoo";
const std::string REWRITTEN = "a foo-bar 中文 foo-bar\r\nfoo-bar";
}

TEST(RealFiles, OddNamesInOddFoldersAreAddedAndRewritten)
{
    CTempDir dir;
    // A parent stands before its child in this list, so no MakeDir call has more than one level to
    // make.
    const char* folders[] = {"子目录", "sub folder", ".dot folder", "a.b.c", "子目录\\更 深.的 目录"};
    for (const char* f : folders)
        MakeDir(dir / f);
    // The names with one or two leading dots would be lost by a walk that skipped whatever begins
    // with a dot instead of just the "." and ".." entries.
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
    // A sorted copy, since the list in the order of the walk is needed below: the first question
    // has to be about files[0].
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    CReplaceEngine engine;
    Driver driver;
    // Control 1022 is "Replace all". A single answer is queued, while the loop puts thirteen files
    // through the same engine.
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
        // What is still missing to the wanted length, backslashes included. The number is
        // unsigned, so the temporary folder has to be shorter than nFolder to begin with.
        size_t nLeft = c.nFolder - Characters(folder);
        // Rounds up to the number of folders needed when each takes at most 81 characters,
        // backslash included, and then shares the length out evenly. With 160 left, m starts at 2
        // and both shares are 80, which makes names of 79. Evenness matters at the edges: 82 left
        // gives 41 and 41, where filling the first folder to 81 would leave a second one with a
        // backslash and no name.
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
        // The 1 is the backslash between folder and name. A path of 255 in a folder of 248 leaves
        // a name of 6 characters, and one of 259 in a folder of 200 leaves 58.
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
        // The system's own behaviour picks the branch, and only for the cases past the limit. A
        // path within the limit that is refused goes to the other branch and fails there.
        if (c.bLimit && o.remark == "不能打开文件") {
            EXPECT_FALSE(o.result) << c.name;
            EXPECT_TRUE(HasOldTime(path)) << c.name;
            // A refused file must be refused before the user is asked anything about it.
            EXPECT_EQ(driver.Seen().size(), 0u) << c.name;
        } else {
            if (c.bLimit)
                printf("%s: taken by this system as it is\n", c.name);
            EXPECT_TRUE(o.result) << c.name;
            EXPECT_EQ(o.replaced, 3) << c.name;
            EXPECT_EQ(o.remark, "替换成功") << c.name;
            EXPECT_EQ(ReadBytes(path), REWRITTEN) << c.name;
            // Has to stop the test when it fails, because the next line takes the first element.
            ASSERT_EQ(driver.Seen().size(), 1u) << c.name;
            EXPECT_EQ(driver.Seen()[0].file, path) << c.name;
        }
        EXPECT_EQ(ListDir(folder).size(), 1u) << c.name << ": a temporary file was left behind";
        // Removed in the prefixed form, since a path of 260 characters is beyond what the ordinary
        // call takes on Windows.
        DeleteFileW((L"\\\\?\\" + Wide(path)).c_str());
    }
}

// For a read-only file the result is true and both counts are 3 although nothing reaches the disk:
// the counts tell what was found and agreed to, and the remark tells that the writing failed. The
// content, the write time and the attributes must then be as before.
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
        // Read back instead of taken from the table, because the system may not keep the flags
        // just as they were set. Comparing with this value also catches a flag gained: a file set
        // to hidden alone has no archive flag, while Windows gives that flag to a newly made file.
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
    // Each case leaves its own file in the one shared folder, so the entries must be as many as
    // the cases.
    EXPECT_EQ(ListDir(dir.Path()).size(), sizeof cases / sizeof cases[0]) << "a temporary file was left behind";
}

namespace {
// The helper: this test program started again to hold a file open as another program would.
const char HOLD_SWITCH[] = "--hold-open";

// Does its work in the constructor of a global object, which runs before main. In a process
// started with the switch it holds the file and leaves through ExitProcess, so no test ever starts
// there. In an ordinary run the switch is not on the command line and the constructor returns at
// once.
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
        // The %n is not counted in the return value, so 3 means that all the fields were read. The
        // widths of 63 leave room for the zero in buffers of 64. The space before %n also skips
        // the blank in front of the path, so nUsed points at the path's first character.
        if (sscanf(p + sizeof HOLD_SWITCH - 1, " %lu %63s %63s %n", &dwShare, szReady, szQuit, &nUsed) < 3)
            ExitProcess(2);
        // The path is the rest of the command line, which is why it comes last and needs no quotes
        // even when it holds spaces.
        const char* pszPath = p + sizeof HOLD_SWITCH - 1 + nUsed;
        // The handle asks for reading and writing, and dwShare decides what other processes may do
        // meanwhile. Even with full sharing, an opener that does not itself share writing is
        // turned away.
        HANDLE h = CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, dwShare, nullptr, OPEN_EXISTING, 0, nullptr);
        HANDLE hReady = OpenEventA(EVENT_MODIFY_STATE, FALSE, szReady);
        HANDLE hQuit = OpenEventA(SYNCHRONIZE, FALSE, szQuit);
        // Leaving without signalling is how a failure gets back: the starting process waits for
        // this process as well as for the event, and sees it end.
        if (h == INVALID_HANDLE_VALUE || !hReady || !hQuit)
            ExitProcess(3);
        // Signalled after the file is open, never before, since the test goes ahead as soon as it
        // sees this.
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
    // Returns when the helper has the file open, has ended, or has not answered within 30 seconds.
    // Nothing is thrown, so a test has to check Holding() before it relies on the lock.
    HeldOpen(const std::string& path, DWORD dwShare)
    {
        static int s_nCount = 0;
        // The process number keeps two test runs at the same time apart, and the counter keeps
        // apart several holders within one run.
        const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++s_nCount);
        const std::string ready = "mq-hold-ready-" + tag, quit = "mq-hold-quit-" + tag;
        // Both events must exist before the helper starts, because it opens them by name and does
        // not create them. They are manual-reset and begin unsignalled, so a signal given early is
        // not lost.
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
        // The order matters: index 0 is the event, so any other answer, whether the helper ended
        // or the time ran out, counts as not holding. Having the process in the list makes a
        // failed helper show at once and not after 30 seconds.
        HANDLE waits[2] = {m_hReady, m_hProcess};
        m_bHolding = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
    }
    // Waits for the helper to end and not just for the signal to be sent. Its file handle is
    // closed by then, so the caller can read or process the file on the very next line.
    ~HeldOpen()
    {
        SetEvent(m_hQuit);
        // Empty when the process could not be started; there is nothing to wait for then.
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
            // The inner block sets how long the lock lasts: at its closing brace the holder is
            // destroyed and the file is free again, which the checks that follow depend on.
            HeldOpen holder(held, c.dwShare);
            ASSERT_TRUE(holder.Holding()) << c.name << ": the helper process could not hold the file";
            // The engine reads without sharing, so any other open handle keeps it out.
            const Outcome o = Process(engine, held);
            EXPECT_FALSE(o.result) << c.name;
            EXPECT_EQ(o.remark, "不能打开文件") << c.name;
            // A real 0 written by the engine; a count left alone would be -7000.
            EXPECT_EQ(o.found, 0) << c.name;
            // Goes through the same engine while the first file is still locked, and this is where
            // the queued answer is used, as the held file never came to a question.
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
    // Called at the moment of the swap, when the questions have been answered and the new content
    // is ready. Locking the file any earlier would test the opening of the file instead. Returning
    // 0 lets the real call go on.
    DWORD OnReplace(LPCWSTR, LPCWSTR lpszTarget) override
    {
        // The swap names the file as the system does for the open file: with the \\?\ prefix.
        if (wcsncmp(lpszTarget, L"\\\\?\\", 4) == 0)
            lpszTarget += 4;
        const CStringW strPath(m_path.c_str());
        // Compared without regard to case, as Windows compares file names. The check on m_pHolder
        // keeps a second swap attempt for the same file from starting a second helper.
        if (CompareStringOrdinal(lpszTarget, -1, strPath, strPath.GetLength(), TRUE) == CSTR_EQUAL && !m_pHolder)
            m_pHolder.reset(new HeldOpen(m_path, m_dwShare));
        return 0;  // the real swap then meets the real lock
    }
    // Open to the test, which has to see that the lock was really there and to let it go before it
    // reads the file.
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
        // Replace, skip, replace: three found and two replaced, so the two counts cannot be
        // mistaken for each other.
        driver.Then(Driver::Click(1021));
        driver.Then(Driver::Click(1020));
        driver.Then(Driver::Click(1021));
        CFile::s_pFaults = &opener;
        const Outcome o = Process(engine, path);
        // The pointer is shared by every CFile and leads to an object on this stack, so it is
        // cleared straight after the run, before an assertion can leave the test.
        CFile::s_pFaults = nullptr;
        // Without this the test could pass or fail for the wrong reason: it shows that the swap
        // was reached and that the other process did have the file.
        ASSERT_TRUE(opener.m_pHolder && opener.m_pHolder->Holding()) << c.name;
        EXPECT_TRUE(o.result) << c.name;
        EXPECT_EQ(o.found, 3) << c.name;
        EXPECT_EQ(o.replaced, 2) << c.name;
        EXPECT_EQ(o.remark, "不能写入文件") << c.name;
        // Let go before the file is read back, since in the first case the holder shares nothing
        // and would keep the reader out too.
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
    // Two files that stayed, the folder, and the file under its new name.
    EXPECT_EQ(ListDir(dir.Path()).size(), 4u) << "a temporary file was left behind";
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
    // The file c.txt and the two links.
    EXPECT_EQ(ListDir(top + "\\mid\\low").size(), 3u) << "the links stay, nothing else appears";
}

namespace {
const uint64_t GiB = 1ull << 30;

// The space this user may still take, which a quota can make smaller than what the disk has. It
// stays 0 if the call fails, and the tests that ask are then skipped.
uint64_t FreeBytes(const std::string& folder)
{
    ULARGE_INTEGER free = {};
    GetDiskFreeSpaceExA(folder.c_str(), &free, nullptr, nullptr);
    return free.QuadPart;
}

uint64_t SizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    // The high half is widened before it is shifted, because shifting a 32-bit value by 32 places
    // is undefined.
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A file of nSize bytes with the given pieces at their offsets and nothing written in between: sparse
// where the file system allows it, but never counted on.
struct Piece {
    uint64_t at;
    std::string bytes;
};

// Writes the pieces at their offsets and then sets the end of the file, so nSize must reach at
// least to the end of the last piece or that piece is cut. Once a step fails the later ones are
// not tried, but the handle is closed all the same. The tests count on the gaps reading as zero
// bytes.
bool MakeLargeFile(const std::string& path, uint64_t nSize, const std::vector<Piece>& pieces)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool bOk = true;
    for (const Piece& piece : pieces) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(piece.at);
        DWORD n = 0;
        bOk = bOk && SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
              WriteFile(h, piece.bytes.data(), static_cast<DWORD>(piece.bytes.size()), &n, nullptr) &&
              n == piece.bytes.size();
    }
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(nSize);
    bOk = bOk && SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return bOk;
}

// Returns fewer than n bytes when the file ends sooner, so asking for more than should be there
// also checks where the file ends. A file that cannot be opened gives a text that matches no
// expected content and shows up in the failure message.
std::string ReadAt(const std::string& path, uint64_t nAt, size_t n)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "(cannot open)";
    std::string bytes(n, '\0');
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(nAt);
    DWORD nRead = 0;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    ReadFile(h, &bytes[0], static_cast<DWORD>(n), &nRead, nullptr);
    CloseHandle(h);
    bytes.resize(nRead);
    return bytes;
}
}

TEST(RealFiles, AFileLargerThanAProcessCanHoldIsRewrittenAndTheRunGoesOn)
{
    // Sizes past what a 32-bit process can hold, and past what 32 bits count.
    struct Case {
        const char* name;
        uint64_t nSize;
    } cases[] = {
        {"just under 2 GiB: no room for it in a 32-bit process", 2 * GiB - 256},
        {"3 GiB", 3 * GiB},
        {"past 4 GiB, beyond a 32-bit size", 4 * GiB + 17},
        {"6 GiB", 6 * GiB},
    };
    CTempDir dir;
    // The file and its rewrite side by side, sparse or not.
    if (FreeBytes(dir.Path()) < 2 * 6 * GiB + GiB)
        GTEST_SKIP() << "the disk has " << (FreeBytes(dir.Path()) >> 20) << " MiB free, " << ((13 * GiB) >> 20)
                     << " MiB wanted";

    const std::string before = dir / "before.txt", after = dir / "after.txt";
    const uint64_t nGrowth = REWRITTEN.size() - CONTENT.size();
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    for (const Case& c : cases) {
        const std::string big = dir / "大文件.bin";
        WriteBytes(before, CONTENT);
        WriteBytes(after, CONTENT);
        // The find text in the first bytes, then nothing written up to the size.
        ASSERT_TRUE(MakeLargeFile(big, c.nSize, {{0, CONTENT}})) << c.name;
        // The small files before and after go through the same engine, so a large file that upset
        // it would show in the one that follows.
        const Outcome b = Process(engine, before);
        const Outcome o = Process(engine, big);
        const Outcome a = Process(engine, after);
        EXPECT_EQ(b.remark, "替换成功") << c.name;
        EXPECT_TRUE(o.result) << c.name;
        EXPECT_EQ(o.remark, "替换成功") << c.name;
        EXPECT_EQ(o.found, 3) << c.name;
        EXPECT_EQ(o.replaced, 3) << c.name;
        EXPECT_EQ(a.remark, "替换成功") << c.name << ": the run goes on";
        EXPECT_EQ(ReadBytes(after), REWRITTEN) << c.name;

        EXPECT_EQ(SizeOf(big), c.nSize + nGrowth) << c.name;
        // The 16 bytes more show that the zero bytes follow directly after the grown text, with
        // nothing lost or doubled at the seam.
        EXPECT_EQ(ReadAt(big, 0, REWRITTEN.size() + 16), REWRITTEN + std::string(16, '\0')) << c.name;
        // Asks for 8192 bytes where 4096 should be left, so a file that is too long fails here as
        // well as one that ends in the wrong bytes.
        EXPECT_EQ(ReadAt(big, c.nSize + nGrowth - 4096, 8192), std::string(4096, '\0')) << c.name << ": the end";
        EXPECT_EQ(ListDir(dir.Path()).size(), 3u) << c.name << ": a temporary file was left behind";
        // Makes room before the next size: the free space checked above is enough for one file and
        // its rewrite, not for those of several cases together.
        DeleteFileA(big.c_str());
    }
}

TEST(RealFiles, AFileOfFiveGibibytesAnsweredQuestionByQuestionOrReplacedAll)
{
    // Occurrences near the start, across the 4 GiB mark, in the middle past it and in the very last
    // bytes. Each stands in text at the start of its slice of 65,525 bytes, where no zero byte comes
    // before it; nothing is written between.
    const uint64_t SIZE = 5 * GiB;
    const uint64_t S = CReplaceEngine::READ_CHUNK_SIZE;
    // Text with nBefore bytes before its "foo": the last of them a line and "前文 ".
    const std::string line = "第 1 行 0123456789\r\n", lead = "前文 ";
    // Fills up with dots whatever whole lines cannot. With two bytes to a Chinese character a line
    // is 20 bytes and the lead 5, so 100 bytes before "foo" are 15 dots, 4 lines and the lead.
    // nBefore must be at least the length of the lead, as the subtraction is unsigned, and long
    // enough for one line, as the expected context begins with that line's "\n".
    auto Text = [&](size_t nBefore, const std::string& tail) {
        const size_t nLines = (nBefore - lead.size()) / line.size();
        return std::string(nBefore - lead.size() - nLines * line.size(), '.') + Repeat(line, nLines) + lead + "foo" +
               tail;
    };
    const uint64_t nFour = 1ull << 32;
    // With slices of 65,525 bytes this is slice 65,547, which begins at 4,294,967,175, that is 121
    // bytes below 4 GiB. The text there has 120 bytes before its "foo", so the "f" is the last
    // byte below the mark and "oo" lies past it.
    const uint64_t nAcross = (nFour - 1) / S * S;  // the slice that holds the last byte below 4 GiB
    const uint64_t nMiddle = (nFour + GiB / 2) / S * S;
    // The questions must show this up to the line end and no further; "next" is there to be
    // noticed if the cut is missed.
    const std::string tail = " 之后 tail\r\nnext";
    const std::string endText = Text(300, "");
    // Here the slice begins at 5,368,659,825. The 303 bytes of end text must finish exactly at 5
    // GiB, so 48,992 dashes fill the slice in front of them and no zero byte comes before the
    // text.
    const uint64_t nLast = (SIZE - endText.size()) / S * S;  // the last slice holds the text to the end
    const std::vector<Piece> pieces = {
        {0, Text(100, tail)},
        {nAcross, Text(static_cast<size_t>(nFour - 1 - nAcross), tail)},  // "foo" from the byte below 4 GiB
        {nMiddle, Text(2000, tail)},
        {nLast, std::string(static_cast<size_t>(SIZE - endText.size() - nLast), '-') + endText},
    };

    struct Case {
        const char* name;
        std::vector<Driver::Action> answers;
        std::vector<bool> replaced;  // for each piece
    } cases[] = {
        {"answering each question", {Driver::Click(1021), Driver::Click(1021), Driver::Click(1020), Driver::Click(1021)},
         {true, true, false, true}},
        {"Replace all from the first question", {Driver::Click(1022)}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        if (FreeBytes(dir.Path()) < 2 * SIZE + GiB)
            GTEST_SKIP() << "the disk has " << (FreeBytes(dir.Path()) >> 20) << " MiB free, "
                         << ((2 * SIZE + GiB) >> 20) << " MiB wanted";
        const std::string path = dir / "五 GiB.log";
        ASSERT_TRUE(MakeLargeFile(path, SIZE, pieces)) << c.name;
        CReplaceEngine engine;
        Driver driver;
        for (const auto& a : c.answers)
            driver.Then(a);
        const Outcome o = Process(engine, path, "foo", "foo-bar");
        EXPECT_TRUE(o.result) << c.name;
        EXPECT_EQ(o.remark, "替换成功") << c.name;
        EXPECT_EQ(o.found, 4) << c.name;
        const int nReplaced = static_cast<int>(std::count(c.replaced.begin(), c.replaced.end(), true));
        EXPECT_EQ(o.replaced, nReplaced) << c.name;
        // Together with the number of questions seen below, this shows that each queued answer was
        // used for one question.
        EXPECT_EQ(driver.Pending(), 0u) << c.name;

        // What the questions showed: up to 20 bytes on each side, cut at line ends; none after the last.
        ASSERT_EQ(driver.Seen().size(), c.answers.size()) << c.name;
        for (size_t k = 0; k < driver.Seen().size(); ++k) {
            // The last piece ends with its "foo", so nothing stands behind it to be shown.
            const std::string after = k + 1 < pieces.size() ? " 之后 tail" : "";
            EXPECT_EQ(driver.Seen()[k].file, path) << c.name << ", question " << k;
            EXPECT_EQ(driver.Seen()[k].findContext, "\n" + lead + "foo" + after) << c.name << ", question " << k;
            EXPECT_EQ(driver.Seen()[k].replaceContext, "\n" + lead + "foo-bar" + after) << c.name << ", question " << k;
        }

        // The bytes around each occurrence, where they now stand; zero bytes on either side.
        uint64_t nShift = 0;
        // nShift is how far the text has moved by the replacements before it, 4 bytes for each.
        // When the third is passed over, the pieces are found 0, 4, 8 and 8 bytes further on, and
        // the whole file is 12 longer. With all four replaced it is 16 longer.
        for (size_t k = 0; k < pieces.size(); ++k) {
            std::string want = pieces[k].bytes;
            if (c.replaced[k])
                want.replace(want.find("foo"), 3, "foo-bar");
            const uint64_t nAt = pieces[k].at + nShift;
            EXPECT_EQ(ReadAt(path, nAt, want.size()), want) << c.name << ", piece " << k;
            // The first piece begins at offset 0 and has nothing before it, so an empty read is
            // compared with an empty string there.
            EXPECT_EQ(ReadAt(path, nAt - (k ? 4096 : 0), k ? 4096 : 0), std::string(k ? 4096 : 0, '\0'))
                << c.name << ", before piece " << k;
            // Nothing follows the last piece, which reaches to the end of the file.
            if (k + 1 < pieces.size()) {
                EXPECT_EQ(ReadAt(path, nAt + want.size(), 4096), std::string(4096, '\0')) << c.name << ", after piece " << k;
            }
            nShift += want.size() - pieces[k].bytes.size();
        }
        EXPECT_EQ(SizeOf(path), SIZE + nShift) << c.name;
        // Samples from the gaps, far from any piece, so a shift of a few bytes makes no difference
        // to what should be there.
        for (uint64_t nAt : {GiB, 2 * GiB, 3 * GiB, nFour + 64 * 1024 * 1024})
            EXPECT_EQ(ReadAt(path, nAt, 4096), std::string(4096, '\0')) << c.name << ", at " << nAt;
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << c.name << ": a temporary file was left behind";
    }
}

namespace {
// Wine's kernel32 exports this function and the one in Windows does not.
bool UnderWine()
{
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name") != nullptr;
}

// The names in folder other than the known ones.
std::vector<std::string> NewFiles(const std::string& folder, const std::vector<std::string>& known)
{
    std::vector<std::string> names = ListDir(folder);
    for (const std::string& k : known)
        names.erase(std::remove(names.begin(), names.end(), k), names.end());
    return names;
}

// A Unix symbolic link named link (a DOS path) holding target as it is written: a DOS path is turned
// into its Unix one, a bare name stays relative. The shell's end is waited for, since a link that leads
// nowhere cannot be seen from here.
bool Link(const std::string& target, const std::string& link)
{
    // A backslash is what marks a DOS path here. The target "../真的 目录" is written with a forward
    // slash so that it stays relative to the link's own folder.
    const std::wstring to = target.find('\\') == std::string::npos ? Wide(target) : UnixPathOf(Wide(target));
    // The quotes carry names with spaces through the shell, so neither name may contain a single
    // quote. With -n an existing link to a folder is replaced itself instead of getting a new link
    // inside that folder.
    return RunUnix(L"ln -sfn '" + to + L"' '" + UnixPathOf(Wide(link)) + L"'", [] { return true; });
}
}

TEST(RealFiles, ALinkedFileIsRewrittenWhereItLiesAndTheLinkStaysALink)
{
    if (!UnderWine())
        GTEST_SKIP() << "not running under Wine: cannot make a link from here";
    CTempDir dir;
    MakeDir(dir / "真的 目录");
    MakeDir(dir / "links");
    const std::string target = dir / "真的 目录\\目标.txt";
    ASSERT_TRUE(Link(target, dir / "links\\to the file.txt"));
    ASSERT_TRUE(Link(dir / "links\\to the file.txt", dir / "links\\to the link.txt"));
    ASSERT_TRUE(Link("../真的 目录", dir / "links\\a linked folder"));
    struct Case {
        const char* name;
        std::string row;
    } cases[] = {
        {"a link to a file", dir / "links\\to the file.txt"},
        {"a link to a link", dir / "links\\to the link.txt"},
        {"a file in a linked folder, as through a junction", dir / "links\\a linked folder\\目标.txt"},
    };
    for (const Case& c : cases) {
        // Needed for each case, because the case before ends with other content in the same
        // target.
        WriteBytes(target, CONTENT);
        SetOldTime(target);
        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1022));
        const Outcome o = Process(engine, c.row);
        EXPECT_TRUE(o.result) << c.name;
        EXPECT_EQ(o.remark, "替换成功") << c.name;
        EXPECT_EQ(o.replaced, 3) << c.name;
        EXPECT_EQ(ReadBytes(target), REWRITTEN) << c.name << ": the file the link leads to";
        EXPECT_EQ(ReadBytes(c.row), REWRITTEN) << c.name;
        // Still a link: what the file gets, the row's name shows.
        WriteBytes(target, "changed");
        EXPECT_EQ(ReadBytes(c.row), "changed") << c.name << ": the link is no longer a link";
        EXPECT_EQ(ListDir(dir / "真的 目录").size(), 1u) << c.name << ": something was left beside the file";
        EXPECT_EQ(ListDir(dir / "links").size(), 3u) << c.name << ": something was left beside the link";
    }
}

TEST(RealFiles, ABrokenLinkOrALinkLoopCannotBeOpened)
{
    if (!UnderWine())
        GTEST_SKIP() << "not running under Wine: cannot make a link from here";
    CTempDir dir;
    ASSERT_TRUE(Link("gone.txt", dir / "broken.txt"));
    // The two names lead to each other, so following them never arrives at a file.
    ASSERT_TRUE(Link("loop b.txt", dir / "loop a.txt"));
    ASSERT_TRUE(Link("loop a.txt", dir / "loop b.txt"));
    const std::string next = dir / "next.txt";
    for (const char* name : {"broken.txt", "loop a.txt"}) {
        WriteBytes(next, CONTENT);
        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1022));
        const Outcome o = Process(engine, dir / name);
        EXPECT_FALSE(o.result) << name;
        EXPECT_EQ(o.remark, "不能打开文件") << name;
        EXPECT_EQ(Process(engine, next).remark, "替换成功") << name << ": the run goes on";
        // Opening with permission to create would make the missing target through the link.
        EXPECT_FALSE(FileExists(dir / "gone.txt")) << name << ": the link's target was made";
        EXPECT_EQ(NewFiles(dir.Path(), {"next.txt", "broken.txt", "loop a.txt", "loop b.txt"}),
                  std::vector<std::string>()) << name << ": something was left in the folder";
    }
}

namespace {
// A disk that fails writes to one file from a given byte on.
class BadWrite : public CFileFaults {
public:
    BadWrite(const std::string& path, uint64_t nAt) : m_path(Wide(path)), m_nAt(nAt) {}
    // Lets a write pass that ends at or before the mark, and cuts one that crosses it. With the
    // mark at 2,000,000, a write of 65,536 bytes at 1,966,080 is left with 33,920 and the error.
    // Past the mark nothing is left. The path must be the one the file was opened under, so writes
    // to the new file beside it are not touched.
    DWORD OnWrite(const CFile& file, uint64_t nPosition, UINT& nCount) override
    {
        if (m_path != file.GetFilePath().GetString() || nPosition + nCount <= m_nAt)
            return 0;
        nCount = m_nAt > nPosition ? static_cast<UINT>(m_nAt - nPosition) : 0;
        return ERROR_WRITE_FAULT;
    }

private:
    std::wstring m_path;
    uint64_t m_nAt;
};

}

TEST(RealFiles, AFileWithTwoNamesShowsTheNewContentUnderBoth)
{
    const std::string large = Repeat("foo 大 line\r\n", 300000);  // 3.9 MB: several blocks
    std::string largeAfter = Repeat("foo-bar 大 line\r\n", 300000);
    struct Case {
        const char* name;
        std::string content;
        const char* replace;
        std::string after;
    } cases[] = {
        {"a small file", CONTENT, "foo-bar", REWRITTEN},
        {"a small file that gets shorter", CONTENT, "f", "a f 中文 f\r\nf"},
        {"a file of some megabytes", large, "foo-bar", largeAfter},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        MakeDir(dir / "other");
        const std::string one = dir / "一.txt", two = dir / "other\\二.txt";
        WriteBytes(one, c.content);
        ASSERT_TRUE(CreateHardLinkA(two.c_str(), one.c_str(), nullptr)) << c.name;
        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1022));
        const Outcome o = Process(engine, one, "foo", c.replace);
        EXPECT_EQ(o.remark, "替换成功") << c.name;
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
        EXPECT_TRUE(ReadBytes(one) == c.after) << c.name;
        EXPECT_TRUE(ReadBytes(two) == c.after) << c.name << ": the other name keeps the old content";
        // Swapping in a new file would give it the one name and leave the other on the old file.
        // Writing through one name and reading through the other shows that they still share their
        // content.
        WriteBytes(two, "changed");
        EXPECT_EQ(ReadBytes(one), "changed") << c.name << ": the two names are no longer one file";
        // The file and the folder "other".
        EXPECT_EQ(ListDir(dir.Path()).size(), 2u) << c.name << ": the new file was left behind";
    }
}

TEST(RealFiles, AFileWithTwoNamesThatFailsPartWayKeepsTheWholeNewContentBesideIt)
{
    // The one case that is not all or nothing: the content goes into the file itself, after the whole
    // new content is in a new file; that stays when the copy fails.
    const std::string content = Repeat("foo 大 line\r\n", 300000);
    const std::string after = Repeat("foo-bar 大 line\r\n", 300000);
    CTempDir dir;
    const std::string one = dir / "一.txt", two = dir / "二.txt";
    WriteBytes(one, content);
    ASSERT_TRUE(CreateHardLinkA(two.c_str(), one.c_str(), nullptr));
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    // The new content is 5.1 million bytes, so the copy into the file breaks off with part of it
    // written. The whole content was written to another path before, which this fault does not
    // match.
    BadWrite fault(one, 2000000);
    CFile::s_pFaults = &fault;
    bool raised = false;
    // Here the error comes out as an exception and not as a remark, so there is no outcome to
    // check.
    try {
        Process(engine, one);
    } catch (const CFileException& e) {
        raised = true;
        EXPECT_EQ(e.m_dwOsError, static_cast<DWORD>(ERROR_WRITE_FAULT));
    }
    CFile::s_pFaults = nullptr;
    EXPECT_TRUE(raised);
    const std::vector<std::string> left = NewFiles(dir.Path(), {"一.txt", "二.txt"});
    ASSERT_EQ(left.size(), 1u) << "the new file with the whole new content";
    EXPECT_TRUE(ReadBytes(dir / left[0]) == after);
    // Says that both names still lead to the same bytes, and leaves open what those bytes are,
    // since the copy stopped part way.
    EXPECT_TRUE(ReadBytes(one) == ReadBytes(two));
}

namespace {
// The system's own replace made unusable, as on a volume where it does not work.
class NoSystemReplace : public CFileFaults {
public:
    // A value other than 0 stands for the error of the system call, so the rewrite has to get the
    // new content into place some other way.
    DWORD OnReplace(LPCWSTR, LPCWSTR) override { return ERROR_NOT_SUPPORTED; }
};

const FILETIME OLD_CREATION = {0x2468ACE0, 0x01B00000};

bool SameFileTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Runs a rewrite of path with the system's replace, or without it.
Outcome Rewrite(const std::string& path, bool bWithoutSystemReplace)
{
    NoSystemReplace fault;
    CFile::s_pFaults = bWithoutSystemReplace ? &fault : nullptr;
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    const Outcome o = Process(engine, path);
    CFile::s_pFaults = nullptr;
    return o;
}

// Indexed by nWay in the tests below, which pass nWay == 1 for a rewrite without the system's
// replace, so the order of the two texts is fixed.
const char* const WAYS[] = {"with the system's replace", "where it cannot be used"};
}

TEST(RealFiles, OwnerAndAccessListAreKept)
{
    // Everyone may read and write, the system may do anything; nothing inherited from the folder.
    const char SDDL[] = "D:P(A;;FRFW;;;WD)(A;;FA;;;SY)";
    for (int nWay = 0; nWay < 2; ++nWay) {
        CTempDir dir;
        const std::string path = dir / "有权限.txt";
        WriteBytes(path, CONTENT);
        ASSERT_TRUE(SetSecurity(path, SDDL)) << WAYS[nWay];
        // What reads back before the rewrite must read back after it. Wine makes the access list from the
        // Unix permissions, so there it is those that must be kept.
        const std::string before = SecurityOf(path);
        if (before.find(SDDL + 2) == std::string::npos)
            printf("%s: this system does not keep an access list as it is set: set %s, read back %s\n", WAYS[nWay],
                   SDDL, before.c_str());
        const Outcome o = Rewrite(path, nWay == 1);
        EXPECT_EQ(o.remark, "替换成功") << WAYS[nWay];
        EXPECT_EQ(ReadBytes(path), REWRITTEN) << WAYS[nWay];
        EXPECT_EQ(SecurityOf(path), before) << WAYS[nWay];
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << WAYS[nWay];
    }
}

TEST(RealFiles, CreationTimeIsKept)
{
    for (int nWay = 0; nWay < 2; ++nWay) {
        CTempDir dir;
        const std::string path = dir / "很久以前.txt";
        WriteBytes(path, CONTENT);
        HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        SetFileTime(h, &OLD_CREATION, nullptr, nullptr);
        CloseHandle(h);
        // Where the time set does not read back, there is nothing for a rewrite to keep and the
        // comparison would prove nothing.
        if (!SameFileTime(CreationOf(path), OLD_CREATION))
            GTEST_SKIP() << "this system keeps no creation time as it is set (Wine)";
        const Outcome o = Rewrite(path, nWay == 1);
        EXPECT_EQ(o.remark, "替换成功") << WAYS[nWay];
        EXPECT_EQ(ReadBytes(path), REWRITTEN) << WAYS[nWay];
        // A new file put in the old one's place has a creation time of today unless the old one is
        // carried over.
        EXPECT_TRUE(SameFileTime(CreationOf(path), OLD_CREATION)) << WAYS[nWay];
    }
}

TEST(RealFiles, AnAlternateDataStreamSurvives)
{
    for (int nWay = 0; nWay < 2; ++nWay) {
        CTempDir dir;
        const std::string path = dir / "有流.txt";
        WriteBytes(path, CONTENT);
        WriteBytes(path + ":extra", "a stream of its own");
        // A file system with streams still shows one entry here. Elsewhere the colon is part of an
        // ordinary name and a second file appears.
        if (ListDir(dir.Path()).size() != 1u)
            GTEST_SKIP() << "this system keeps no alternate data streams (Wine makes a file of that name)";
        const Outcome o = Rewrite(path, nWay == 1);
        EXPECT_EQ(o.remark, "替换成功") << WAYS[nWay];
        EXPECT_EQ(ReadBytes(path), REWRITTEN) << WAYS[nWay];
        EXPECT_EQ(ReadBytes(path + ":extra"), "a stream of its own") << WAYS[nWay];
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << WAYS[nWay];
    }
}

namespace {
// An access list that keeps one file from being opened for writing, as Windows enforces it.
class WriteDenied : public CFileFaults {
public:
    explicit WriteDenied(const std::string& path) : m_path(Wide(path)) {}
    // Turns away openings that ask for writing and lets those for reading alone through, so the
    // engine can still search the file and ask its questions.
    DWORD OnOpen(LPCWSTR lpszFileName, UINT nOpenFlags) override
    {
        return m_path == lpszFileName && (nOpenFlags & (CFile::modeWrite | CFile::modeReadWrite)) ? ERROR_ACCESS_DENIED
                                                                                                 : 0;
    }

private:
    std::wstring m_path;
};
}

TEST(RealFiles, AFileItsAccessListKeepsFromWritingIsCountedAndLeftWhole)
{
    // Everyone may read, nobody may write; the folder lets anyone make and delete files.
    const char SDDL[] = "D:P(A;;FR;;;WD)(A;;FR;;;SY)";
    for (bool bSeam : {false, true}) {
        const char* way = bSeam ? "access refused through the seam" : "access refused by the system";
        CTempDir dir;
        const std::string path = dir / "只读权限.txt";
        WriteBytes(path, CONTENT);
        // Has to come before the access list is set, since read access does not include changing
        // the times.
        SetOldTime(path);
        if (!bSeam) {
            ASSERT_TRUE(SetSecurity(path, SDDL));
            // Finds out whether the access list has any effect. If the file opens for writing
            // after all, this round is passed over with continue and not by skipping the test, so
            // that the round with the simulated refusal still runs.
            HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
                printf("%s: skipped, this system does not enforce an access list (Wine)\n", way);
                continue;
            }
        }
        WriteDenied fault(path);
        CFile::s_pFaults = bSeam ? &fault : nullptr;
        // How many entries the folder holds while each question is on the screen. One each time
        // means that no new file has been started by then. It is declared before the driver, whose
        // actions write to it.
        std::vector<size_t> entries;
        CReplaceEngine engine;
        Driver driver;
        driver.Then([&](HWND h) {
            entries.push_back(ListDir(dir.Path()).size());
            Driver::Click(1021)(h);
        });
        // The second question is answered with "Replace all", which covers the third occurrence
        // too: two questions, three replaced.
        driver.Then([&](HWND h) {
            entries.push_back(ListDir(dir.Path()).size());
            Driver::Click(1022)(h);
        });
        const Outcome o = Process(engine, path);
        CFile::s_pFaults = nullptr;
        EXPECT_TRUE(o.result) << way;
        EXPECT_EQ(o.remark, "不能写入文件") << way;
        EXPECT_EQ(o.found, 3) << way;
        EXPECT_EQ(o.replaced, 3) << way;
        EXPECT_EQ(ReadBytes(path), CONTENT) << way;
        EXPECT_TRUE(HasOldTime(path)) << way;
        EXPECT_EQ(entries, (std::vector<size_t>{1, 1})) << way << ": a new file was made for a file that cannot be written";
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << way;
        // Gives everyone full access again before the folder goes. The file's owner may change the
        // access list even when the list itself grants no such right.
        if (!bSeam)
            SetSecurity(path, "D:(A;;FA;;;WD)");
    }
}

// A search gets in where a replacement is refused with the same sharing. The holder has the file
// open for writing as well, so the search must share both reading and writing on its side, even in
// the case where the holder shares only reading.
TEST(RealFiles, ASearchReadsAFileAnotherProgramHoldsOpen)
{
    struct Case {
        const char* name;
        DWORD dwShare;
    } cases[] = {
        {"reads shared, writes not", FILE_SHARE_READ},
        {"reads and writes shared", FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        const std::string held = dir / "held.txt";
        WriteBytes(held, "旧名字 旧名字");
        SetOldTime(held);
        HeldOpen holder(held, c.dwShare);
        ASSERT_TRUE(holder.Holding()) << c.name;
        CReplaceEngine engine;
        int found = 0;
        CString remark;
        // No driver is set up, since a search is expected to ask nothing.
        EXPECT_TRUE(engine.SearchFile(Wide(held).c_str(), "旧名字", found, remark)) << c.name;
        EXPECT_EQ(found, 2) << c.name;
        EXPECT_STREQ(remark.GetString(), "仅查找") << c.name;
        EXPECT_EQ(ReadBytes(held), "旧名字 旧名字") << c.name;
        EXPECT_TRUE(HasOldTime(held)) << c.name;
    }
}
