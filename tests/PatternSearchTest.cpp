// CPatternSearch over a file's bytes held in part, with unsearched stretches after zeros, as the engine
// reads a file.
#include "engine/match/PatternSearch.h"
#include "engine/match/StartFilter.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {
// The bytes of a file, a few thousand at a time, where in each slice nothing from the slice's first zero
// on is searched.
class BytesSource : public CPatternSearch::Source {
public:
    BytesSource(const std::string& bytes, size_t nSlice) : m_bytes(bytes), m_searched(bytes.size(), true)
    {
        for (size_t k = 0; k < bytes.size(); k += nSlice) {
            const size_t nEnd = std::min(bytes.size(), k + nSlice);
            const size_t nZero = bytes.find('\0', k);
            for (size_t i = nZero; i < nEnd; ++i)
                m_searched[i] = false;
        }
    }
    const char* Bytes(uint64_t nPos, size_t& n) override
    {
        n = std::min<size_t>(7777, m_bytes.size() - static_cast<size_t>(nPos));
        m_nReach = std::max<uint64_t>(m_nReach, nPos + n);
        return m_bytes.data() + nPos;
    }
    const char* Held(uint64_t& nBase) override
    {
        nBase = 0;
        return m_bytes.data();
    }
    uint64_t RunEnd(uint64_t nPos, uint64_t) override
    {
        while (nPos < m_bytes.size() && m_searched[static_cast<size_t>(nPos)])
            ++nPos;
        return nPos;
    }
    uint64_t NextRun(uint64_t nPos) override
    {
        while (nPos < m_bytes.size() && !m_searched[static_cast<size_t>(nPos)])
            ++nPos;
        return nPos;
    }
    uint64_t Size() override { return m_bytes.size(); }
    // The whole file is held: nothing goes.
    void Pass(uint64_t) override {}

    uint64_t m_nReach = 0;  // how far the search has asked for bytes

private:
    const std::string& m_bytes;
    std::vector<bool> m_searched;
};

struct Occurrence {
    uint64_t nStart, nEnd;
    std::wstring replacement;
    bool operator==(const Occurrence& o) const
    {
        return nStart == o.nStart && nEnd == o.nEnd && replacement == o.replacement;
    }
};

std::ostream& operator<<(std::ostream& os, const Occurrence& o)
{
    return os << "[" << o.nStart << ", " << o.nEnd << ") -> " << Narrow(o.replacement);
}

CPatternSearch::Result SearchAll(const std::string& bytes, size_t nSlice, CTextEncoding::Kind kind, const wchar_t* find,
                                 const wchar_t* replace, size_t nPiece, std::vector<Occurrence>& out,
                                 uint64_t* pReach = nullptr)
{
    CPatternMatcher m;
    CPatternMatcher::Error e;
    CPatternMatcher::Options o;
    o.bRegex = true;
    EXPECT_TRUE(m.Compile(find, replace, o, e)) << Narrow(e.reason);
    BytesSource source(bytes, nSlice);
    CPatternSearch search(m, kind, 0, nPiece);
    out.clear();
    for (;;) {
        Occurrence occ;
        const CPatternSearch::Result r = search.Next(source, occ.nStart, occ.nEnd);
        if (pReach)
            *pReach = source.m_nReach;
        if (r != CPatternSearch::FOUND)
            return r;
        EXPECT_TRUE(search.Replacement(occ.replacement));
        out.push_back(occ);
    }
}

// Every occurrence of a compiled pattern in a file's bytes, slices of 4 KiB searched up to their first zero.
std::vector<Occurrence> Occurrences(const std::string& bytes, CTextEncoding::Kind kind, CPatternMatcher& m,
                                    size_t nPiece)
{
    BytesSource source(bytes, 4096);
    CPatternSearch search(m, kind, 0, nPiece);
    std::vector<Occurrence> out;
    Occurrence occ;
    while (search.Next(source, occ.nStart, occ.nEnd) == CPatternSearch::FOUND) {
        EXPECT_TRUE(search.Replacement(occ.replacement));
        out.push_back(occ);
    }
    return out;
}
}

// Where every match begins with one known ASCII character, the search decodes only around the bytes that
// can begin one. What it finds must be what a search that decodes every byte finds: a pattern made to
// begin with either of two characters, one of which never comes, is searched that way.
TEST(PatternSearch, PassingOverBytesNoMatchBeginsInFindsWhatDecodingEveryByteFinds)
{
    const struct Case {
        const char* name;
        CPatternMatcher::Options options;
        const wchar_t* find;
        const wchar_t* regex;  // the same search as a regular expression
    } cases[] = {
        {"a group", MatchOptions(true, false, true), L"#(ne+dle)#", L"#(ne+dle)#"},
        {"a character behind", MatchOptions(true, false, true), L"(?<=x)#y", L"(?<=x)#y"},
        {"two characters behind", MatchOptions(true, false, true), L"(?<=\x4E2D\x6587)#z", L"(?<=\x4E2D\x6587)#z"},
        {"whole word", MatchOptions(true, true, false), L"#ab", L"\\#ab"},
        {"match case off", MatchOptions(false, false, false), L"nEEdle", L"nEEdle"},
        {"match case off, a capital first", MatchOptions(false, false, false), L"Version", L"Version"},
        {"whole word, match case off, a capital first", MatchOptions(false, true, false), L"Version", L"Version"},
        {"match case off, a pattern", MatchOptions(false, false, true), L"x#Y", L"x#Y"},
        {"a line's end", MatchOptions(true, false, true), L"#(a)$", L"#(a)$"},
        {"a line end first", MatchOptions(true, false, true), L"\\r\\n?X#", L"\\r\\n?X#"},
        {"only a lookahead", MatchOptions(true, false, true), L"(?=#a)", L"(?=#a)"},
    };
    // Stretches with nothing to find, and the places where a pass over bytes could go wrong: a lone lead
    // byte that takes the '#' after it, a UTF-8 sequence cut short, letters and Chinese just behind, a
    // line end that the end of a piece may cut, Chinese far enough back to start decoding in, one byte out
    // of step with its characters.
    const char* const pieces936[] = {"plain words and more of them ", "\xD6\xD0\xCE\xC4 \xCE\xC4\xBC\xFE ",
                                     "#needle# ", "#neeedle#", "x#y ", "z#y ", "\xD6\xD0\xCE\xC4#z ", "\xCE\xC4#z ",
                                     "a#ab ", " #ab ", "#abc ", "\xD6#ab ", "#a\r\n", "#a\n", "#a\r", "#ab\r\n",
                                     "NeEdLe ", "X#y ", "\r\nX#y ", "\0", "\xD6", "version ", "VERSION ",
                                     "Version ", "vERSION ", "\xD6\xD0version ", "versions ",
                                     "\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4#z ",
                                     "\xB0\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4#z "};
    const char* const piecesUtf8[] = {"plain words and more of them ", "\xE4\xB8\xAD\xE6\x96\x87 ",
                                      "#needle# ", "#neeedle#", "x#y ", "z#y ", "\xE4\xB8\xAD\xE6\x96\x87#z ",
                                      "\xE6\x96\x87#z ", "a#ab ", " #ab ", "#abc ", "\xE4\xB8#ab ", "#a\r\n", "#a\n",
                                      "#a\r", "\xC3\xA9#ab ", "NeEdLe ", "X#y ", "\r\nX#y ", "\0", "version ",
                                      "VERSION ", "Version ", "vERSION ", "\xE4\xB8\xADversion ", "versions ",
                                      "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87#z "};
    const struct Text {
        CTextEncoding::Kind kind;
        const char* const* pieces;
        size_t nPieces;
    } texts[] = {{CTextEncoding::ANSI, pieces936, sizeof pieces936 / sizeof *pieces936},
                 {CTextEncoding::UTF8, piecesUtf8, sizeof piecesUtf8 / sizeof *piecesUtf8}};
    for (const Text& text : texts) {
        // Stretches with nothing to find between the others, a few of them longer than a piece, in the same
        // order each time.
        std::mt19937 rng(20261217);
        std::string bytes;
        while (bytes.size() < 300000) {
            const unsigned nPick = rng() % 100;
            if (nPick == 0)
                bytes += Repeat(text.pieces[0], 50 + rng() % 1000);
            else if (nPick < 30)
                bytes += Repeat(text.pieces[0], 1 + rng() % 20);
            else if (const char* piece = text.pieces[1 + nPick % (text.nPieces - 1)]; *piece)
                bytes += piece;
            else
                bytes += '\0';
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (text.kind == CTextEncoding::UTF8 ? " in UTF-8" : " in 936"));
            CPatternMatcher filtered, everyByte;
            CPatternMatcher::Error e;
            ASSERT_TRUE(filtered.Compile(c.find, L"<>", c.options, e)) << Narrow(e.reason);
            CPatternMatcher::Options regex = c.options;
            regex.bRegex = true;
            ASSERT_TRUE(everyByte.Compile(std::wstring(L"(?:") + c.regex + L"|\\x{FFFF}(*FAIL))", L"<>", regex, e))
                << Narrow(e.reason);
            EXPECT_TRUE(CStartFilter(filtered, text.kind).IsOn());
            EXPECT_FALSE(CStartFilter(everyByte, text.kind).IsOn());
            const std::vector<Occurrence> want = Occurrences(bytes, text.kind, everyByte, CPatternSearch::PIECE);
            EXPECT_GE(want.size(), 5u);
            for (size_t nPiece : {size_t(CPatternSearch::PIECE), size_t(1000), size_t(7)})
                EXPECT_EQ(Occurrences(bytes, text.kind, filtered, nPiece), want) << "pieces of " << nPiece;
        }
    }
}

TEST(PatternSearch, NoMatchTakesInUnsearchedBytes)
{
    // Slices of five bytes: "xab\0a" has "\0a" unsearched, so the "ab" across the slices is not found.
    const std::string bytes("xab\0ab\0\0\0\0ab", 13);
    std::vector<Occurrence> got;
    ASSERT_EQ(SearchAll(bytes, 5, CTextEncoding::ANSI, L"ab|b", L"<$0>", 1, got), CPatternSearch::DONE);
    const std::vector<Occurrence> want = {{1, 3, L"<ab>"}, {5, 6, L"<b>"}, {10, 12, L"<ab>"}};
    EXPECT_EQ(got, want);
}

TEST(PatternSearch, PiecesGiveTheAnswersOfTheWholeFile)
{
    std::string bytes;
    for (int i = 0; i < 4000; ++i) {
        bytes += i % 9 == 0 ? "\xE4\xB8\xAD\xE6\x96\x87 #neeedle# " : "line of text #needle#\r\n";
        // A character just behind a match, which the end of a piece may cut.
        if (i % 11 == 0)
            bytes += "#needle#\xE6\x96\x87";
        if (i % 700 == 0)
            bytes += std::string("\0\xE4\xB8", 3);
    }
    const wchar_t* finds[] = {L"#(ne+dle)#", L"^()", L"\\x{6587} #(n)", L"(?<=e)(#)$", L"(x*)"};
    for (const wchar_t* find : finds) {
        std::vector<Occurrence> whole, pieces;
        ASSERT_EQ(SearchAll(bytes, 0xFFF5, CTextEncoding::UTF8, find, L"<$1>", 1 << 30, whole), CPatternSearch::DONE);
        EXPECT_GT(whole.size(), 50u) << Narrow(find);
        for (size_t nPiece : {size_t(1), size_t(3), size_t(4096)}) {
            ASSERT_EQ(SearchAll(bytes, 0xFFF5, CTextEncoding::UTF8, find, L"<$1>", nPiece, pieces), CPatternSearch::DONE);
            EXPECT_EQ(pieces, whole) << Narrow(find) << ", pieces of " << nPiece;
        }
    }
}

TEST(PatternSearch, AMatchMayHoldAtMostOneMebibyte)
{
    for (size_t nA : {size_t(CPatternSearch::MAX_MATCH - 1), size_t(CPatternSearch::MAX_MATCH)}) {
        const std::string bytes = "x" + std::string(nA, 'a') + "b";
        std::vector<Occurrence> got;
        const CPatternSearch::Result r =
            SearchAll(bytes, bytes.size() + 1, CTextEncoding::ANSI, L"a+b", L"", CPatternSearch::PIECE, got);
        if (nA + 1 > CPatternSearch::MAX_MATCH) {
            EXPECT_EQ(r, CPatternSearch::TOO_LONG) << nA;
        } else {
            EXPECT_EQ(r, CPatternSearch::DONE) << nA;
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].nEnd - got[0].nStart, nA + 1);
        }
    }
    // A match that the end of what is read keeps open: the search does not read on to the end of the file
    // to know it is too long.
    const std::string bytes = "x" + std::string(3 * CPatternSearch::MAX_MATCH, 'a');
    std::vector<Occurrence> got;
    uint64_t nReach = 0;
    EXPECT_EQ(SearchAll(bytes, bytes.size() + 1, CTextEncoding::ANSI, L"(?s)a.+", L"", CPatternSearch::PIECE, got, &nReach),
              CPatternSearch::TOO_LONG);
    EXPECT_LE(nReach, CPatternSearch::MAX_MATCH + 2 * CPatternSearch::PIECE);
}

// A match may hold at most MAX_MATCH bytes, but one held open that long may still fail further on: that is
// no match where it began, and the search goes on from the next place. Only one that ends, or runs on to
// the end of what is read, is too long; one still open MAX_FOLLOW bytes from its start is taken as such.
TEST(PatternSearch, AMatchHeldOpenPastTheLimitThatNeverEndsIsNoMatch)
{
    const size_t nPast = CPatternSearch::MAX_MATCH + CPatternSearch::MAX_MATCH / 8;  // about 1.2 MB
    const std::string filler(nPast, 'x');
    const struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* find;
        CPatternSearch::Result result;
        std::vector<Occurrence> found;
    } cases[] = {
        {"no end after the last match", "a a a b" + filler, L"a|b[^c]*c", CPatternSearch::DONE,
         {{0, 1, L"<a>"}, {2, 3, L"<a>"}, {4, 5, L"<a>"}}},
        {"a match after the one that fails", "b" + filler + "a", L"a|b[^c]*c", CPatternSearch::DONE,
         {{nPast + 1, nPast + 2, L"<a>"}}},
        {"a shorter alternative where the longer fails", "b" + filler, L"b[^c]*c|b", CPatternSearch::DONE,
         {{0, 1, L"<b>"}}},
        {"it ends past the limit", "a a a b" + filler + "c", L"a|b[^c]*c", CPatternSearch::TOO_LONG,
         {{0, 1, L"<a>"}, {2, 3, L"<a>"}, {4, 5, L"<a>"}}},
        {"it runs on to the file's end", "a b" + filler, L"a|b[^c]*", CPatternSearch::TOO_LONG, {{0, 1, L"<a>"}}},
        {"still open where it is followed no further", "a b" + std::string(CPatternSearch::MAX_FOLLOW, 'x'),
         L"a|b[^c]*c", CPatternSearch::TOO_LONG, {{0, 1, L"<a>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t nPiece : {size_t(CPatternSearch::PIECE), size_t(1) << 30}) {
            std::vector<Occurrence> got;
            EXPECT_EQ(SearchAll(c.bytes, c.bytes.size() + 1, CTextEncoding::ANSI, c.find, L"<$0>", nPiece, got),
                      c.result)
                << "pieces of " << nPiece;
            EXPECT_EQ(got, c.found) << "pieces of " << nPiece;
        }
    }
}

TEST(PatternSearch, APatternThatRunsAwayEndsTheSearch)
{
    const std::string bytes = "ok\n" + std::string(40, 'a') + "b\n";
    std::vector<Occurrence> got;
    EXPECT_EQ(SearchAll(bytes, 0xFFF5, CTextEncoding::ANSI, L"(a+)+$|ok", L"", 7, got), CPatternSearch::TOO_COMPLEX);
    EXPECT_EQ(got.size(), 1u);
}
