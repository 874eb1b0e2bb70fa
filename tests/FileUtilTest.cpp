// The recursive file listing on real folder trees.
#include "collect/FileUtil.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>

namespace {
std::vector<std::string> Enum(const std::string& folder, BOOL bRecurse)
{
    CFileUtil util;
    CStringList list;
    util.EnumFiles(folder.c_str(), &list, bRecurse);
    std::vector<std::string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos).GetString());
    return out;
}

// The order the file system itself reports a folder's entries in.
std::vector<std::string> Listing(const std::string& folder)
{
    return ListDir(folder);
}
}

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
    ASSERT_EQ(expected.size(), 7u);

    EXPECT_EQ(Enum(dir.Path(), TRUE), expected);
    EXPECT_EQ(Enum(dir.Path() + "\\", TRUE), expected) << "a trailing backslash is not doubled";

    std::vector<std::string> flat;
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
    CStringList list;
    list.AddTail("kept");
    util.EnumFiles(dir.Path().c_str(), &list, TRUE);
    util.EnumFiles(dir.Path().c_str(), &list, TRUE);
    ASSERT_EQ(list.GetCount(), 3) << "appends, keeps what was there, no removal of duplicates";
    POSITION pos = list.GetHeadPosition();
    EXPECT_STREQ(list.GetNext(pos), "kept");
    EXPECT_EQ(std::string(list.GetNext(pos)), dir / "x.txt");
    EXPECT_EQ(std::string(list.GetNext(pos)), dir / "x.txt");
}

TEST(EnumFiles, DriveRootGetsNoSecondBackslash)
{
    // C:\ is the prefix's own drive; its listing is small and always there.
    for (const std::string& path : Enum("C:\\", FALSE))
        EXPECT_EQ(path.compare(0, 3, "C:\\"), 0) << path;
    for (const std::string& path : Enum("C:\\", FALSE))
        EXPECT_NE(path.compare(0, 4, "C:\\\\"), 0) << path;
}

TEST(EnumFiles, ALinkBackToAnAncestorIsNotEnteredAgain)
{
    CTempDir dir;
    MakeDir(dir / "top");
    MakeDir(dir / "top\\mid");
    WriteBytes(dir / "top\\mid\\f.txt", "f");
    // A Unix symbolic link, which Wine shows as a folder. Wine starts a Unix program given by its
    // path on drive Z:.
    typedef char*(CDECL * WineGetUnixFileName)(LPCWSTR);
    auto pfn = reinterpret_cast<WineGetUnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!pfn)
        GTEST_SKIP() << "not running under Wine: cannot make a link from here";
    auto unixOf = [&](const std::string& dos) {
        wchar_t w[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, dos.c_str(), -1, w, MAX_PATH);
        char* u = pfn(w);
        std::string s = u ? u : "";
        HeapFree(GetProcessHeap(), 0, u);
        return s;
    };
    std::string cmdLine = "Z:\\bin\\ln -s " + unixOf(dir / "top") + " " + unixOf(dir / "top\\mid") + "/loop";
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessA(nullptr, &cmdLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The handle of a Unix program does not wait for it: wait for its work instead.
    DWORD attr = INVALID_FILE_ATTRIBUTES;
    for (int i = 0; i < 300 && attr == INVALID_FILE_ATTRIBUTES; ++i) {
        Sleep(50);
        attr = GetFileAttributesA((dir / "top\\mid\\loop").c_str());
    }
    ASSERT_TRUE(attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) << "link not made: " << cmdLine;

    const std::vector<std::string> files = Enum(dir / "top", TRUE);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], dir / "top\\mid\\f.txt");
}
