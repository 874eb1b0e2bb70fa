// CTextSearch against a plain byte-by-byte search, on texts made to hit its fast path, its hand-over to
// the linear scan, and the edges of both; and, told a double-byte code page's lead bytes, against a plain
// search that steps through the text by characters.
#include "engine/encoding/LeadBytes.h"
#include "engine/match/TextSearch.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {
size_t PlainFind(const std::string& text, size_t nFrom, size_t nEnd, const std::string& find)
{
    if (find.empty() || nFrom > nEnd || nEnd - nFrom < find.size())
        return nEnd;
    for (size_t i = nFrom; i + find.size() <= nEnd; ++i)
        if (memcmp(text.data() + i, find.data(), find.size()) == 0)
            return i;
    return nEnd;
}

// Walks the text the way the engine does: after each occurrence, on from `step` bytes behind its start
// (1 lists overlapping ones too; the find text's length gives the non-overlapping ones). Every answer must
// be the plain search's.
void ExpectSameWalk(const std::string& name, const std::string& text, const std::string& find, size_t nFrom,
                    size_t nEnd, size_t step)
{
    CTextSearch search(find.data(), find.size());
    size_t pos = nFrom;
    int nFound = 0;
    for (;;) {
        const size_t want = PlainFind(text, pos, nEnd, find);
        const size_t got = search.Find(text.data(), pos, nEnd);
        ASSERT_EQ(got, want) << name << ": step " << step << ", search from " << pos << " after " << nFound
                             << " occurrences";
        if (got == nEnd)
            break;
        ++nFound;
        pos = got + step;
    }
}

// Lead bytes from the given ranges of values.
CLeadBytes Leads(std::initializer_list<std::pair<int, int>> ranges)
{
    bool lead[256] = {};
    for (const auto& r : ranges)
        for (int b = r.first; b <= r.second; ++b)
            lead[b] = true;
    return CLeadBytes(lead);
}

// Where characters begin, stepping through the text from its first byte.
std::vector<bool> CharacterStarts(const std::string& text, const CLeadBytes& leads)
{
    std::vector<bool> starts(text.size() + 2, false);
    for (size_t c = 0; c < text.size(); c += leads.IsLead(static_cast<unsigned char>(text[c])) ? 2 : 1)
        starts[c] = true;
    return starts;
}

// The walk of ExpectSameWalk with lead bytes, where only an occurrence that begins a character counts.
// Each call is told where a character begins: at the text's first byte, or at the last one at or before
// where the call starts, as the engine knows it.
void ExpectSameWalkByCharacters(const std::string& name, const std::string& text, const std::string& find,
                                const CLeadBytes& leads, size_t nFrom, size_t nEnd, size_t step, bool bNearStart)
{
    const std::vector<bool> starts = CharacterStarts(text, leads);
    // The text as the engine holds it, behind bytes of the file that came before: lead bytes, an odd number
    // of them, that would turn every answer around were the search to look back at them.
    const std::string held = std::string(33, '\x81') + text;
    const char* p = held.data() + 33;
    CTextSearch search(find.data(), find.size(), &leads);
    size_t pos = nFrom;
    int nFound = 0;
    // Once nothing more is found, one more look, from halfway between where the last call began and the
    // end: the search has read on beyond it.
    for (bool bAgain = true;;) {
        size_t want = PlainFind(text, pos, nEnd, find);
        while (want != nEnd && !starts[want])
            want = PlainFind(text, want + 1, nEnd, find);
        size_t nStart = 0;
        if (bNearStart)
            for (nStart = pos < text.size() ? pos : text.size(); !starts[nStart]; --nStart) {
            }
        const size_t got = search.Find(p, pos, nEnd, nStart);
        ASSERT_EQ(got, want) << name << ": step " << step << ", search from " << pos << " after " << nFound
                             << " occurrences, a character known to begin at " << nStart;
        if (got == nEnd) {
            if (!bAgain || pos >= nEnd)
                break;
            bAgain = false;
            pos = pos + (nEnd - pos) / 2;
            continue;
        }
        ++nFound;
        pos = got + step;
    }
}

void ExpectSameWalksByCharacters(const std::string& name, const std::string& text, const std::string& find)
{
    // 936's lead bytes, one range of values; and two ranges as in 932, where 0xA0 to 0xDF are characters
    // of one byte, and the search tells lead bytes one by one.
    static const CLeadBytes s_oneRange = Leads({{0x81, 0xFE}}), s_twoRanges = Leads({{0x81, 0x9F}, {0xE0, 0xFC}});
    const std::pair<const char*, const CLeadBytes*> tables[] = {{"one range", &s_oneRange},
                                                                {"two ranges", &s_twoRanges}};
    const size_t steps[] = {1, 2, find.size() ? find.size() : 1, find.size() + 5};
    for (const auto& table : tables)
        for (size_t step : steps)
            for (bool bNearStart : {false, true}) {
                const std::string what = name + " (" + table.first + ")";
                ExpectSameWalkByCharacters(what, text, find, *table.second, 0, text.size(), step, bNearStart);
                if (text.size() > 10)
                    ExpectSameWalkByCharacters(what + " (inner range)", text, find, *table.second, 3, text.size() - 7,
                                               step, bNearStart);
            }
}

void ExpectSameWalks(const std::string& name, const std::string& text, const std::string& find)
{
    const size_t steps[] = {1, 2, 3, find.size() ? find.size() : 1, find.size() + 5};
    for (size_t step : steps) {
        ExpectSameWalk(name, text, find, 0, text.size(), step);
        if (text.size() > 10)
            ExpectSameWalk(name + " (inner range)", text, find, 3, text.size() - 7, step);
    }
}
}

TEST(TextSearch, AgreesWithAPlainSearch)
{
    const std::string zhong = "\xD6\xD0";  // one double-byte character of code page 936
    struct Case {
        const char* name;
        std::string text;
        std::string find;
    } cases[] = {
        {"empty text", "", "a"},
        {"empty find text", "abc", ""},
        {"find text longer than the text", "ab", "abc"},
        {"one byte, everywhere", std::string(100, 'a'), "a"},
        {"one byte, nowhere", std::string(100, 'a'), "b"},
        {"one byte at the very end", std::string(99, 'a') + "b", "b"},
        {"two equal letters in four", "aaaa", "aa"},
        {"two equal letters in three", "aaa", "aa"},
        {"first and last bytes match, middle does not", Repeat("axxb", 500) + "axyb", "axyb"},
        {"occurrence on every 32-byte block edge", Repeat(std::string(31, '.') + "ab", 100), "ab"},
        {"occurrence straddling a block edge", std::string(30, '.') + "abcd" + std::string(40, '.'), "abcd"},
        {"text exactly as long as the find text", "needle", "needle"},
        {"periodic find text, periodic text", Repeat("abab", 2000), "ababab"},
        {"many near misses: a..ab in a run of a", std::string(200000, 'a'), std::string(99, 'a') + "b"},
        {"near misses that end in an occurrence", std::string(100000, 'a') + "b", std::string(99, 'a') + "b"},
        {"middle differs: first and last match everywhere", std::string(100000, 'a'),
         std::string(50, 'a') + "b" + std::string(49, 'a')},
        {"middle differs, with occurrences", Repeat(std::string(300, 'a') + "b" + std::string(49, 'a'), 300),
         std::string(50, 'a') + "b" + std::string(49, 'a')},
        {"double-byte character, shifted by one byte", Repeat(zhong, 100000), "\xD0" + Repeat(zhong, 49) + "\xD6"},
        {"double-byte character, in step", Repeat(zhong, 100000), Repeat(zhong, 50)},
        {"bytes above 0x7F and zero bytes", Repeat(std::string("\x00\xFF\x80", 3) + "\x7F", 3000),
         std::string("\xFF\x80\x7F\x00", 4)},
        {"border that is most of the find text", Repeat("aabaabaab", 3000) + "aabaabaac", "aabaabaac"},
    };
    for (const Case& c : cases)
        ExpectSameWalks(c.name, c.text, c.find);
}

TEST(TextSearch, AgreesWithAPlainSearchOnSmallAlphabets)
{
    // Texts over two or three letters hold every kind of partial match; a fixed generator keeps it repeatable.
    unsigned int seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int n = 0; n < 400; ++n) {
        const int nLetters = 2 + n % 2;
        std::string find, text;
        const size_t nFind = 1 + next() % 12;
        for (size_t i = 0; i < nFind; ++i)
            find += static_cast<char>('a' + next() % nLetters);
        const size_t nText = next() % (n < 380 ? 300 : 20000);
        for (size_t i = 0; i < nText; ++i)
            text += static_cast<char>('a' + next() % nLetters);
        ExpectSameWalks("random case " + std::to_string(n) + " (find \"" + find + "\")", text, find);
    }
}

TEST(TextSearch, WithLeadBytesOnlyOccurrencesThatBeginACharacterCount)
{
    const std::string zhong = "\xD6\xD0", shifted = "\xD0" + Repeat(zhong, 49) + "\xD6";
    // Where characters begin, the first and last bytes of the shifted text come with a wrong byte between:
    // near misses enough for the fast path to hand over to the linear scan.
    const std::string nearMisses = Repeat(Repeat("\xD0\xD6", 49) + "\xD0\xD5", 60);
    struct Case {
        const char* name;
        std::string text;
        std::string find;
    } cases[] = {
        {"one character repeated, searched for its trail and lead bytes", Repeat(zhong, 5000), shifted},
        {"the same text, searched for its character", Repeat(zhong, 5000), Repeat(zhong, 3)},
        {"a lead byte takes the next lead byte for its trail: the rest is shifted",
         Repeat(zhong, 3000) + "\x81" + Repeat(zhong, 3000), shifted},
        {"the same, searched for the character", Repeat(zhong, 3000) + "\x81" + Repeat(zhong, 3000), zhong},
        {"near misses, then matches inside characters, then one that begins one",
         nearMisses + Repeat(zhong, 500) + "\x81" + Repeat(zhong, 100), shifted},
        // Blocks of 32 from the first byte: the first ends inside a character and holds matches inside
        // characters; the next two hold none; the fourth begins with an occurrence.
        {"an occurrence after blocks without any, the last with one inside a character",
         Repeat("\x81\xE0" "a", 10) + "a" + Repeat("\xB0", 64) + "a" + "\xE0" "a" + std::string(32, '.'), "\xE0" "a"},
        {"a run of 101 lead bytes: its last begins a character", Repeat("\xE0", 101) + "a", "\xE0" "a"},
        {"a run of 100 lead bytes: its last is a trail byte", Repeat("\xE0", 100) + "a", "\xE0" "a"},
        {"trail bytes that are letters", Repeat("\x81" "a", 1000) + "aa", "aa"},
        {"a lead byte at the very end", "a" + Repeat(zhong, 40) + "\xD6", "\xD6"},
        {"one byte", "\xD6", "\xD6"},
    };
    for (const Case& c : cases)
        ExpectSameWalksByCharacters(c.name, c.text, c.find);

    // Texts mostly of lead bytes, from a fixed generator: runs of every length, across every block edge.
    const char letters[] = {'\x81', '\xE0', '\xD0', 'a'};
    unsigned int seed = 4711;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int n = 0; n < 300; ++n) {
        std::string text;
        const size_t nText = next() % (n < 280 ? 300 : 5000);
        for (size_t i = 0; i < nText; ++i)
            text += letters[next() % 8 < 7 ? next() % 3 : 3];
        std::string find;
        const size_t nFind = 1 + next() % 12;
        if (text.size() > nFind && n % 2 == 0) {
            find = text.substr(next() % (text.size() - nFind), nFind);
        } else {
            for (size_t i = 0; i < nFind; ++i)
                find += letters[next() % 4];
        }
        ExpectSameWalksByCharacters("random case " + std::to_string(n), text, find);
    }
}

TEST(TextSearch, StartsOverOnAnotherTextOrEnd)
{
    const std::string a = "xxabxxabxx", b = "abxxxxxxab";
    CTextSearch search("ab", 2);
    EXPECT_EQ(search.Find(a.data(), 0, a.size()), 2u);
    EXPECT_EQ(search.Find(b.data(), 0, b.size()), 0u) << "another text";
    EXPECT_EQ(search.Find(b.data(), 1, 9), 9u) << "an end that cuts the last occurrence";
    EXPECT_EQ(search.Find(b.data(), 1, 10), 8u) << "the whole text again";
    EXPECT_EQ(search.Find(a.data(), 0, a.size()), 2u) << "back to the first text, from its start";
}

TEST(TextSearch, FindByteAgreesWithMemchr)
{
    std::string text(300, 'x');
    for (size_t at : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 200u, 299u}) {
        for (size_t n : {0u, 1u, 16u, 64u, 65u, 130u, 300u}) {
            std::string t = text;
            t[at] = '\0';
            const void* q = memchr(t.data(), 0, n);
            const size_t want = q ? static_cast<size_t>(static_cast<const char*>(q) - t.data()) : n;
            EXPECT_EQ(CTextSearch::FindByte(t.data(), n, '\0'), want) << "zero at " << at << ", length " << n;
            t[at] = '\xE5';
            q = memchr(t.data(), '\xE5', n);
            const size_t want2 = q ? static_cast<size_t>(static_cast<const char*>(q) - t.data()) : n;
            EXPECT_EQ(CTextSearch::FindByte(t.data(), n, '\xE5'), want2) << "0xE5 at " << at << ", length " << n;
        }
    }
}
