// The rewrite where the file is not what its name suggests, or where the system fails part-way: links
// whose path does not show them, a swap that fails halfway, errors while a file with two names is
// copied into, and a file system that will not describe a file in one query.
#include "engine/ReplaceEngine.h"
#include "File.h"
#include "FileException.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <winternl.h>
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

const std::string CONTENT = "a foo 中文 foo\r\nfoo";
const std::string REWRITTEN = "a foo-bar 中文 foo-bar\r\nfoo-bar";

struct Outcome {
    bool result = false;
    int found = -1;
    int replaced = -1;
    std::string remark = "(unset)";
    bool raised = false;
    std::wstring error;  // the message of the error raised, as the user reads it
};

// The file processed with Replace all, as a run does.
Outcome ReplaceAll(const std::string& path, const char* find = "foo", const char* replace = "foo-bar")
{
    Outcome o;
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    CString remark;
    try {
        o.result = engine.ProcessFile(path.c_str(), find, replace, o.found, o.replaced, remark);
        o.remark = remark.GetString();
    } catch (const CFileException& e) {
        o.raised = true;
        o.error = e.GetErrorMessage().GetString();
    }
    return o;
}

bool UnderWine()
{
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name") != nullptr;
}

// A Unix symbolic link at link (a DOS path) holding target: a DOS path turned into its Unix one, a bare
// name kept relative. The link's own name is added to its folder's Unix path as it is spelt: asked for
// whole, Wine would find a name that differs only in case.
bool Link(const std::string& target, const std::string& link)
{
    const std::wstring to = target.find('\\') == std::string::npos ? Widen(target) : UnixPathOf(Widen(target));
    const size_t nSlash = link.rfind('\\');
    const std::wstring at = UnixPathOf(Widen(link.substr(0, nSlash))) + L"/" + Widen(link.substr(nSlash + 1));
    return RunUnix(L"ln -sfn '" + to + L"' '" + at + L"'", [] { return true; });
}

// The new file beside a file: a name of the engine's own, mq and four hex digits.
bool IsNewFile(const std::wstring& path)
{
    const size_t nSlash = path.rfind(L'\\');
    return path.compare(nSlash + 1, 2, L"mq") == 0 && path.size() - nSlash - 1 == 10;
}

bool Contains(const std::wstring& text, const std::string& part)
{
    return text.find(Widen(part)) != std::wstring::npos;
}

// The names in folder other than the known ones.
std::vector<std::string> Others(const std::string& folder, const std::vector<std::string>& known)
{
    std::vector<std::string> names = ListDir(folder);
    for (const std::string& k : known)
        names.erase(std::remove(names.begin(), names.end(), k), names.end());
    return names;
}

// A folder of the same name under the root of C: and of Z:, removed at the end.
class CTwinFolders {
public:
    explicit CTwinFolders(const std::string& name) : m_c("C:\\tmp\\" + name), m_z("Z:\\tmp\\" + name)
    {
        CreateDirectoryA("C:\\tmp", nullptr);
        MakeDir(m_c);
        MakeDir(m_z);
    }
    ~CTwinFolders()
    {
        RemoveTree(m_c);
        RemoveTree(m_z);
        RemoveDirectoryA("C:\\tmp");
    }
    const std::string& C() const { return m_c; }
    const std::string& Z() const { return m_z; }

private:
    std::string m_c, m_z;
};
}

TEST(RewriteFaults, ALinkWhosePathDoesNotShowItIsRewrittenWhereItLeads)
{
    if (!UnderWine())
        GTEST_SKIP() << "not running under Wine: cannot make a link from here";
    CTempDir dir;
    const std::string name = dir.Path().substr(dir.Path().rfind('\\') + 1);
    CTwinFolders twins(name);
    struct Case {
        const char* name;
        std::string link, target;
    } cases[] = {
        // The same path on another drive: only the drive tells the link from the file.
        {"a link on Z: to the same path on C:", twins.Z() + "\\a.txt", twins.C() + "\\a.txt"},
        // Names that differ only in case, in a folder that tells them apart.
        {"a link a.txt to A.txt beside it", dir / "a.txt", dir / "A.txt"},
    };
    for (const Case& c : cases) {
        WriteBytes(c.target, CONTENT);
        const std::string targetName = c.target.substr(c.target.rfind('\\') + 1);
        ASSERT_TRUE(Link(c.link.find("Z:") == 0 ? c.target : targetName, c.link)) << c.name;
        ASSERT_EQ(ReadBytes(c.link), CONTENT) << c.name << ": the link does not lead to the file";
        const Outcome o = ReplaceAll(c.link);
        EXPECT_EQ(o.remark, "替换成功") << c.name;
        EXPECT_EQ(o.replaced, 3) << c.name;
        EXPECT_EQ(ReadBytes(c.target), REWRITTEN) << c.name << ": the file the link leads to";
        EXPECT_EQ(ReadBytes(c.link), REWRITTEN) << c.name;
        // Still a link: what the file gets, the link shows.
        WriteBytes(c.target, "changed");
        EXPECT_EQ(ReadBytes(c.link), "changed") << c.name << ": the link is no longer a link";
        const std::string linkFolder = c.link.substr(0, c.link.rfind('\\'));
        const std::string targetFolder = c.target.substr(0, c.target.rfind('\\'));
        const std::string linkName = c.link.substr(c.link.rfind('\\') + 1);
        EXPECT_EQ(Others(linkFolder, {linkName, targetName}), std::vector<std::string>()) << c.name;
        EXPECT_EQ(Others(targetFolder, {linkName, targetName}), std::vector<std::string>()) << c.name;
    }
}

namespace {
// The all-in-one query refused, as some network file systems refuse it; with bAll, every other way
// of asking refused as well.
CImportHook* g_pQueryHook = nullptr;
CImportHook* g_pQueryExHook = nullptr;
bool g_bRefuseAll = false;

NTSTATUS NTAPI RefuseAllInformation(HANDLE h, PIO_STATUS_BLOCK io, PVOID p, ULONG n, FILE_INFORMATION_CLASS c)
{
    if (c == static_cast<FILE_INFORMATION_CLASS>(18) || g_bRefuseAll)
        return static_cast<NTSTATUS>(0xC0000003L);  // STATUS_INVALID_INFO_CLASS
    return g_pQueryHook->Real<decltype(&RefuseAllInformation)>()(h, io, p, n, c);
}

BOOL WINAPI RefuseByHandle(HANDLE h, FILE_INFO_BY_HANDLE_CLASS c, LPVOID p, DWORD n)
{
    if (g_bRefuseAll) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    return g_pQueryExHook->Real<decltype(&RefuseByHandle)>()(h, c, p, n);
}
}

TEST(RewriteFaults, AFileSystemWithoutTheAllInOneQueryIsStillWritten)
{
    CImportHook query("ntdll.dll", "NtQueryInformationFile", reinterpret_cast<void*>(RefuseAllInformation));
    CImportHook queryEx("kernel32.dll", "GetFileInformationByHandleEx", reinterpret_cast<void*>(RefuseByHandle));
    g_pQueryHook = &query;
    g_pQueryExHook = &queryEx;
    for (bool bAll : {false, true}) {
        SCOPED_TRACE(bAll ? "no query answers" : "only the all-in-one query refused");
        g_bRefuseAll = bAll;
        CTempDir dir;
        const std::string path = dir / "文件.txt";
        WriteBytes(path, CONTENT);
        const Outcome o = ReplaceAll(path);
        g_bRefuseAll = false;
        if (!bAll) {
            EXPECT_EQ(o.remark, "替换成功");
            EXPECT_EQ(ReadBytes(path), REWRITTEN);
        } else {
            // Nothing known of the file: an error that names it, not a claim that it is read-only.
            EXPECT_TRUE(o.raised) << o.remark;
            EXPECT_TRUE(Contains(o.error, path)) << Narrow(o.error);
            EXPECT_EQ(ReadBytes(path), CONTENT);
        }
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << "something was left beside the file";
    }
}

namespace {
// Makes one call of the copy into a file with two names fail: the read of the new file at a given byte,
// the move of the user's file to its start, or the removal of the new file after the copy.
struct CCopyFaults : CFileFaults {
    uint64_t nReadFailsAt = UINT64_MAX;
    DWORD OnRead(const CFile& file, uint64_t nPosition, UINT& nCount) override
    {
        if (!IsNewFile(file.GetFilePath().GetString()) || nPosition + nCount <= nReadFailsAt)
            return 0;
        nCount = nReadFailsAt > nPosition ? static_cast<UINT>(nReadFailsAt - nPosition) : 0;
        return ERROR_CRC;
    }
};

CImportHook* g_pSeekHook = nullptr;
CImportHook* g_pDeleteHook = nullptr;
std::atomic<bool> g_bFailSeek{false};
std::atomic<bool> g_bFailDelete{false};

BOOL WINAPI FailingSeek(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER pPosition, DWORD dwFrom)
{
    if (g_bFailSeek) {
        SetLastError(ERROR_SEEK);
        return FALSE;
    }
    return g_pSeekHook->Real<decltype(&FailingSeek)>()(h, distance, pPosition, dwFrom);
}

BOOL WINAPI FailingDelete(LPCWSTR lpszName)
{
    if (g_bFailDelete && IsNewFile(lpszName)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_pDeleteHook->Real<decltype(&FailingDelete)>()(lpszName);
}
}

TEST(RewriteFaults, ErrorsWhileAFileWithTwoNamesIsCopiedIntoTellTheFileAndWhatBecameOfIt)
{
    const std::string content = Repeat("foo 大 line\r\n", 300000);  // 3.9 MB: several blocks
    const std::string after = Repeat("foo-bar 大 line\r\n", 300000);
    CImportHook seek("kernel32.dll", "SetFilePointerEx", reinterpret_cast<void*>(FailingSeek));
    CImportHook del("kernel32.dll", "DeleteFileW", reinterpret_cast<void*>(FailingDelete));
    g_pSeekHook = &seek;
    g_pDeleteHook = &del;
    enum Left { UNCHANGED, PART_WRITTEN, REWRITTEN_WITH_STRAY };
    const struct Case {
        const char* name;
        uint64_t nReadFailsAt;
        bool bSeekFails;
        bool bDeleteFails;
        Left left;
    } cases[] = {
        {"the new file unreadable from its start", 0, false, false, UNCHANGED},
        {"the new file unreadable part-way", 2000000, false, false, PART_WRITTEN},
        {"the file's start cannot be reached", UINT64_MAX, true, false, UNCHANGED},
        {"the new file cannot be removed", UINT64_MAX, false, true, REWRITTEN_WITH_STRAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string one = dir / "一.txt", two = dir / "二.txt";
        WriteBytes(one, content);
        ASSERT_TRUE(CreateHardLinkA(two.c_str(), one.c_str(), nullptr));
        CCopyFaults faults;
        faults.nReadFailsAt = c.nReadFailsAt;
        CFile::s_pFaults = &faults;
        // The engine's own seeks of the file happen before the copy, and none is made in a file this
        // short once it is read: the first seek after the new file is made is the copy's.
        g_bFailSeek = false;
        g_bFailDelete = c.bDeleteFails;
        Outcome o;
        {
            CReplaceEngine engine;
            Driver driver;
            driver.Then([&](HWND hDlg) {
                g_bFailSeek = c.bSeekFails;
                Driver::Click(1022)(hDlg);
            });
            CString remark;
            try {
                o.result = engine.ProcessFile(one.c_str(), "foo", "foo-bar", o.found, o.replaced, remark);
                o.remark = remark.GetString();
            } catch (const CFileException& e) {
                o.raised = true;
                o.error = e.GetErrorMessage().GetString();
            }
        }
        g_bFailSeek = false;
        g_bFailDelete = false;
        CFile::s_pFaults = nullptr;

        EXPECT_TRUE(o.raised) << o.remark;
        EXPECT_TRUE(Contains(o.error, one)) << "the user's file is named: " << Narrow(o.error);
        const std::vector<std::string> left = Others(dir.Path(), {"一.txt", "二.txt"});
        EXPECT_TRUE(ReadBytes(one) == ReadBytes(two));
        switch (c.left) {
        case UNCHANGED:
            EXPECT_TRUE(Contains(o.error, "没有改动")) << Narrow(o.error);
            EXPECT_EQ(o.error.find(L".tmp"), std::wstring::npos) << "no new file to name: " << Narrow(o.error);
            EXPECT_TRUE(ReadBytes(one) == content) << "the file is as it was";
            EXPECT_EQ(left, std::vector<std::string>()) << "the new file is removed";
            break;
        case PART_WRITTEN:
            EXPECT_TRUE(Contains(o.error, "只写入了一部分")) << Narrow(o.error);
            ASSERT_EQ(left.size(), 1u) << "the new file with the whole new content";
            EXPECT_TRUE(ReadBytes(dir / left[0]) == after);
            EXPECT_TRUE(Contains(o.error, dir / left[0])) << Narrow(o.error);
            break;
        case REWRITTEN_WITH_STRAY:
            EXPECT_TRUE(ReadBytes(one) == after) << "the file is rewritten";
            ASSERT_EQ(left.size(), 1u);
            EXPECT_TRUE(Contains(o.error, dir / left[0])) << "the stray file is named: " << Narrow(o.error);
            EXPECT_TRUE(Contains(o.error, "已改写")) << Narrow(o.error);
            break;
        }
    }
}

namespace {
// The swap's first step leaves the old file gone and the new one under its own name, as the system's
// replace does when it has removed the old file and cannot move the new one in; the next nMovesFailing
// moves of the new file into place fail as well. A step that went through is undone to match the error
// given for it.
struct CHalfSwap : CFileFaults {
    int nMovesFailing = 0;
    int nSteps = 0;
    DWORD OnSwapped(LPCWSTR lpszSource, LPCWSTR lpszTarget, DWORD dwResult) override
    {
        if (dwResult)
            return dwResult;
        const int n = nSteps++;
        if (n > nMovesFailing)
            return 0;
        MoveFileW(lpszTarget, lpszSource);
        return n == 0 ? ERROR_UNABLE_TO_MOVE_REPLACEMENT : ERROR_SHARING_VIOLATION;
    }
};
}

TEST(RewriteFaults, ASwapThatRemovedTheOldFileKeepsTheNewContent)
{
    const struct Case {
        const char* name;
        int nMovesFailing;
    } cases[] = {
        {"the new file moves in at the next try", 0},
        {"the new file never moves in", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string path = dir / "文件.txt";
        WriteBytes(path, CONTENT);
        CHalfSwap half;
        half.nMovesFailing = c.nMovesFailing;
        CFile::s_pFaults = &half;
        const Outcome o = ReplaceAll(path);
        CFile::s_pFaults = nullptr;
        const std::vector<std::string> others = Others(dir.Path(), {"文件.txt"});
        if (c.nMovesFailing == 0) {
            EXPECT_EQ(o.remark, "替换成功");
            EXPECT_EQ(ReadBytes(path), REWRITTEN);
            EXPECT_EQ(others, std::vector<std::string>());
            continue;
        }
        // The old content is gone with the old file; the new content is all there is, and the user is
        // told where.
        EXPECT_TRUE(o.raised) << o.remark;
        ASSERT_EQ(others.size(), 1u) << "the new file is kept";
        EXPECT_EQ(ReadBytes(dir / others[0]), REWRITTEN);
        EXPECT_TRUE(Contains(o.error, path)) << Narrow(o.error);
        EXPECT_TRUE(Contains(o.error, dir / others[0])) << Narrow(o.error);
    }
}
