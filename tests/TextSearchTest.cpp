// CTextSearch against a plain byte-by-byte search, on texts made to hit its fast path, its hand-over to
// the linear scan, and the edges of both.
#include "engine/TextSearch.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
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
