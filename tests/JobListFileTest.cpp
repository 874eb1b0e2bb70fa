// Job lists written to disk and read back: the bytes on disk, names in any language, and files that are
// missing, in another encoding, or cannot be written.
#include "collect/JobListFile.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cwctype>

namespace {
// GetNext returns the entry at pos and moves pos on. It becomes null after the last entry, so an
// empty list gives an empty vector.
std::vector<std::wstring> ToVector(const CStringListW& list)
{
    std::vector<std::wstring> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos).GetString());
    return out;
}

CStringListW ToList(const std::vector<std::wstring>& paths)
{
    CStringListW list;
    for (const std::wstring& p : paths)
        list.AddTail(p.c_str());
    return list;
}

// Four bytes per UTF-16 unit is more than UTF-8 can need, so one call is enough and the returned
// length trims the rest. L"한" is one unit: 4 bytes are reserved and 3 remain.
std::string Utf8(const std::wstring& s)
{
    std::string out(s.size() * 4, '\0');
    out.resize(WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

// The paths mix scripts that share no double-byte code page, a surrogate pair, a network share,
// spaces and a file that doesn't exist. Neither writing nor reading may depend on the files being
// there.
const std::vector<std::wstring> PATHS = {
    L"C:\\文档\\说明.txt",
    L"D:\\한국어\\보고서.txt",
    L"Z:\\tmp\\\U0001F600 笔记.md",
    L"\\\\server\\share\\with space\\a.csv",
    L"C:\\ÉTÉ\\folder",
    L"C:\\does\\not\\exist.txt",
};
}

TEST(JobListFile, WritesUtf8WithAMarkOnePathPerLineAndReadsTheSameBack)
{
    CTempDir dir;
    const std::wstring name = L"列表 \U0001F600.mql";
    const std::wstring file = dir / name;
    CJobListFile list;
    ASSERT_EQ(CJobListFile::OK, list.Write(file.c_str(), ToList(PATHS)));
    // The expected bytes are put together here without the class: the mark once, then each path in
    // UTF-8 with CR LF, the last one included.
    std::string expected = "\xEF\xBB\xBF";
    for (const std::wstring& p : PATHS)
        expected += Utf8(p) + "\r\n";
    EXPECT_EQ(expected, ReadBytes(file));
    // The list is the one file in the folder, so no temporary file stays behind after a successful
    // write.
    EXPECT_EQ(std::vector<std::string>{Narrow(name)}, ListDir(dir.Path()));

    CStringListW read;
    // Read adds to the list it is given and doesn't clear it, so this entry must still come first
    // afterwards.
    read.AddTail(L"C:\\already.txt");
    ASSERT_EQ(CJobListFile::OK, list.Read(file.c_str(), read));
    std::vector<std::wstring> all = {L"C:\\already.txt"};
    all.insert(all.end(), PATHS.begin(), PATHS.end());
    EXPECT_EQ(all, ToVector(read));
}

TEST(JobListFile, ReadsListsWrittenByHand)
{
    const struct {
        const char* name;
        // A mark is a literal of its own where a path follows it, because the C of "C:\\" is a hex
        // digit and would be read into the escape \xBF.
        std::string bytes;
        std::vector<std::wstring> paths;
    } cases[] = {
        {"no mark, LF", "C:\\a.txt\nC:\\b.txt\n", {L"C:\\a.txt", L"C:\\b.txt"}},
        {"empty lines", "\xEF\xBB\xBF\r\n\r\nC:\\a.txt\r\n\r\n\nC:\\b.txt\r\n\r\n", {L"C:\\a.txt", L"C:\\b.txt"}},
        {"no last line end", "\xEF\xBB\xBF" "C:\\a.txt\r\nC:\\b.txt", {L"C:\\a.txt", L"C:\\b.txt"}},
        {"mark only", "\xEF\xBB\xBF", {}},
        {"empty file", "", {}},
        {"no mark, Korean", Utf8(L"C:\\한.txt\r\n"), {L"C:\\한.txt"}},
        {"lone CR", "C:\\a.txt\rC:\\b.txt\r", {L"C:\\a.txt", L"C:\\b.txt"}},
        {"CR, LF and CR LF mixed", "C:\\a.txt\rC:\\b.txt\nC:\\c.txt\r\n\r\rC:\\d.txt",
         {L"C:\\a.txt", L"C:\\b.txt", L"C:\\c.txt", L"C:\\d.txt"}},
        {"two lists joined", "\xEF\xBB\xBF" "C:\\a.txt\r\n\xEF\xBB\xBF" "C:\\b.txt\r\n", {L"C:\\a.txt", L"C:\\b.txt"}},
        {"marks alone on lines", "\xEF\xBB\xBF\r\n\xEF\xBB\xBF\xEF\xBB\xBF\nC:\\a.txt\r\xEF\xBB\xBF" "C:\\b.txt",
         {L"C:\\a.txt", L"C:\\b.txt"}},
    };
    // CR, LF and CR LF each end a line, and empty lines are dropped. So "\r\n\r\r" between two
    // paths adds nothing, and a mark is removed at the start of any line, even when two stand
    // together.
    for (const auto& c : cases) {
        CTempDir dir;
        WriteBytes(dir / "list.txt", c.bytes);
        CJobListFile list;
        CStringListW read;
        EXPECT_EQ(CJobListFile::OK, list.Read(Widen(dir / "list.txt").c_str(), read)) << c.name;
        EXPECT_EQ(c.paths, ToVector(read)) << c.name;
    }
}

// Relative lines are resolved against the folder of the list. The current directory is set to an
// unrelated folder, so a path resolved against that would show up as a wrong result.
TEST(JobListFile, APathThatIsNotFullIsTakenFromTheListsFolderNotTheCurrentOne)
{
    CTempDir dir, elsewhere;
    const std::wstring top = Widen(dir.Path());
    const std::wstring folder = top + L"\\列表 \U0001F600";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const wchar_t drive = top[0];
    // A drive letter that differs from the temporary folder's: Q, or R if the folder is itself on
    // Q. A line such as "Q:h.txt" then resolves to the root of that drive, while the same form on
    // the list's own drive resolves to the list's folder.
    const wchar_t other = towupper(drive) == L'Q' ? L'R' : L'Q';
    // The list lies in folder, one level below top. "..\\d.txt" therefore lands in top, and
    // "..\\..\\e.txt" in top's parent, which is top cut at its last backslash.
    const struct {
        std::wstring line;
        std::wstring path;
    } cases[] = {
        {L"a.txt", folder + L"\\a.txt"},
        {L"子目录\\한국어.txt", folder + L"\\子目录\\한국어.txt"},
        {L"子目录/b.txt", folder + L"\\子目录\\b.txt"},
        {L".\\c.txt", folder + L"\\c.txt"},
        {L"..\\d.txt", top + L"\\d.txt"},
        {L"..\\..\\e.txt", top.substr(0, top.rfind(L'\\')) + L"\\e.txt"},
        {L"\\f.txt", std::wstring(1, drive) + L":\\f.txt"},
        {std::wstring(1, drive) + L":g.txt", folder + L"\\g.txt"},
        {std::wstring(1, other) + L":h.txt", std::wstring(1, other) + L":\\h.txt"},
        // Full paths are kept as written.
        {L"C:\\x\\..\\y.txt", L"C:\\x\\..\\y.txt"},
        {L"\\\\server\\share\\z.txt", L"\\\\server\\share\\z.txt"},
    };
    std::string bytes = "\xEF\xBB\xBF";
    std::vector<std::wstring> expected;
    for (const auto& c : cases) {
        bytes += Utf8(c.line) + "\r\n";
        expected.push_back(c.path);
    }
    const std::wstring file = folder + L"\\list.mql";
    WriteBytes(file, bytes);

    // As a file dialog may leave it: somewhere else.
    wchar_t szCurrent[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, szCurrent);
    ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.Path().c_str()));
    CJobListFile list;
    CStringListW read;
    const CJobListFile::Result result = list.Read(file.c_str(), read);
    // The old directory is put back before the first check that can leave the test. Later tests
    // would otherwise start in elsewhere, which Windows does not let go while it is the current
    // directory.
    SetCurrentDirectoryW(szCurrent);
    ASSERT_EQ(CJobListFile::OK, result);
    const std::vector<std::wstring> got = ToVector(read);
    // The sizes must agree before the loop uses one index for expected, got and cases.
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(expected[i], got[i]) << "line \"" << Narrow(cases[i].line) << "\"";
}

TEST(JobListFile, AFileInAnotherEncodingOrMissingIsRefusedAndAddsNothing)
{
    CTempDir dir;
    // "说明.txt" in code page 936, and in UTF-16 with and without its mark.
    const std::string gbk = "C:\\\xCB\xB5\xC3\xF7.txt\r\n";
    // The length is given because the text is full of zero bytes and would otherwise end after the
    // C. Nine characters of two bytes make 18.
    const std::string utf16 = std::string("C\0:\0\\\0\xF4\x8B\x0E\x66.\0t\0x\0t\0", 18);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"936", gbk},
        {"936 after a mark", "\xEF\xBB\xBF" + gbk},
        {"UTF-16", "\xFF\xFE" + utf16},
        {"UTF-16 without a mark", utf16},
        {"a sequence cut short at the end", "C:\\a.txt\r\nC:\\\xE8\xAF"},
    };
    // Each of these breaks UTF-8 somewhere. In the 936 bytes CB B5 passes as a two-byte sequence,
    // but C3 F7 does not, because F7 is no continuation byte. FF cannot occur at all, and E8 AF
    // lacks its third byte.
    for (const auto& c : cases) {
        WriteBytes(dir / "list.mql", c.bytes);
        CJobListFile list;
        CStringListW read;
        read.AddTail(L"C:\\kept.txt");
        EXPECT_EQ(CJobListFile::NOT_UTF8, list.Read(Widen(dir / "list.mql").c_str(), read)) << c.name;
        // The last case has a good first line, and even that must not be added: the list changes
        // only if the whole file can be read.
        EXPECT_EQ(std::vector<std::wstring>{L"C:\\kept.txt"}, ToVector(read)) << c.name;
        EXPECT_EQ(c.bytes, ReadBytes(dir / "list.mql")) << c.name;
    }

    CJobListFile list;
    CStringListW read;
    const std::wstring missing = dir / std::wstring(L"없다.mql");
    EXPECT_EQ(CJobListFile::CANNOT_OPEN, list.Read(missing.c_str(), read));
    // GetError keeps the Windows error code of the failed open, so a caller can tell the reason.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), list.GetError());
    EXPECT_TRUE(read.IsEmpty());
}

TEST(JobListFile, AListThatCannotBeWrittenLeavesTheOldFileWhole)
{
    CTempDir dir;
    const std::string old = "\xEF\xBB\xBF" "C:\\old.txt\r\n";
    WriteBytes(dir / "kept.mql", old);
    // The read-only attribute makes Windows refuse to replace the file, although the folder itself
    // can be written to.
    SetFileAttributesA((dir / "kept.mql").c_str(), FILE_ATTRIBUTE_READONLY);
    CJobListFile list;
    EXPECT_EQ(CJobListFile::CANNOT_WRITE, list.Write(Widen(dir / "kept.mql").c_str(), ToList(PATHS)));
    EXPECT_NE(0u, list.GetError());
    EXPECT_EQ(old, ReadBytes(dir / "kept.mql"));
    // No half-written or temporary file may be left next to the old one. The next write, into a
    // folder that doesn't exist, must not create anything either.
    EXPECT_EQ(std::vector<std::string>{"kept.mql"}, ListDir(dir.Path()));

    EXPECT_EQ(CJobListFile::CANNOT_WRITE, list.Write(Widen(dir / "no folder\\a.mql").c_str(), ToList(PATHS)));
    EXPECT_EQ(std::vector<std::string>{"kept.mql"}, ListDir(dir.Path()));

    // A name with half of a surrogate pair, as Windows allows, has no UTF-8 spelling.
    const std::wstring broken = std::wstring(L"C:\\a") + wchar_t(0xD83D) + L".txt";
    std::vector<std::wstring> paths = PATHS;
    // Two good paths come before the broken one, yet new.mql must not appear. GetBadPath returns
    // the path unchanged, its lone surrogate included.
    paths.insert(paths.begin() + 2, broken);
    EXPECT_EQ(CJobListFile::BAD_PATH, list.Write(Widen(dir / "new.mql").c_str(), ToList(paths)));
    EXPECT_EQ(broken, list.GetBadPath().GetString());
    EXPECT_EQ(std::vector<std::string>{"kept.mql"}, ListDir(dir.Path()));
}

TEST(JobListFile, WritingOverAnOlderListReplacesItWhole)
{
    CTempDir dir;
    const std::wstring file = Widen(dir / "list.mql");
    // The old file holds 3 + 1000 * 31 = 31003 bytes and the new one 15, so any tail of the old
    // text left behind would show in the comparison.
    WriteBytes(file, "\xEF\xBB\xBF" + Repeat("C:\\a much longer old path.txt\r\n", 1000));
    CJobListFile list;
    ASSERT_EQ(CJobListFile::OK, list.Write(file.c_str(), ToList({L"C:\\new.txt"})));
    EXPECT_EQ("\xEF\xBB\xBF" "C:\\new.txt\r\n", ReadBytes(file));
    EXPECT_EQ(std::vector<std::string>{"list.mql"}, ListDir(dir.Path()));
}
