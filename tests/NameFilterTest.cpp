// Name masks, and folder walks that keep or pass over files and folders by them, on a real tree with
// names in Chinese, Korean and with an emoji.
#include "collect/FileUtil.h"
#include "collect/NameFilter.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <set>

namespace {
// Checks CNameFilter in two ways: first by asking it about single names, then by handing it to
// CFileUtil::EnumFiles for walks over a real folder tree. FilterOf parses a mask list that must be
// valid, and nearly every check starts from it. The walk checks share a fixture that builds the
// tree anew for each test and turns the walk's full paths into paths below the tree's top.
// Expected results are written out by hand, so a change to the tree's files means changing the
// file count and the expected sets too.
CNameFilter FilterOf(const std::wstring& masks)
{
    CNameFilter filter;
    CStringW strBad;
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // gives back a value. After a failure the caller still gets the filter.
    EXPECT_TRUE(filter.Parse(masks.c_str(), strBad)) << Narrow(masks);
    return filter;
}
}

TEST(NameFilter, MasksAgainstNames)
{
    struct Case {
        const wchar_t* masks;
        const wchar_t* name;
        bool bMatches;
    };
    // Matching ignores case and must cover the whole name. A trailing .* also accepts a name with
    // no dot, so readme.* takes README but not readme2, while *. takes only names without an
    // extension. For *ab against aab the star cannot settle on its first try: with nothing taken,
    // b meets the second a, so it has to take one a and try again.
    const Case cases[] = {
        {L"*.txt", L"a.txt", true},
        {L"*.txt", L"A.TXT", true},
        {L"*.TXT", L"说明.txt", true},
        {L"*.txt", L"a.txt.bak", false},
        {L"*.txt", L"atxt", false},
        {L"*.txt;*.csv", L"表.CSV", true},
        {L"*.txt;*.csv", L"表.xls", false},
        {L"说明?.md", L"说明1.md", true},
        {L"说明?.md", L"说明书.md", true},
        {L"说明?.md", L"说明.md", false},
        {L"说明?.md", L"说明12.md", false},
        // An emoji is two units of UTF-16 and one character.
        {L"?.txt", L"\U0001F600.txt", true},
        {L"??.txt", L"\U0001F600.txt", false},
        {L"\U0001F600*", L"\U0001F600 笔记.txt", true},
        {L"한국*.txt", L"한국어.txt", true},
        {L"한국*.txt", L"한글.txt", false},
        {L"ПРИВЕТ.TXT", L"привет.txt", true},
        {L"ÉTÉ.*", L"été.doc", true},
        {L"*", L"Makefile", true},
        {L"*.*", L"Makefile", true},
        {L"*.*", L".git", true},
        {L"readme.*", L"README", true},
        {L"readme.*", L"readme.md", true},
        {L"readme.*", L"readme2", false},
        {L"*.", L"Makefile", true},
        {L"*.", L"a.txt", false},
        {L"a*b*c", L"aXXbYYc", true},
        {L"a*b*c", L"aXXbYYcZ", false},
        {L"*ab", L"aab", true},
        {L"*a?c*", L"xxabcxx", true},
        {L" *.csv ; *.txt ", L"b.csv", true},
        {L";;*.csv;", L"b.csv", true},
        {L".git;node_modules", L"node_modules", true},
        {L".git;node_modules", L".github", false},
        // The full-width semicolon a Chinese input method types, with full-width spaces around.
        {L".git\uFF1Bnode_modules", L"node_modules", true},
        {L".git\uFF1Bnode_modules", L".git", true},
        {L"*.txt\uFF1B*.md", L"说明.MD", true},
        {L"\u3000*.csv\u3000\uFF1B\u3000*.txt\u3000;*.md", L"a.txt", true},
        {L"*.txt", L"a.tx", false},
        {L"a", L"A", true},
        {L"a", L"ab", false},
    };
    for (const Case& c : cases) {
        const CNameFilter filter = FilterOf(c.masks);
        EXPECT_EQ(c.bMatches, filter.Matches(c.name)) << "mask \"" << Narrow(c.masks) << "\" name \"" << Narrow(c.name)
                                                     << "\"";
    }
}

TEST(NameFilter, EmptyPiecesOnlyGiveAnEmptyFilter)
{
    // Both the plain and the full-width semicolon separate masks, and both kinds of space are
    // trimmed, so each of these lists parses without error to no masks at all.
    for (const wchar_t* masks : {L"", L";", L" ; ;  ", L"\u3000", L"\uFF1B", L" \uFF1B\u3000;\uFF1B "}) {
        const CNameFilter filter = FilterOf(masks);
        EXPECT_TRUE(filter.IsEmpty()) << Narrow(masks);
        // A filter without masks matches no name. A walk therefore cannot simply ask an empty
        // include filter, or it would give no files.
        EXPECT_FALSE(filter.Matches(L"a.txt")) << Narrow(masks);
    }
    EXPECT_FALSE(FilterOf(L"*.txt").IsEmpty());
}

TEST(NameFilter, AMaskWithASlashIsRefusedAndTheFilterKeepsWhatItHeld)
{
    const struct {
        const wchar_t* masks;
        const wchar_t* bad;
    } cases[] = {
        {L"*.txt;sub\\*.txt", L"sub\\*.txt"},
        {L"a/b", L"a/b"},
        {L"*.c; \\ ;*.h", L"\\"},
        {L"C:\\文件\\*.txt", L"C:\\文件\\*.txt"},
    };
    for (const auto& c : cases) {
        CNameFilter filter = FilterOf(L"*.md");
        CStringW strBad;
        EXPECT_FALSE(filter.Parse(c.masks, strBad)) << Narrow(c.masks);
        EXPECT_EQ(std::wstring(c.bad), strBad.GetString()) << Narrow(c.masks);
        EXPECT_TRUE(filter.Matches(L"a.md")) << Narrow(c.masks);
        // For the list "*.txt;sub\*.txt" this fails if Parse stores masks as it reads them, since
        // *.txt comes before the refused piece.
        EXPECT_FALSE(filter.Matches(L"a.txt")) << Narrow(c.masks);
    }
}

namespace {
// A folder as a user's project holds it: text, a program, a picture, version control, names in any
// language.
class FilterTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree's top is a named folder inside the temporary one, so that a mask can match the
        // top's own name.
        m_root = m_dir / std::wstring(L"项目");
        // Parents come before their children, as CreateDirectoryW makes only the last folder of a
        // path. The empty entry makes the top itself.
        for (const wchar_t* folder : {L"", L"\\.git", L"\\.git\\objects", L"\\子目录", L"\\子目录\\node_modules"})
            ASSERT_TRUE(CreateDirectoryW((m_root + folder).c_str(), nullptr)) << Narrow(folder);
        for (const wchar_t* file : FILES)
            WriteBytes(m_root + L"\\" + file, std::string("text of ") + Narrow(file) + "\r\n");
        // The length is given because the bytes hold zeros; without it the string would end at the
        // first one, after three bytes.
        WriteBytes(m_root + L"\\tool.exe", std::string("MZ\x90\0\3\0\0\0", 8));
        WriteBytes(m_root + L"\\图.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        WriteBytes(m_root + L"\\.git\\objects\\pack.idx", std::string("\xfftOc\0\0\0\2", 8));
    }

    // The files below the tree's top that a walk with these masks gives, as paths from there, in the
    // walk's order.
    std::vector<std::wstring> Walk(const std::wstring& include, const std::wstring& exclude)
    {
        CFileUtil util;
        CStringListW list;
        util.EnumFiles(m_root.c_str(), &list, TRUE, FilterOf(include), FilterOf(exclude));
        std::vector<std::wstring> out;
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const std::wstring path = list.GetNext(pos).GetString();
            EXPECT_EQ(0u, path.find(m_root + L"\\")) << Narrow(path);
            // The extra one skips the backslash after the top, leaving a path such as
            // 子目录\notes.TXT.
            out.push_back(path.substr(m_root.size() + 1));
        }
        return out;
    }

    static constexpr const wchar_t* FILES[] = {
        L"说明.txt",        L"说明1.md",           L"data.CSV",       L"한국어.txt",
        L"\U0001F600 笔记.txt", L".git\\config",   L".git\\HEAD.txt", L"子目录\\notes.TXT",
        L"子目录\\node_modules\\lib.js", L"子目录\\说明书.md",
    };

    CTempDir m_dir;
    std::wstring m_root;
};

std::string Describe(const std::vector<std::wstring>& paths)
{
    std::string s;
    for (const std::wstring& p : paths)
        s += "\"" + Narrow(p) + "\" ";
    return s;
}
}

TEST_F(FilterTree, TheDefaultsGiveEveryFileInTheWalksOwnOrder)
{
    CFileUtil util;
    CStringListW all;
    util.EnumFiles(m_root.c_str(), &all, TRUE);
    std::vector<std::wstring> expected;
    for (POSITION pos = all.GetHeadPosition(); pos;)
        expected.push_back(std::wstring(all.GetNext(pos).GetString()).substr(m_root.size() + 1));
    // Ten files from FILES and the three binary ones SetUp writes by themselves.
    EXPECT_EQ(13u, expected.size()) << Describe(expected);
    EXPECT_EQ(expected, Walk(L"*.*", L"")) << Describe(expected);
    // An empty include list leaves the walk unrestricted, although the same filter asked directly
    // matches nothing.
    EXPECT_EQ(expected, Walk(L"", L""));
}

TEST_F(FilterTree, IncludeAndExcludeByFileAndFolderName)
{
    // Include masks apply to files only: *.txt still gives .git\HEAD.txt, though .git does not
    // match. Exclude masks apply to folders as well and drop all below them: .git;node_modules
    // takes three files and one from the thirteen, leaving nine.
    const struct {
        const wchar_t* include;
        const wchar_t* exclude;
        std::set<std::wstring> files;
    } cases[] = {
        {L"*.txt", L"",
         {L"说明.txt", L"한국어.txt", L"\U0001F600 笔记.txt", L".git\\HEAD.txt", L"子目录\\notes.TXT"}},
        {L"*.txt;*.csv;说明?.md", L"",
         {L"说明.txt", L"说明1.md", L"data.CSV", L"한국어.txt", L"\U0001F600 笔记.txt", L".git\\HEAD.txt",
          L"子目录\\notes.TXT", L"子目录\\说明书.md"}},
        {L"*.*", L"*.exe;*.PNG;*.idx",
         {L"说明.txt", L"说明1.md", L"data.CSV", L"한국어.txt", L"\U0001F600 笔记.txt", L".git\\config",
          L".git\\HEAD.txt", L"子目录\\notes.TXT", L"子目录\\node_modules\\lib.js", L"子目录\\说明书.md"}},
        {L"*.*", L".git;node_modules",
         {L"说明.txt", L"说明1.md", L"data.CSV", L"한국어.txt", L"\U0001F600 笔记.txt", L"tool.exe", L"图.png",
          L"子目录\\notes.TXT", L"子目录\\说明书.md"}},
        {L"*.txt\uFF1B*.csv", L".git\uFF1Bnode_modules",
         {L"说明.txt", L"data.CSV", L"한국어.txt", L"\U0001F600 笔记.txt", L"子目录\\notes.TXT"}},
        {L"*.txt", L".GIT;子目录", {L"说明.txt", L"한국어.txt", L"\U0001F600 笔记.txt"}},
        {L"?*.txt", L"\U0001F600*;한*", {L"说明.txt", L".git\\HEAD.txt", L"子目录\\notes.TXT"}},
        // The folder walked is the user's choice; only what lies below it is passed over.
        {L"*.md", L"项目*", {L"说明1.md", L"子目录\\说明书.md"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::wstring> got = Walk(c.include, c.exclude);
        const std::set<std::wstring> gotSet(got.begin(), got.end());
        // The set compared next ignores order and would hide a file given twice, so the counts are
        // compared first.
        EXPECT_EQ(got.size(), gotSet.size()) << Describe(got);
        EXPECT_EQ(c.files, gotSet) << "include \"" << Narrow(c.include) << "\" exclude \"" << Narrow(c.exclude)
                                   << "\": " << Describe(got);
    }
}
