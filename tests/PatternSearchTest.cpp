// CPatternSearch over a file's bytes held in part, with unsearched stretches after zeros, as the engine
// reads a file.
#include "engine/PatternSearch.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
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
    uint64_t RunEnd(uint64_t nPos) override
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

TEST(PatternSearch, APatternThatRunsAwayEndsTheSearch)
{
    const std::string bytes = "ok\n" + std::string(40, 'a') + "b\n";
    std::vector<Occurrence> got;
    EXPECT_EQ(SearchAll(bytes, 0xFFF5, CTextEncoding::ANSI, L"(a+)+$|ok", L"", 7, got), CPatternSearch::TOO_COMPLEX);
    EXPECT_EQ(got.size(), 1u);
}
