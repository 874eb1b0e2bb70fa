// Replacement tables read from and written to real files: TAB-separated and CSV, with and without a
// mark, each refusal with the line it names and nothing loaded, repeated find texts, and tables written
// whole or not at all.
#include "collect/PairTableFile.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
using Table = CPairTableFile::Table;

// Converts test text to UTF-8 bytes, so that the cases can spell a file in wide literals and still
// compare it byte for byte.
std::string Utf8(const std::wstring& s)
{
    // WideCharToMultiByte treats a source length of 0 as an error, so empty text is answered
    // before the call.
    if (s.empty())
        return std::string();
    // Room for the worst case: one UTF-16 unit becomes at most three bytes, and a surrogate pair's
    // two units become four. 猫 gets 4 bytes here and uses 3.
    std::string out(s.size() * 4, '\0');
    // The source length is passed explicitly, so no terminating zero is converted or counted. The
    // return value is then the exact number of bytes, and the outer resize cuts the spare room
    // off.
    out.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0],
                                                       static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
}

// The UTF-8 byte order mark, kept as raw bytes so that a case can put it before the output of
// Utf8() or leave it out.
const std::string MARK = "\xEF\xBB\xBF";
// A table that a failed read must leave as it was.
const Table BEFORE = {{L"旧", L"表"}};
}

// Each case reads into a table that already holds BEFORE, so comparing with the expected pairs
// also shows that a successful read replaces the old content instead of adding to it.
TEST(PairTableFile, ReadsTablesWrittenByHand)
{
    const struct {
        const char* name;
        // The extension chooses the format: .csv in either case is parsed as CSV, .txt and .tsv as
        // TAB-separated.
        const wchar_t* file;
        std::string bytes;
        // The pairs in file order. A pair with a repeated find text stays in the table; it is
        // merely reported in repeats as well.
        Table table;
        std::vector<int> repeats;
    } cases[] = {
        {"a mark and CR LF", L"表.txt", MARK + Utf8(L"猫\t狗\r\n中华\t中國\r\n"), {{L"猫", L"狗"}, {L"中华", L"中國"}}, {}},
        {"no mark and LF", L"表.tsv", Utf8(L"猫\t狗\n中华\t中國\n"), {{L"猫", L"狗"}, {L"中华", L"中國"}}, {}},
        {"empty lines, and no line end at the end", L"表.txt", MARK + Utf8(L"\r\n\n猫\t狗\r\n\r\n\n中华\t中國"),
         {{L"猫", L"狗"}, {L"中华", L"中國"}}, {}},
        {"LF and CR LF mixed", L"表.txt", Utf8(L"a\tb\r\nc\td\ne\tf\r\n"), {{L"a", L"b"}, {L"c", L"d"}, {L"e", L"f"}}, {}},
        {"an empty replacement", L"表.txt", Utf8(L"删\t\r\n"), {{L"删", L""}}, {}},
        {"quotes and commas are text in a TAB-separated file", L"表.txt", Utf8(L"\"a,b\"\t\"c\"\r\n"),
         {{L"\"a,b\"", L"\"c\""}}, {}},
        {"characters of every plane", L"表.txt", Utf8(L"한국\t\xD83D\xDE00 \x0151\r\n"),
         {{L"한국", L"\xD83D\xDE00 \x0151"}}, {}},
        {"only a mark", L"表.txt", MARK, {}, {}},
        {"an empty file", L"表.csv", "", {}, {}},
        {"CSV: plain texts", L"表.csv", MARK + Utf8(L"猫,狗\r\n中华,中國\r\n"), {{L"猫", L"狗"}, {L"中华", L"中國"}}, {}},
        {"CSV: quoted commas, quotes, TABs and line ends", L"表.csv",
         Utf8(L"\"a,b\",\"say \"\"hi\"\"\"\n\"x\ty\",\"1\r\n2\n3\"\r\n\"\"\"\",q\r\n"),
         {{L"a,b", L"say \"hi\""}, {L"x\ty", L"1\r\n2\n3"}, {L"\"", L"q"}}, {}},
        {"CSV: empty and quoted empty replacements", L"表.CSV", Utf8(L"a,\r\n\"b\",\"\"\r\nc,\n"),
         {{L"a", L""}, {L"b", L""}, {L"c", L""}}, {}},
        {"repeated find texts: the lines of the later ones", L"表.txt",
         Utf8(L"猫\t狗\r\n\r\n狗\t猫\r\n猫\t鼠\r\n鼠\t猫\r\n狗\t狗\r\n"),
         {{L"猫", L"狗"}, {L"狗", L"猫"}, {L"猫", L"鼠"}, {L"鼠", L"猫"}, {L"狗", L"狗"}}, {4, 6}},
        {"CSV: a text over three lines moves the lines after it", L"表.csv",
         Utf8(L"a,\"1\r\n2\r\n3\"\r\nb,c\r\na,d\r\n"), {{L"a", L"1\r\n2\r\n3"}, {L"b", L"c"}, {L"a", L"d"}}, {5}},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        const std::wstring path = dir / std::wstring(c.file);
        WriteBytes(path, c.bytes);
        CPairTableFile file;
        Table table = BEFORE;
        // A failed read ends the test here, since the table and the repeats would mean nothing;
        // the line in the message tells where the parser stopped.
        ASSERT_EQ(CPairTableFile::OK, file.Read(path.c_str(), table)) << c.name << ": line " << file.GetLine();
        EXPECT_EQ(c.table, table) << c.name;
        EXPECT_EQ(c.repeats, file.GetRepeats()) << c.name;
    }
}

TEST(PairTableFile, RefusesABadFileNamingItsLineAndLoadsNothing)
{
    const struct {
        const char* name;
        const wchar_t* file;
        // Bytes holding a zero need std::string's explicit length, or the text would end at the
        // first zero. The UTF-16 case counts 8: two for the mark and two for each of a, TAB and b.
        std::string bytes;
        CPairTableFile::Result result;
        int line;
    } cases[] = {
        {"GBK text", L"表.txt", Utf8(L"a\tb\r\nc\td\r\n") + "\xD6\xD0\t\xCE\xC4\r\n", CPairTableFile::NOT_UTF8, 3},
        {"UTF-16 with its mark", L"表.txt", std::string("\xFF\xFE" "a\0\t\0b\0", 8), CPairTableFile::NOT_UTF8, 1},
        {"a zero byte", L"表.csv", std::string("a,b\nc,\0\n", 8), CPairTableFile::NOT_UTF8, 2},
        {"an overlong form", L"表.txt", "a\tb\n\n\xC0\xAF\tc\n", CPairTableFile::NOT_UTF8, 3},
        {"a surrogate written as UTF-8", L"表.txt", "a\t\xED\xA0\x80\n", CPairTableFile::NOT_UTF8, 1},
        {"a character cut short at the end", L"表.txt", "a\tb\n\xE4\xB8", CPairTableFile::NOT_UTF8, 2},
        {"a line without a TAB", L"表.txt", MARK + Utf8(L"猫\t狗\r\n\r\n猫 狗\r\n"), CPairTableFile::NO_TAB, 3},
        {"a CSV line read as TAB-separated", L"表.txt", Utf8(L"猫,狗\r\n"), CPairTableFile::NO_TAB, 1},
        {"two TABs", L"表.tsv", Utf8(L"a\tb\nc\td\te\n"), CPairTableFile::EXTRA_TEXT, 2},
        {"an empty find text", L"表.txt", Utf8(L"a\tb\n\tc\n"), CPairTableFile::EMPTY_FIND, 2},
        {"CSV: one text", L"表.csv", Utf8(L"a,b\n\nc\n"), CPairTableFile::NO_COMMA, 3},
        {"CSV: a TAB-separated line", L"表.csv", Utf8(L"a\tb\n"), CPairTableFile::NO_COMMA, 1},
        {"CSV: three texts", L"表.csv", Utf8(L"a,b,c\n"), CPairTableFile::EXTRA_TEXT, 1},
        {"CSV: a quote left open", L"表.csv", Utf8(L"a,b\r\nc,\"d\r\ne,f\r\ng,h\r\n"), CPairTableFile::OPEN_QUOTE, 2},
        {"CSV: a quote inside a text", L"表.csv", Utf8(L"a,b\nc\"d,e\n"), CPairTableFile::BAD_QUOTE, 2},
        {"CSV: text after a closing quote", L"表.csv", Utf8(L"\"a\"b,c\n"), CPairTableFile::BAD_QUOTE, 1},
        {"CSV: an empty find text", L"表.csv", Utf8(L"a,b\n,c\n"), CPairTableFile::EMPTY_FIND, 2},
        {"CSV: a quoted empty find text", L"表.csv", Utf8(L"a,\"b\nc\"\n\"\",d\n"), CPairTableFile::EMPTY_FIND, 3},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        const std::wstring path = dir / std::wstring(c.file);
        WriteBytes(path, c.bytes);
        CPairTableFile file;
        Table table = BEFORE;
        EXPECT_EQ(c.result, file.Read(path.c_str(), table)) << c.name;
        EXPECT_EQ(c.line, file.GetLine()) << c.name;
        // Some cases fail only after one or more good lines, so an unchanged table shows that
        // pairs read before the fault are not handed over.
        EXPECT_EQ(BEFORE, table) << c.name;
        const std::wstring message = CPairTableFile::Message(c.result, c.line);
        EXPECT_NE(std::wstring::npos, message.find(L"第 " + std::to_wstring(c.line) + L" 行")) << c.name;
    }

    CTempDir dir;
    CPairTableFile file;
    Table table = BEFORE;
    EXPECT_EQ(CPairTableFile::CANNOT_OPEN, file.Read((dir / std::wstring(L"没有.txt")).c_str(), table));
    // For a failure of the system rather than of the content, GetError() gives the Windows error
    // code.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), file.GetError());
    EXPECT_EQ(BEFORE, table);
}

TEST(PairTableFile, WritesUtf8WithAMarkAndCrLfAndReadsTheSameBack)
{
    // No TAB or line end in these texts, so the same table can go through both formats.
    const Table plain = {{L"猫", L"狗"}, {L"中华", L"中國"}, {L"删", L""}, {L"한국 \xD83D\xDE00", L"\"a,b\" \x0151"}};
    // These texts hold TABs and line ends, which a TAB-separated file has no way to carry, so this
    // table is written as CSV only.
    const Table tricky = {{L"a,b", L"say \"hi\""}, {L"x\ty", L"1\r\n2\n3\r"}, {L"\"", L","}, {L" 空 ", L""}};
    const struct {
        const wchar_t* file;
        Table table;
        // In CSV a text is quoted when it holds a comma, a quote, a TAB or a line end, and its own
        // quotes are doubled; spaces at the ends alone do not cause quoting. Line ends inside a
        // text keep their form, while each pair ends in CR LF.
        std::string bytes;
    } cases[] = {
        {L"表.txt", plain,
         MARK + Utf8(L"猫\t狗\r\n中华\t中國\r\n删\t\r\n한국 \xD83D\xDE00\t\"a,b\" \x0151\r\n")},
        {L"表.csv", plain,
         MARK + Utf8(L"猫,狗\r\n中华,中國\r\n删,\r\n한국 \xD83D\xDE00,\"\"\"a,b\"\" \x0151\"\r\n")},
        {L"表.csv", tricky,
         MARK + Utf8(L"\"a,b\",\"say \"\"hi\"\"\"\r\n\"x\ty\",\"1\r\n2\n3\r\"\r\n\"\"\"\",\",\"\r\n 空 ,\r\n")},
        {L"空.txt", {}, MARK},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        const std::wstring path = dir / std::wstring(c.file);
        CPairTableFile file;
        ASSERT_EQ(CPairTableFile::OK, file.Write(path.c_str(), c.table)) << Narrow(c.file);
        EXPECT_EQ(c.bytes, ReadBytes(path)) << Narrow(c.file);
        // The folder holds the target and nothing else, so no helper file outlives a successful
        // write.
        EXPECT_EQ(std::vector<std::string>{Narrow(c.file)}, ListDir(dir.Path()));
        Table table = BEFORE;
        ASSERT_EQ(CPairTableFile::OK, file.Read(path.c_str(), table)) << Narrow(c.file) << ": line " << file.GetLine();
        EXPECT_EQ(c.table, table) << Narrow(c.file);
    }
}

TEST(PairTableFile, WritesAWholeTableOrNothing)
{
    const struct {
        const char* name;
        const wchar_t* file;
        Table table;
        CPairTableFile::Result result;
        // Counted from 1 in the table, not in a file. After a refused Write, GetLine() returns
        // this position.
        int pair;
    } cases[] = {
        {"a TAB in a replacement, TAB-separated", L"表.txt", {{L"a", L"b"}, {L"c", L"d\te"}}, CPairTableFile::NOT_FOR_TSV, 2},
        {"a line end in a find text, TAB-separated", L"表.tsv", {{L"a\r\nb", L"c"}}, CPairTableFile::NOT_FOR_TSV, 1},
        {"a lone LF, TAB-separated", L"表.txt", {{L"a", L"b"}, {L"c", L"d"}, {L"e", L"\n"}}, CPairTableFile::NOT_FOR_TSV, 3},
        {"an empty find text", L"表.csv", {{L"a", L"b"}, {L"", L"c"}}, CPairTableFile::NO_FIND, 2},
        {"a lone surrogate", L"表.csv", {{L"a\xD800", L"b"}}, CPairTableFile::BAD_TEXT, 1},
        {"a lone surrogate in a replacement", L"表.txt", {{L"a", L"b"}, {L"a", L"\xDC00"}}, CPairTableFile::BAD_TEXT, 2},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        const std::wstring path = dir / std::wstring(c.file);
        const std::string old = MARK + Utf8(L"旧\t表\r\n");
        // An older table is already in place, so a refused write can be seen to leave its bytes
        // alone.
        WriteBytes(path, old);
        CPairTableFile file;
        EXPECT_EQ(c.result, file.Write(path.c_str(), c.table)) << c.name;
        EXPECT_EQ(c.pair, file.GetLine()) << c.name;
        EXPECT_EQ(old, ReadBytes(path)) << c.name;
        EXPECT_EQ(std::vector<std::string>{Narrow(c.file)}, ListDir(dir.Path())) << c.name;
        // The same Message() speaks of a pair (对) for results of writing and of a line (行) for
        // results of reading, chosen by the result code.
        EXPECT_NE(std::wstring::npos, CPairTableFile::Message(c.result, c.pair).find(L"第 " + std::to_wstring(c.pair) + L" 对"))
            << c.name;
    }

    // A read-only table stays as it was, and no new file is left beside it.
    CTempDir dir;
    const std::wstring path = dir / std::wstring(L"只读.txt");
    WriteBytes(path, "a\tb\r\n");
    // Without the attribute the write below would succeed and the refusal would go untested.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    CPairTableFile file;
    EXPECT_EQ(CPairTableFile::CANNOT_WRITE, file.Write(path.c_str(), {{L"c", L"d"}}));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), file.GetError());
    EXPECT_EQ("a\tb\r\n", ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"只读.txt"}, ListDir(dir.Path()));
    // Windows does not delete a read-only file, so the attribute must go before the temporary
    // folder can be emptied.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A folder that does not exist: nothing to put a new file in.
    EXPECT_EQ(CPairTableFile::CANNOT_WRITE, file.Write((dir / std::wstring(L"无\\表.txt")).c_str(), {{L"c", L"d"}}));
}

TEST(PairTableFile, TellsWhichLinesRepeatAnEarlierFindText)
{
    EXPECT_EQ(L"", CPairTableFile::RepeatsMessage({}));
    EXPECT_EQ(L"第 4 行的查找文本与前面的行重复，以前面的为准。", CPairTableFile::RepeatsMessage({4}));
    EXPECT_EQ(L"第 4、6 行的查找文本与前面的行重复，以前面的为准。", CPairTableFile::RepeatsMessage({4, 6}));
    // Twenty-five lines, 2 to 50: the message lists the first ten, up to 20, and then gives the
    // total instead of the rest.
    std::vector<int> many;
    for (int i = 1; i <= 25; ++i)
        many.push_back(2 * i);
    EXPECT_EQ(L"第 2、4、6、8、10、12、14、16、18、20 等 25 行的查找文本与前面的行重复，以前面的为准。",
              CPairTableFile::RepeatsMessage(many));
}

// A table of the size the program is made for, through a file and back; how fast is the bench's matter.
TEST(PairTableFile, AHundredThousandPairsGoThroughAFileWhole)
{
    Table table;
    for (int i = 0; i < 100000; ++i)
        table.push_back({L"词" + std::to_wstring(i), L"語" + std::to_wstring(i % 977)});
    table.push_back({L"词17", L"重复"});
    for (const wchar_t* name : {L"大.txt", L"大.csv"}) {
        CTempDir dir;
        const std::wstring path = dir / std::wstring(name);
        CPairTableFile file;
        ASSERT_EQ(CPairTableFile::OK, file.Write(path.c_str(), table));
        Table read;
        ASSERT_EQ(CPairTableFile::OK, file.Read(path.c_str(), read));
        // Compared with == inside EXPECT_TRUE, so a failure does not print the contents of two
        // huge tables.
        EXPECT_TRUE(table == read) << Narrow(name);
        EXPECT_EQ(std::vector<int>{100001}, file.GetRepeats()) << Narrow(name);
    }
}
