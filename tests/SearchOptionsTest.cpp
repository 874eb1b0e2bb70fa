// Match case, whole word and regular expressions through the real engine on real files in every encoding
// it reads, with Replace all and with the real confirmation dialog answered one occurrence at a time.
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace {

// The test below counts from GBK to UTF16BE and uses each value as an index into ENCODING_NAMES,
// so the values must stay without gaps and the names in the same order.
enum Encoding { GBK, UTF8, UTF8_MARK, UTF16LE, UTF16BE };
const char* const ENCODING_NAMES[] = {"936", "UTF-8", "UTF-8 with a mark", "UTF-16 LE", "UTF-16 BE"};

// The text as a file's bytes, written out by hand but for the code page's table.
std::string Bytes(const std::wstring& text, Encoding enc)
{
    std::string out;
    switch (enc) {
    case GBK: {
        // The first call has no buffer and only returns the size, the second fills it. The length
        // is passed explicitly, so no terminating zero is counted or written.
        const int n = WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<size_t>(n));
        WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
        return out;
    }
    // Only the mark differs: the bytes after it are those of plain UTF-8.
    case UTF8_MARK:
        out = "\xEF\xBB\xBF";
        // fall through
    case UTF8:
        for (size_t i = 0; i < text.size(); ++i) {
            unsigned cp = text[i];
            // A wchar_t holds 16 bits here, so a character beyond the BMP comes as two units and
            // must be joined before it is encoded. U+1F600 is D83D DE00: 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The ++i takes the second unit, which must not be encoded again on
            // its own.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size())
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
            out += Utf8Of(cp);
        }
        return out;
    case UTF16LE:
    case UTF16BE:
        // Both UTF-16 forms start with their byte-order mark, so an expected text built here holds
        // the mark too, and a replacement that dropped it would show.
        out = enc == UTF16LE ? "\xFF\xFE" : "\xFE\xFF";
        for (wchar_t c : text) {
            // Each unit is split by hand: U+4E2D becomes 2D 4E in little-endian order and 4E 2D in
            // big-endian order. Surrogate pairs need no joining here, as UTF-16 stores their two
            // units one after the other.
            const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
            out += enc == UTF16LE ? lo : hi;
            out += enc == UTF16LE ? hi : lo;
        }
        return out;
    }
    return out;
}

// What one ProcessFile call gave back, its return value and its three output arguments together,
// so that a test can check them after the engine's own CString is gone.
struct Outcome {
    bool result;
    int found, replaced;
    std::string remark;
};

Outcome Replace(CReplaceEngine& engine, const std::string& path, const std::wstring& find, const std::wstring& replace)
{
    Outcome o{false, 0, 0, ""};
    CString remark;
    // The strings Narrow returns are temporaries. They live until the end of this full expression,
    // so the pointers are valid for the whole call but not after it.
    o.result = engine.ProcessFile(path.c_str(), Narrow(find).c_str(), Narrow(replace).c_str(), o.found, o.replaced, remark);
    o.remark = remark.GetString();
    return o;
}

// One search on one text. count stands for the occurrences found, those replaced and, one by one,
// the questions asked, so a case in which these differ does not fit here.
struct Case {
    const char* name;
    CPatternMatcher::Options options;
    std::wstring find, replace, text, want;
    int count;
};

// The three switches are match case, whole word and regular expression, in that order. Every text
// must exist in code page 936, because each case is also written in it. A full-width digit counts
// as part of a word like a plain one, so "cat\xFF12" stays. "\n", "\r\n" and a lone "\r" each end
// one line, which gives four lines for "a\nb\r\nc\rd". "x*" matches the empty text before a,
// before b and at the end of "ab", hence 3.
const Case CASES[] = {
    {"case ignored", MatchOptions(false, false, false), L"Version", L"Release", L"version 1, VERSION 2, Version 3\r\n",
     L"Release 1, Release 2, Release 3\r\n", 3},
    {"full-width letters", MatchOptions(false, false, false), L"\xFF36\xFF25\xFF32", L"V", L"\xFF56\xFF45\xFF52 ver",
     L"V ver", 1},
    {"whole word", MatchOptions(true, true, false), L"cat", L"dog", L"cat category bobcat (cat)", L"dog category bobcat (dog)", 2},
    {"whole word, a digit after", MatchOptions(true, true, false), L"cat", L"dog", L"cat2 cat 2cat cat\xFF12 cat",
     L"cat2 dog 2cat cat\xFF12 dog", 2},
    {"case ignored, far into the file", MatchOptions(false, false, false), L"Version", L"Release",
     std::wstring(300, L'.') + L"version 1, VERSION 2, Version 3\r\n",
     std::wstring(300, L'.') + L"Release 1, Release 2, Release 3\r\n", 3},
    {"whole word, Chinese", MatchOptions(true, true, false), L"\x4E2D\x6587", L"\x6C49", L"\x4E2D\x6587\x5B57 \x4E2D\x6587",
     L"\x4E2D\x6587\x5B57 \x6C49", 1},
    {"groups", MatchOptions(true, false, true), L"(\\d{4})-(\\d\\d)-(\\d\\d)", L"$3/$2/$1", L"2024-12-15\n1999-01-02",
     L"15/12/2024\n02/01/1999", 2},
    {"all three", MatchOptions(false, true, true), L"v(\\d)", L"V$1", L"v1 V2 xv3", L"V1 V2 xv3", 2},
    {"line starts", MatchOptions(true, false, true), L"^", L"> ", L"a\nb\r\nc\rd", L"> a\n> b\r\n> c\r> d", 4},
    {"line ends", MatchOptions(true, false, true), L"$", L";", L"a\nb\r\nc\rd", L"a;\nb;\r\nc;\rd;", 4},
    {"an empty match", MatchOptions(true, false, true), L"x*", L"-", L"ab", L"-a-b-", 3},
    {"Chinese around a group", MatchOptions(true, false, true), L"\x4E2D(.)", L"[$1]", L"\x4E2D\x6587\x4E2Dz",
     L"[\x6587][z]", 2},
};
}

TEST(SearchOptions, ReplaceAllAndOneByOneInEveryEncoding)
{
    CTempDir dir;
    for (const Case& c : CASES) {
        for (int e = GBK; e <= UTF16BE; ++e) {
            const Encoding enc = static_cast<Encoding>(e);
            const std::string label = std::string(c.name) + ", " + ENCODING_NAMES[e];
            for (bool bOneByOne : {false, true}) {
                const std::string path = dir / "a.txt";
                // Written anew for each round, since the round before has replaced the occurrences
                // in the same file.
                WriteBytes(path, Bytes(c.text, enc));
                CReplaceEngine engine;
                engine.SetOptions(c.options);
                CDialogDriver driver;
                if (bOneByOne) {
                    // One answer is queued for each expected occurrence before the engine runs,
                    // because ProcessFile does not return until the questions are answered. Button
                    // 1021 replaces the occurrence shown.
                    for (int i = 0; i < c.count; ++i)
                        driver.Then(CDialogDriver::Click(1021));
                } else {
                    // With the decision made beforehand no question may come up, which the check
                    // of driver.Seen() below holds to zero.
                    engine.m_nDecision = DECISION_REPLACE_ALL;
                }
                const Outcome o = Replace(engine, path, c.find, c.replace);
                EXPECT_EQ(o.remark, "替换成功") << label;
                EXPECT_EQ(o.found, c.count) << label;
                EXPECT_EQ(o.replaced, c.count) << label;
                // The whole file is compared as bytes, so the mark, the line ends and the text
                // around the matches must come through unchanged as well.
                EXPECT_EQ(ReadBytes(path), Bytes(c.want, enc)) << label << (bOneByOne ? ", one by one" : ", Replace all");
                EXPECT_EQ(driver.Seen().size(), bOneByOne ? size_t(c.count) : 0u) << label;
            }
        }
    }
}

TEST(SearchOptions, TheQuestionShowsTheMatchAndItsExpandedReplacement)
{
    CTempDir dir;
    const std::string path = dir / "a.txt";
    const std::string longRun(100, 'x');
    WriteBytes(path, "on 2024-12-15 here\r\nA" + longRun + "B end");
    CReplaceEngine engine;
    engine.SetOptions(MatchOptions(true, false, true));
    CDialogDriver driver;
    // Button 1020 passes over the occurrence shown. Both matches are passed over, so the run ends
    // with nothing replaced and the remark checked last.
    driver.Then(CDialogDriver::Click(1020));
    driver.Then(CDialogDriver::Click(1020));
    CString remark;
    int nFound = 0, nReplaced = 0;
    // Only one side of the alternation takes part in a match, and the groups of the other side
    // expand to nothing. The date gives 15/12/2024 with an empty $4, while the run of x gives "//"
    // followed by its 100 letters.
    engine.ProcessFile(path.c_str(), "(\\d{4})-(\\d\\d)-(\\d\\d)|A(x+)B", "$3/$2/$1$4", nFound, nReplaced, remark);
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Seen()[0].findContext, "on 2024-12-15 here");
    EXPECT_EQ(driver.Seen()[0].replaceContext, "on 15/12/2024 here");
    // Longer than the box: its start, "…", its end.
    EXPECT_EQ(driver.Seen()[1].findContextWide, L"\nA" + std::wstring(19, L'x') + L"\x2026" + std::wstring(19, L'x') + L"B end");
    // Both shortened texts have 21 characters before the "…" and 24 after it. The replacement has
    // "//" where the match has A, and no B, so one x fewer fits in front and one more behind.
    EXPECT_EQ(driver.Seen()[1].replaceContextWide,
              L"\n//" + std::wstring(18, L'x') + L"\x2026" + std::wstring(20, L'x') + L" end");
    EXPECT_EQ(remark, "没有替换");
}

TEST(SearchOptions, RowsThatCannotBeDoneAreLeftAsTheyWereAndTheRunGoesOn)
{
    CTempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* find;
        const char* replace;
        const char* remark;
    } cases[] = {
        {"a pattern that runs away", "ok\n" + std::string(40, 'a') + "b\n", "(a+)+$|ok", "X", "表达式过于复杂"},
        {"a match too long", "<" + std::string(0x180000, 'a') + ">", "<a+>", "X", "匹配内容过长"},
        {"a replacement 936 cannot hold", "abc", "b", "\\x{1F600}", "编码不能表示替换文本"},
    };
    // In the first case "ok" matches before the pattern runs away: 40 letters a followed by b can
    // be split into groups in 2^39 ways, and none reaches a line's end. The failure thus comes
    // after an occurrence was found, and the file must still stay whole. The second match has
    // 0x180000 letters, 1.5 MiB. In the third the escape in the replacement stands for a character
    // that code page 936 lacks.
    for (const Case& c : cases) {
        const std::string path = dir / "a.txt", next = dir / "b.txt";
        WriteBytes(path, c.bytes);
        WriteBytes(next, "ok ok");
        CReplaceEngine engine;
        engine.SetOptions(MatchOptions(true, false, true));
        engine.m_nDecision = DECISION_REPLACE_ALL;
        CString remark;
        int nFound = 0, nReplaced = 0;
        EXPECT_FALSE(engine.ProcessFile(path.c_str(), c.find, c.replace, nFound, nReplaced, remark)) << c.name;
        EXPECT_EQ(std::string(remark.GetString()), c.remark) << c.name;
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.name;
        // The two files are the ones written above, so a third would be an output file that the
        // failed run did not remove.
        EXPECT_EQ(ListDir(dir.Path()).size(), 2u) << c.name << ": no new file left behind";
        // The next row.
        EXPECT_TRUE(engine.ProcessFile(next.c_str(), "o(k)", "X", nFound, nReplaced, remark)) << c.name;
        EXPECT_EQ(ReadBytes(next), "X X") << c.name;
    }
}

// A match may hold at most 1 MiB, but one that could grow longer and never ends is no match: the file's
// other occurrences are found and replaced. One that does end past 1 MiB leaves the file as it was.
TEST(SearchOptions, AMatchHeldOpenPastTheLimitThatNeverEndsIsNoMatch)
{
    // 0x130000 is 1,245,184 bytes, more than the 1,048,576 of the limit. It holds no c, so
    // "b[^c]*c" started at the b runs on through all of it.
    const std::string filler(0x130000, 'x');  // about 1.2 MB
    const struct Case {
        const char* name;
        std::string bytes;
        std::string remark;
        int found;  // -1: no count
        std::string want;
    } cases[] = {
        {"it never ends", "a a a b" + filler, "替换成功", 3, "X X X b" + filler},
        {"another occurrence after it", "a b" + filler + " a", "替换成功", 2, "X b" + filler + " X"},
        {"it ends past the limit", "a a a b" + filler + "c", "匹配内容过长", -1, "a a a b" + filler + "c"},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "a.txt";
        WriteBytes(path, c.bytes);
        CReplaceEngine engine;
        engine.SetOptions(MatchOptions(true, false, true));
        CString remark;
        int nFound = -1;
        // The search comes first, on the same file and engine, and must agree with the replacement
        // on which files fail. It must also leave the file alone, or the counts and bytes checked
        // afterwards would be wrong.
        EXPECT_EQ(engine.SearchFile(Widen(path).c_str(), "a|b[^c]*c", nFound, remark), c.found >= 0);
        EXPECT_EQ(std::string(remark.GetString()), c.found >= 0 ? "仅查找" : c.remark);
        if (c.found >= 0) {
            EXPECT_EQ(nFound, c.found);
        }
        engine.m_nDecision = DECISION_REPLACE_ALL;
        const Outcome o = Replace(engine, path, L"a|b[^c]*c", L"X");
        EXPECT_EQ(o.remark, c.remark);
        EXPECT_EQ(o.result, c.found >= 0);
        // Compared as a plain bool, so that a failure does not print two texts of more than a
        // megabyte.
        EXPECT_TRUE(ReadBytes(path) == c.want);
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << "no new file left behind";
    }
}

// A read window's end that cuts the character just behind a match: the match ends before that character,
// which the new file keeps whole.
TEST(SearchOptions, AfterAnEmptyMatchTheNextIsNotLookedForPastBytesThatAreNoCharacters)
{
    // A lone lead byte and the space after it are no character of the code page. After the empty match
    // before "#a1", the one before "#a2" comes next, not the one after those bytes.
    const struct {
        const char* name;
        const wchar_t* find;
        std::string text, want;
    } cases[] = {
        {"a lookahead", L"(?=#a)", "#a1 #a2 \xD6 #a3", "<>#a1 <>#a2 \xD6 <>#a3"},
        {"a line's start", L"^", "a1\nb2\xD6 \nc3", "<>a1\n<>b2\xD6 \n<>c3"},
    };
    CTempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir / "bytes.txt";
        WriteBytes(path, c.text);
        CReplaceEngine engine;
        engine.SetOptions(MatchOptions(true, false, true));
        engine.m_nDecision = DECISION_REPLACE_ALL;
        // The matches are empty, so the replacement is only inserted and no byte of the text may
        // go missing, the lone lead byte included.
        const Outcome o = Replace(engine, path, c.find, L"<>");
        EXPECT_EQ(o.found, 3) << c.name;
        EXPECT_EQ(ReadBytes(path), c.want) << c.name;
    }
}

TEST(SearchOptions, AMatchEndingWhereAReadWindowCutsTheCharacterBehindIt)
{
    const struct Case {
        const char* name;
        std::string mark, behind;  // the file's byte-order mark; a character, cut after its first byte
    } cases[] = {{"936", "", "\xD6\xD0"}, {"UTF-8", "\xEF\xBB\xBF", "\xE4\xB8\xAD"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string path = dir / "a.txt";
        const size_t nWindow = CReplaceEngine::READ_WINDOW_SIZE;
        std::string bytes = c.mark, want = c.mark;
        for (size_t k = 1; k <= 3; ++k) {
            // The dots are counted so that the 8 bytes of "#needle#" end just before offset k *
            // nWindow - 1. The first byte of the character behind then is the last before the
            // boundary, and its second byte lies beyond it. bytes.size() already holds the mark
            // and the earlier lines, so each line is measured from the file's start.
            const std::string line = std::string(k * nWindow - 1 - 8 - bytes.size(), '.');
            bytes += line + "#needle#" + c.behind + "\r\n";
            want += line + "<needle>" + c.behind + "\r\n";
        }
        WriteBytes(path, bytes);
        CReplaceEngine engine;
        engine.SetOptions(MatchOptions(true, false, true));
        engine.m_nDecision = DECISION_REPLACE_ALL;
        const Outcome o = Replace(engine, path, L"#(ne+dle)#", L"<$1>");
        EXPECT_TRUE(o.result) << o.remark;
        EXPECT_TRUE(ReadBytes(path) == want);
        EXPECT_EQ(o.replaced, 3);
    }
}

TEST(SearchOptions, AMatchAcrossAReadWindow)
{
    CTempDir dir;
    const std::string path = dir / "a.txt";
    const size_t nWindow = CReplaceEngine::READ_WINDOW_SIZE;
    std::string bytes;
    while (bytes.size() < 5 * nWindow)
        bytes += "line with text, \xD6\xD0\xCE\xC4 and more\r\n";
    // An occurrence across each of the first window boundaries, with whole lines around it.
    std::string want = bytes;
    for (size_t k = 1; k <= 3; ++k) {
        // The start of the line that reaches the boundary. Inserting there keeps the lines around
        // it whole.
        const size_t nLine = bytes.rfind('\n', k * nWindow - 4) + 1;
        // "#neeedle#" has 9 bytes and starts 4 before the boundary, which therefore falls between
        // "#nee" and "edle#". Going upwards in k matters: a later insertion lies further on and
        // does not move the occurrences already placed.
        bytes.insert(nLine, std::string(k * nWindow - 4 - nLine, '.') + "#neeedle#\r\n");
        // The replaced text is as long as the match, so bytes and want keep the same length and
        // nLine fits both.
        want.insert(nLine, std::string(k * nWindow - 4 - nLine, '.') + "<neeedle>\r\n");
    }
    WriteBytes(path, bytes);
    CReplaceEngine engine;
    engine.SetOptions(MatchOptions(true, false, true));
    engine.m_nDecision = DECISION_REPLACE_ALL;
    CString remark;
    int nFound = 0, nReplaced = 0;
    EXPECT_TRUE(engine.ProcessFile(path.c_str(), "#(ne+dle)#", "<$1>", nFound, nReplaced, remark));
    EXPECT_TRUE(ReadBytes(path) == want);
    EXPECT_EQ(nFound, 3);
    EXPECT_EQ(nReplaced, 3);
}

// With the options, typed texts of any character too: matched without case, as whole words, or as a
// pattern, in the files that can hold them; a 936 file has none of them, and cannot take them as a
// replacement.
TEST(SearchOptions, TheOptionsTakeTypedTextsOfAnyCharacter)
{
    const struct Case {
        const char* name;
        CPatternMatcher::Options options;
        std::wstring find, replace;
        Encoding enc;
        std::wstring before, after;  // after: empty where the file stays as it was
        // Finding nothing is a success with its own remark, as for the emoji in the 936 file.
        // Failure is for the Korean replacement: "B" does match the b there, but the new text
        // cannot be written.
        bool bResult;
        const char* remark;
    } cases[] = {
        {"match case off, Korean and Latin", MatchOptions(false, false, false), L"한국어 abc", L"\U0001F600", UTF8,
         L"한국어 ABC.", L"\U0001F600.", true, "替换成功"},
        {"whole word, Korean", MatchOptions(true, true, false), L"한국", L"X", UTF8_MARK, L"한국 한국어", L"X 한국어", true,
         "替换成功"},
        {"regex with groups and characters beyond the BMP", MatchOptions(true, false, true), L"(\U0001F600+)(\\d)",
         L"$2\U00020000$1", UTF16LE, L"a\U0001F600\U0001F6007b", L"a7\U00020000\U0001F600\U0001F600b", true, "替换成功"},
        {"regex, an emoji in a 936 file", MatchOptions(true, false, true), L"\U0001F600+", L"x", GBK, L"abc 汉字", L"",
         true, "没有替换"},
        {"match case off, a Korean replacement in a 936 file", MatchOptions(false, false, false), L"B", L"한", GBK,
         L"abc 汉字", L"", false, "编码不能表示替换文本"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string path = dir / "a.txt";
        const std::string before = Bytes(c.before, c.enc);
        WriteBytes(path, before);
        CReplaceEngine engine;
        engine.SetOptions(c.options);
        engine.m_nDecision = DECISION_REPLACE_ALL;
        CString remark;
        int nFound = 0, nReplaced = 0;
        // The wide texts go in as they are, without the Narrow that the Replace helper applies,
        // since the code page has no bytes for many of these characters.
        EXPECT_EQ(engine.ProcessFile(Widen(path).c_str(), c.find.c_str(), c.replace.c_str(), nFound, nReplaced, remark),
                  c.bResult);
        EXPECT_EQ(std::string(remark.GetString()), c.remark);
        // An empty after stands for the untouched file, so a case that expects an emptied file
        // cannot be written this way.
        EXPECT_EQ(ReadBytes(path), c.after.empty() ? before : Bytes(c.after, c.enc));
    }
}
