// The folder picker and the recursive file listing on real folder trees, with names in any language.
#include "collect/FileUtil.h"
#include "ShellDialogs.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <algorithm>
#include <atomic>
#include <new>

// Lets a test make the n-th allocation from now fail, as memory running out does.
namespace {
// A negative value means no failure is planned. Otherwise it is the number of allocations that
// still succeed: from 2, two calls get memory and bring it to 0, and the third throws and leaves
// it at -1, so the plan switches itself off after one failure.
std::atomic<long> g_nAllocationsBeforeFailure{-1};
}

// Replaces the global allocation function for the whole test program, so allocations made through
// new in the tested code count as well as the tests' own. The counter therefore has to be set as
// late as possible and cleared at once.
void* operator new(size_t n)
{
    // The sign is tested first so that the counter stays put while no failure is planned.
    if (g_nAllocationsBeforeFailure >= 0 && g_nAllocationsBeforeFailure-- == 0)
        throw std::bad_alloc();
    // A request for zero bytes takes one, since new must give a pointer even then. The memory
    // comes from the process heap, and both forms of delete below must give it back there.
    if (void* p = HeapAlloc(GetProcessHeap(), 0, n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    if (p)
        HeapFree(GetProcessHeap(), 0, p);
}

// Compilers may call this form when they know the object's size. It passes the pointer on, so that
// no block from HeapAlloc reaches another heap's free.
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

namespace {
// Runs the listing with a fresh object and an empty list, and copies the result in list order. An
// empty list has a null head position, so the loop does not start.
std::vector<std::wstring> EnumW(const std::wstring& folder, BOOL bRecurse)
{
    CFileUtil util;
    CStringListW list;
    util.EnumFiles(folder.c_str(), &list, bRecurse);
    std::vector<std::wstring> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos).GetString());
    return out;
}

std::vector<std::string> Enum(const std::string& folder, BOOL bRecurse)
{
    std::vector<std::string> out;
    for (const std::wstring& path : EnumW(Widen(folder), bRecurse))
        out.push_back(Narrow(path));
    return out;
}

// The order the file system itself reports a folder's entries in.
std::vector<std::string> Listing(const std::string& folder)
{
    return ListDir(folder);
}

// The names come unsorted, since the callers compare order too. A folder that cannot be searched
// gives the same empty result as one with nothing in it.
std::vector<std::wstring> ListingW(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        // The whole name is compared, so a folder called "..dots" is kept.
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L".."))
            names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

// Every file below a folder, in the order the file system reports each level, a folder's files where its
// entry stands; prefix instead of the folder's own path.
void Expected(const std::wstring& folder, const std::wstring& prefix, bool bRecurse, std::vector<std::wstring>& out)
{
    // The folder is used to reach the disk and the prefix to spell the result. With folder "Y:"
    // and prefix "Y:\", the file a.txt is looked up and reported as "Y:\a.txt", with one
    // backslash.
    for (const std::wstring& name : ListingW(folder)) {
        const std::wstring path = folder + L"\\" + name;
        if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
            // The test for recursion sits inside the folder branch, so that without recursion a
            // folder is passed over and not listed as a file.
            if (bRecurse)
                Expected(path, prefix + name + L"\\", bRecurse, out);
        } else {
            out.push_back(prefix + name);
        }
    }
}

// One quoted string per list lets a failed comparison print both lists readably, with spaces at
// the ends of names visible.
std::string Describe(const std::vector<std::wstring>& paths)
{
    std::string s;
    for (const std::wstring& p : paths)
        s += "\"" + Narrow(p) + "\" ";
    return s;
}

// True when code page 936 has no character for some part of the text.
bool CodePageLacks(const std::wstring& text)
{
    BOOL bUsedDefault = FALSE;
    char buf[256];
    // Without WC_NO_BEST_FIT_CHARS, a letter such as U+0151 could be replaced by a similar one and
    // not be reported as lacking. The text with its terminator must fit the 256 bytes, or the
    // conversion fails.
    WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, buf, sizeof buf, nullptr, &bUsedDefault);
    return bUsedDefault != FALSE;
}

// A Chinese character whose second byte in code page 936 is 0x5C, the byte of "\".
wchar_t TrailBackslashCharacter()
{
    // Tries the lead bytes in turn with 0x5C behind them. A pair counts only if it converts to
    // exactly one character between U+4E00 and U+9FFF; 0 tells the caller that none did.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        const char bytes[2] = {static_cast<char>(lead), '\\'};
        wchar_t w[2] = {};
        if (MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, 2, w, 2) == 1 && w[0] >= 0x4E00 && w[0] <= 0x9FFF)
            return w[0];
    }
    return 0;
}

// A drive letter of its own for a folder, as "subst" gives one: the system's DefineDosDevice, or under
// Wine, which keeps its drives as links in the prefix's dosdevices folder, such a link there.
class CMappedDrive {
public:
    // The probe is the name of something already in the folder. Seeing it through the new letter
    // proves that the letter leads to this folder, so it must exist before the drive is made.
    CMappedDrive(const std::string& folder, const std::wstring& probe)
    {
        const DWORD dwDrives = GetLogicalDrives();
        for (wchar_t c = L'Y'; c >= L'D' && m_letter == 0; --c) {
            const std::wstring root = std::wstring(1, c) + L":\\";
            // A letter must be free by both tests: its bit in the mask, where A is bit 0 and Y is
            // bit 24, and no root folder that answers. The loop stops at the first such letter,
            // going down from Y to D.
            if (!(dwDrives & (1u << (c - L'A'))) && GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES)
                m_letter = c;
        }
        if (!m_letter)
            return;
        const std::wstring device = std::wstring(1, m_letter) + L":";
        const std::wstring probePath = Root() + probe;
        auto mapped = [&] { return GetFileAttributesW(probePath.c_str()) != INVALID_FILE_ATTRIBUTES; };
        // A successful call alone is not taken as proof; the probe must be visible too. If it is
        // not, the definition is withdrawn below before the link is tried, and the exact match
        // keeps that from touching a definition with another target.
        if (DefineDosDeviceW(0, device.c_str(), Widen(folder).c_str()) && mapped()) {
            m_bDefined = true;
            return;
        }
        DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device.c_str(), Widen(folder).c_str());
        // "C:\" comes back as the prefix's dosdevices/c:/.
        std::wstring drives = UnixPathOf(L"C:\\");
        // The end slashes go first, so that the last remaining slash is the one before "c:".
        // Cutting after it turns ".../dosdevices/c:" into ".../dosdevices/". With no slash at all,
        // rfind gives npos, adding 1 wraps to 0, and the result is empty, which stops the link
        // from being made.
        while (!drives.empty() && drives.back() == L'/')
            drives.pop_back();
        drives = drives.substr(0, drives.rfind(L'/') + 1);
        // The destructor removes whatever this names, so it is cleared again when the link could
        // not be made.
        m_strLink = drives + static_cast<wchar_t>(towlower(m_letter)) + L":";
        // -f -n: a link left behind by a run that did not end puts up no fight.
        if (drives.empty() ||
            !RunUnix(L"ln -sfn '" + UnixPathOf(Widen(folder)) + L"' '" + m_strLink + L"'", mapped))
            m_strLink.clear();
    }
    // Undoes whichever of the two ways succeeded, and does nothing if neither did. The rm takes
    // away the link and not the folder it leads to, and its condition is that the root no longer
    // answers.
    ~CMappedDrive()
    {
        if (m_bDefined)
            DefineDosDeviceW(DDD_REMOVE_DEFINITION, (std::wstring(1, m_letter) + L":").c_str(), nullptr);
        if (!m_strLink.empty()) {
            const std::wstring root = Root();
            RunUnix(L"rm '" + m_strLink + L"'",
                    [&] { return GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES; });
        }
    }
    bool IsMapped() const { return m_bDefined || !m_strLink.empty(); }
    // Means something only when IsMapped() is true; with no letter found, the string starts with a
    // null character.
    std::wstring Root() const { return std::wstring(1, m_letter) + L":\\"; }

private:
    wchar_t m_letter = 0;
    bool m_bDefined = false;
    std::wstring m_strLink;
};

// The current folder, put back at the end.
class CCurrentDir {
public:
    explicit CCurrentDir(const std::wstring& path)
    {
        wchar_t buf[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, buf);
        m_strSaved = buf;
        m_bSet = SetCurrentDirectoryW(path.c_str()) != FALSE;
    }
    // An object of this class must end before the drive it points into, so it is declared after
    // the drive.
    ~CCurrentDir() { SetCurrentDirectoryW(m_strSaved.c_str()); }
    bool IsSet() const { return m_bSet; }

private:
    std::wstring m_strSaved;
    bool m_bSet;
};
}

// The names beginning with dots show that only "." and ".." themselves are skipped, the hidden
// system file that attributes do not filter, and the empty folder that folders are not listed.
TEST(EnumFiles, PreOrderWithSubFolderFilesInPlace)
{
    CTempDir dir;
    MakeDir(dir / "sub");
    MakeDir(dir / "sub\\deeper");
    MakeDir(dir / ".dotted");
    MakeDir(dir / "..dots");
    MakeDir(dir / "empty");
    WriteBytes(dir / "a.txt", "1");
    WriteBytes(dir / "b.dat", "2");
    WriteBytes(dir / "sub\\c.txt", "3");
    WriteBytes(dir / "sub\\deeper\\d.txt", "4");
    WriteBytes(dir / ".dotted\\e.txt", "5");
    WriteBytes(dir / "..dots\\f.txt", "6");
    WriteBytes(dir / "hidden.txt", "7");
    SetFileAttributesA((dir / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    // Expected: the file system's own order at each level, a folder's files where its entry stands.
    std::vector<std::string> expected;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        for (const std::string& name : Listing(folder)) {
            const std::string path = folder + "\\" + name;
            if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
                walk(path);
            else
                expected.push_back(path);
        }
    };
    walk(dir.Path());
    // Guards the comparisons below: two empty lists would also be equal.
    ASSERT_EQ(expected.size(), 7u);

    EXPECT_EQ(Enum(dir.Path(), TRUE), expected);
    EXPECT_EQ(Enum(dir.Path() + "\\", TRUE), expected) << "a trailing backslash is not doubled";

    std::vector<std::string> flat;
    // The search starts just past the separator after the folder's own path. A further backslash
    // there, as in "sub\c.txt", means the file lies deeper; a.txt, b.dat and hidden.txt remain.
    for (const std::string& p : expected)
        if (p.find('\\', dir.Path().size() + 1) == std::string::npos)
            flat.push_back(p);
    EXPECT_EQ(Enum(dir.Path(), FALSE), flat) << "without recursion only the folder's own files";
}

TEST(EnumFiles, EmptyMissingAndRepeated)
{
    CTempDir dir;
    MakeDir(dir / "empty");
    EXPECT_TRUE(Enum(dir / "empty", TRUE).empty());
    EXPECT_TRUE(Enum(dir / "missing", TRUE).empty());

    WriteBytes(dir / "x.txt", "x");
    CFileUtil util;
    CStringListW list;
    list.AddTail(L"kept");
    util.EnumFiles(Widen(dir.Path()).c_str(), &list, TRUE);
    util.EnumFiles(Widen(dir.Path()).c_str(), &list, TRUE);
    ASSERT_EQ(list.GetCount(), 3) << "appends, keeps what was there, no removal of duplicates";
    POSITION pos = list.GetHeadPosition();
    EXPECT_EQ(std::wstring(list.GetNext(pos)), L"kept");
    EXPECT_EQ(std::wstring(list.GetNext(pos)), dir / std::wstring(L"x.txt"));
    EXPECT_EQ(std::wstring(list.GetNext(pos)), dir / std::wstring(L"x.txt"));
}

TEST(EnumFiles, DriveRootGetsNoSecondBackslash)
{
    CTempDir dir;
    MakeDir(dir / "sub");
    WriteBytes(dir / "a.txt", "a");
    WriteBytes(dir / "b.dat", "b");
    WriteBytes(dir / "sub\\c.txt", "c");
    // Declared after the temporary folder, so that the letter is given up before the folder it
    // leads to is deleted.
    CMappedDrive drive(dir.Path(), L"a.txt");
    if (!drive.IsMapped())
        GTEST_SKIP() << "no drive letter could be given to a folder here";
    const std::wstring root = drive.Root();
    for (BOOL bRecurse : {FALSE, TRUE}) {
        std::vector<std::wstring> expected;
        // Expected() adds its own backslash, so it gets "Y:" to search and "Y:\" as the prefix.
        Expected(root.substr(0, 2), root, bRecurse != FALSE, expected);
        ASSERT_EQ(expected.size(), bRecurse ? 3u : 2u);
        EXPECT_EQ(Describe(EnumW(root, bRecurse)), Describe(expected))
            << "each file is the root followed directly by its name; recurse " << bRecurse;
    }
}

TEST(EnumFiles, AnEmptyPathListsTheRootOfTheCurrentDrive)
{
    CTempDir dir;
    MakeDir(dir / "sub");
    WriteBytes(dir / "a.txt", "a");
    WriteBytes(dir / "sub\\c.txt", "c");
    CMappedDrive drive(dir.Path(), L"a.txt");
    if (!drive.IsMapped())
        GTEST_SKIP() << "no drive letter could be given to a folder here";
    // In a sub-folder: the empty path means the root of the drive, not the current folder.
    CCurrentDir current(drive.Root() + L"sub");
    // Without this, the empty path would list the root of whatever drive the tests run on.
    ASSERT_TRUE(current.IsSet());
    EXPECT_EQ(Describe(EnumW(L"", FALSE)), Describe({L"\\a.txt"}));
    EXPECT_EQ(Describe(EnumW(L"", TRUE)), Describe({L"\\a.txt", L"\\sub\\c.txt"}));
}

TEST(EnumFiles, NamesInAnyLanguageComeOutAsThemselves)
{
    const std::wstring lacking[] = {L"한국어.txt", L"\U0001F600.txt", L"\u0151r.txt", L"폴더"};
    // Checks the premise: a name that code page 936 could spell would survive a trip through it
    // and prove nothing. The names 中文.txt and plain.txt are left out here because they are the
    // ordinary cases.
    for (const std::wstring& name : lacking)
        ASSERT_TRUE(CodePageLacks(name)) << Narrow(name);
    CTempDir dir;
    const std::wstring root = dir / std::wstring(L"名");
    const std::wstring sub = root + L"\\폴더";
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    for (const wchar_t* name : {L"한국어.txt", L"\U0001F600.txt", L"\u0151r.txt", L"中文.txt", L"plain.txt",
                                L"폴더\\\u0151\U0001F600.dat"})
        WriteBytes(root + L"\\" + name, "x");

    std::vector<std::wstring> expected;
    Expected(root, root + L"\\", true, expected);
    ASSERT_EQ(expected.size(), 6u);
    const std::vector<std::wstring> found = EnumW(root, TRUE);
    EXPECT_EQ(Describe(found), Describe(expected));
    // Compares the wide strings themselves, so that the result does not rest on how Narrow spells
    // them.
    EXPECT_TRUE(found == expected) << "the wide paths, each character as the file system has it";
    for (const std::wstring& path : found)
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << Narrow(path) << " names its file";
}

// Looked at byte by byte, such a name seems to end in a separator already, and the one before the
// file name would be left out. The same name is used at two levels to cover the chosen folder and
// a sub-folder.
TEST(EnumFiles, AFolderNameEndingInACharacterWhoseTrailByteIsABackslash)
{
    const wchar_t ch = TrailBackslashCharacter();
    ASSERT_NE(ch, 0) << "code page 936 has such characters";
    CTempDir dir;
    const std::wstring name = std::wstring(L"x") + ch;
    const std::wstring top = dir / name;
    ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((top + L"\\" + name).c_str(), nullptr));
    WriteBytes(top + L"\\a.txt", "a");
    WriteBytes(top + L"\\" + name + L"\\b.txt", "b");

    const struct Case {
        const char* what;
        std::wstring folder;
        BOOL bRecurse;
        std::vector<std::wstring> expected;
    } cases[] = {
        {"as the chosen folder", top, FALSE, {top + L"\\a.txt"}},
        {"with a separator already", top + L"\\", FALSE, {top + L"\\a.txt"}},
        {"as a sub-folder", Widen(dir.Path()), TRUE, {top + L"\\a.txt", top + L"\\" + name + L"\\b.txt"}},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> found = EnumW(c.folder, c.bRecurse);
        // Both sides are sorted because these cases are about how paths are spelled, not their
        // order.
        std::sort(found.begin(), found.end());
        std::vector<std::wstring> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Describe(found), Describe(expected)) << c.what;
    }
}

TEST(EnumFiles, ASearchIsClosedWhenAddingAPathRunsOutOfMemory)
{
    CTempDir dir;
    MakeDir(dir / "sub");
    MakeDir(dir / "sub\\deeper");
    for (const char* name : {"a.txt", "b.txt", "sub\\c.txt", "sub\\d.txt", "sub\\deeper\\e.txt"})
        WriteBytes(dir / name, name);
    const std::wstring folder = Widen(dir.Path());
    // A search keeps its folder open, and so keeps another program from opening it alone. (Under Wine a
    // search is no kernel handle, and the process's handle count is not kept.)
    auto FoldersStillSearched = [&] {
        std::string open;
        for (const std::string& f : {dir.Path(), dir / "sub", dir / "sub\\deeper"}) {
            // Share mode 0 asks for the folder alone, which fails while another handle has it
            // open. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all.
            HANDLE h = CreateFileW(Widen(f).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr);
            if (h == INVALID_HANDLE_VALUE)
                open += f + " (error " + std::to_string(GetLastError()) + ") ";
            else
                CloseHandle(h);
        }
        return open;
    };
    // The folders must be free at the start, or a later refusal could not be put down to the walk.
    ASSERT_EQ(FoldersStillSearched(), "");
    DWORD nBefore = 0;
    GetProcessHandleCount(GetCurrentProcess(), &nBefore);
    CFileUtil util;
    // Each allocation of the walk in turn fails, until the walk gets through.
    long nFailAt = 0;
    // Round 0 fails the first allocation, round 1 the second, and so on. The loop ends with the
    // first round in which the walk needs no more allocations than are allowed to succeed.
    for (;; ++nFailAt) {
        CStringListW list;
        bool bRaised = false;
        // Set after the list is constructed, so that counting begins with the call itself.
        g_nAllocationsBeforeFailure = nFailAt;
        try {
            util.EnumFiles(folder.c_str(), &list, TRUE);
        } catch (const std::bad_alloc&) {
            bRaised = true;
        }
        // A walk that got through leaves the counter at 0 or more. Unless it is cleared here, the
        // next allocation of the checks below could be the one to fail.
        g_nAllocationsBeforeFailure = -1;
        EXPECT_EQ(FoldersStillSearched(), "") << "after allocation " << nFailAt << " failed";
        DWORD nAfter = 0;
        GetProcessHandleCount(GetCurrentProcess(), &nAfter);
        EXPECT_EQ(nAfter, nBefore) << "after allocation " << nFailAt << " failed";
        if (!bRaised) {
            EXPECT_EQ(list.GetCount(), 5);
            break;
        }
    }
    // If the walk's allocations did not pass through the operator new above, round 0 would already
    // succeed and the checks would have tested no failure.
    EXPECT_GT(nFailAt, 10) << "the walk allocates for each path it adds";
}

TEST(SelectFolder, GivesTheChosenFolderOrLeavesTheOutputAlone)
{
    CTempDir dir;
    const wchar_t ch = TrailBackslashCharacter();
    const std::wstring korean = dir / std::wstring(L"한국어 \U0001F600");
    const std::wstring trail = dir / (std::wstring(L"x") + ch);
    ASSERT_TRUE(CreateDirectoryW(korean.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(trail.c_str(), nullptr));
    // The computer is a place of the shell's own, with no path in the file system.
    std::wstring computer;
    LPITEMIDLIST pidl = nullptr;
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &pidl))) {
        SHFILEINFOW info = {};
        // The name is asked of the shell because it depends on the system's language. SHGFI_PIDL
        // makes the first argument an item list in place of a path, hence the cast.
        SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME);
        computer = info.szDisplayName;
        CoTaskMemFree(pidl);
    }
    ASSERT_FALSE(computer.empty());

    // The output string starts as "untouched", so the FALSE cases show that it was not even
    // emptied.
    const struct Case {
        const char* name;
        DialogAct act;
        BOOL bResult;
        std::wstring output;
    } cases[] = {
        {"cancelled", Cancel(), FALSE, L"untouched"},
        {"the computer, no file-system folder", PickDesktopItem(computer), FALSE, L"untouched"},
        {"a folder whose name code page 936 cannot spell", PickFolder(korean), TRUE, korean},
        {"a folder whose name ends in a 0x5C trail byte", PickFolder(trail), TRUE, trail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDialogDriver driver;
        // The act is queued before the call, because SelectFolder returns only when its dialog has
        // closed. Nothing pending afterwards shows that the dialog did appear and was answered.
        driver.Then(c.act);
        CFileUtil util;
        CStringW strFolder(L"untouched");
        const BOOL bResult = util.SelectFolder(nullptr, "请选择要替换文本的文件路径.", strFolder);
        EXPECT_EQ(driver.Pending(), 0u);
        EXPECT_EQ(bResult, c.bResult);
        EXPECT_EQ(Narrow(strFolder.GetString()), Narrow(c.output));
        EXPECT_TRUE(c.output == strFolder.GetString()) << "the path as it is, not as the code page spells it";
    }
}

TEST(EnumFiles, ALinkBackToAnAncestorIsNotEnteredAgain)
{
    CTempDir dir;
    MakeDir(dir / "top");
    MakeDir(dir / "top\\mid");
    WriteBytes(dir / "top\\mid\\f.txt", "f");
    // A Unix symbolic link, which Wine shows as a folder. Wine starts a Unix program given by its
    // path on drive Z:.
    if (UnixPathOf(L"C:\\").empty())
        GTEST_SKIP() << "not running under Wine: cannot make a link from here";
    // The link's own path cannot be converted before it exists, so "/loop" is added to the
    // converted path of its parent folder.
    const std::wstring cmd =
        L"ln -s '" + UnixPathOf(Widen(dir / "top")) + L"' '" + UnixPathOf(Widen(dir / "top\\mid")) + L"/loop'";
    DWORD attr = INVALID_FILE_ATTRIBUTES;
    RunUnix(cmd, [&] {
        attr = GetFileAttributesA((dir / "top\\mid\\loop").c_str());
        return attr != INVALID_FILE_ATTRIBUTES;
    });
    // INVALID_FILE_ATTRIBUTES has all bits set, the folder bit included, so it has to be ruled out
    // first.
    ASSERT_TRUE(attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) << "link not made: " << Narrow(cmd);

    const std::vector<std::string> files = Enum(dir / "top", TRUE);
    // Entering the link would list the same file again as "top\mid\loop\mid\f.txt", and so on
    // round the circle.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], dir / "top\\mid\\f.txt");
}
