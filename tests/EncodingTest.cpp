// The file encodings on byte tables: which one a file's bytes choose, and each one's answers on where a
// character begins, what counts as a zero, how a context window is trimmed and how bytes are shown.
#include "engine/encoding/TextEncoding.h"
#include "engine/encoding/Utf8Check.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {
// Bytes written as hex pairs, spaces between them for reading.
std::string Hex(const char* psz)
{
    std::string out;
    // Setting bit 0x20 folds upper case onto lower, so 'E' and 'e' both give 14. Nothing checks
    // for other characters, so the literals must hold hex digits and spaces only.
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // The two digits of a byte must stand together and be complete, because p moves by two: a lone
    // last digit would carry p past the terminator.
    for (const char* p = psz; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // "E4" becomes 14 * 16 + 4 = 228. "00" gives a real zero byte, which is why the tables
        // keep std::string with its own length rather than C strings.
        out += static_cast<char>(digit(p[0]) * 16 + digit(p[1]));
        p += 2;
    }
    return out;
}

// Expected and actual bytes both go through here before they are compared, so a failed test prints
// readable bytes; the trailing space is on both sides and does no harm.
std::string HexOf(const std::string& s)
{
    std::string out;
    // Two digits, a space and the terminator fill the four bytes exactly.
    char buf[4];
    // The loop variable has to be unsigned: a negative char would widen to something like FFFFFFE4
    // and no longer fit the buffer.
    for (unsigned char c : s) {
        snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// Makes a fresh encoding object for one case. The second argument is the length of the mark
// belonging to the kind, the same 3, 2 and 0 that TheMarkChoosesTheEncoding expects from FromMark.
// A new object each time keeps one case from carrying state into the next.
std::unique_ptr<CTextEncoding> Piece(CTextEncoding::Kind kind)
{
    return CTextEncoding::Make(kind, kind == CTextEncoding::UTF8 ? 3 : kind == CTextEncoding::ANSI ? 0 : 2);
}

const char* KindName(CTextEncoding::Kind kind)
{
    switch (kind) {
    case CTextEncoding::UTF8: return "UTF-8";
    case CTextEncoding::UTF16LE: return "UTF-16 LE";
    case CTextEncoding::UTF16BE: return "UTF-16 BE";
    default: return "936";
    }
}

// Whether the check calls the bytes UTF-8 when they come in the pieces `cuts` makes of them.
bool CheckInPieces(const std::string& bytes, const std::vector<size_t>& cuts)
{
    // One checker takes all the pieces, so a sequence begun in one Feed can be completed by the
    // next.
    CUtf8Check check;
    size_t from = 0;
    // The cuts must rise and stay within the bytes, since cut - from is unsigned. Two equal cuts,
    // or a cut at 0, feed an empty piece, which must not change the answer.
    for (size_t cut : cuts) {
        check.Feed(bytes.data() + from, cut - from);
        from = cut;
    }
    // The rest behind the last cut, or the whole text when there are no cuts. A cut at the very
    // end leaves an empty piece here.
    check.Feed(bytes.data() + from, bytes.size() - from);
    // Asked only after the last piece: a sequence still waiting for its continuation bytes counts
    // as cut by the end of the file.
    return check.IsUtf8();
}
}

// Each row is checked whole, then cut at each place, then byte by byte, then between runs of
// ASCII. The expected answer holds for all of these, because ASCII before or after neither mends
// an ill-formed sequence nor supplies the high byte that the answer needs.
TEST(Utf8Check, StrictWholeFileUtf8WithAHighByte)
{
    struct Case {
        const char* name;
        std::string bytes;
        // True needs two things: well-formed bytes throughout and at least one byte of 0x80 or
        // above. Empty and pure ASCII texts are therefore false although nothing in them is
        // ill-formed.
        bool utf8;
    } cases[] = {
        {"empty", "", false},
        {"pure ASCII", "abc\r\n", false},
        {"中 in UTF-8", Hex("E4 B8 AD"), true},
        {"ASCII, zero bytes and 中", std::string("a\0b", 3) + Hex("E4 B8 AD"), true},
        {"two-byte lowest and highest", Hex("C2 80 DF BF"), true},
        {"overlong two-byte C0", Hex("C0 AF"), false},
        {"overlong two-byte C1", Hex("C1 BF"), false},
        {"overlong three-byte", Hex("E0 9F BF"), false},
        {"lowest three-byte", Hex("E0 A0 80"), true},
        {"encoded surrogate", Hex("ED A0 80"), false},
        {"last before the surrogates", Hex("ED 9F BF"), true},
        {"first after the surrogates", Hex("EE 80 80"), true},
        {"overlong four-byte", Hex("F0 8F BF BF"), false},
        {"lowest four-byte", Hex("F0 90 80 80"), true},
        {"U+10FFFF", Hex("F4 8F BF BF"), true},
        {"above U+10FFFF", Hex("F4 90 80 80"), false},
        {"F5 never begins a sequence", Hex("F5 80 80 80"), false},
        {"FF", Hex("61 FF"), false},
        {"a stray continuation byte", Hex("61 80 62"), false},
        {"a sequence cut by the end of the file", Hex("61 E4 B8"), false},
        {"a four-byte sequence cut by the end of the file", Hex("F0 9F 98"), false},
        {"a sequence cut by an ASCII byte", Hex("E4 B8 61"), false},
        {"936 中文", Hex("D6 D0 CE C4"), false},
        {"936 中 and ASCII behind it", Hex("D6 D0 61 62 63"), false},
        {"a mark is well-formed too", Hex("EF BB BF 61"), true},
        {"UTF-8 for a megabyte, then one 936 character", Repeat(Hex("E4 B8 AD 61"), 1 << 18) + Hex("D6 D0"), false},
        {"ASCII for a megabyte, then UTF-8", std::string(1 << 20, 'a') + Hex("E4 B8 AD"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckInPieces(c.bytes, {}), c.utf8) << c.name << ", in one piece";
        // Leaves the two megabyte rows at the single check above; trying every cut would read a
        // megabyte about a million times for each.
        if (c.bytes.size() > 64)
            continue;
        // Windows may cut a sequence anywhere: every cut, and every byte by itself.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut)
            EXPECT_EQ(CheckInPieces(c.bytes, {cut}), c.utf8) << c.name << ", cut at " << cut;
        // Cuts at 1, 2, up to size - 1 make pieces of one byte each. The empty text gets no cuts
        // and is fed as one empty piece.
        std::vector<size_t> every;
        for (size_t i = 1; i < c.bytes.size(); ++i)
            every.push_back(i);
        EXPECT_EQ(CheckInPieces(c.bytes, every), c.utf8) << c.name << ", byte by byte";
        // Sixteen bytes are checked at a time: the bytes at every place in such a block, and across two.
        for (size_t k = 0; k <= 18; ++k)
            EXPECT_EQ(CheckInPieces(std::string(k, 'x') + c.bytes + std::string(20, 'y'), {}), c.utf8)
                << c.name << ", behind " << k << " ASCII bytes";
    }
}

namespace {
// The plain way: decode each sequence to its code point and look at that.
bool PlainIsUtf8(const std::string& s)
{
    // Set by the first byte that is not ASCII, so that pure ASCII ends as false, as it does in
    // CUtf8Check.
    bool bHigh = false;
    for (size_t i = 0; i < s.size();) {
        // Without the cast a signed char above 0x7F would turn into a huge unsigned value, and the
        // masks and comparisons below would be working on that.
        const unsigned c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        bHigh = true;
        size_t len;
        // cp collects the code point; least is the smallest one that needs a sequence of this
        // length. A smaller result means an overlong form: C0 AF decodes to 0x2F, below the 0x80
        // of two bytes.
        unsigned cp, least;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, least = 0x10000;
        } else {
            // Reached by 80 to BF, continuation bytes with nothing before them, and by F8 to FF.
            // F5 to F7 pass the four-byte mask and fall to the range check instead: F5 80 80 80
            // gives 0x140000.
            return false;
        }
        // Comes before the continuation bytes are read, so s[i + k] below stays inside the string,
        // and a sequence cut by the end is refused.
        if (i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits. For E4 B8 AD, cp goes from 0x4 to 0x138 to
            // 0x4E2D, which is 中.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses overlong forms, values past the last code point and surrogates. F4 90 80 80
        // gives 0x110000 and ED A0 80 gives 0xD800; both have well-placed continuation bytes, so
        // only this check stops them.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return bHigh;
}
}

// Compares CUtf8Check, fed in random pieces, with PlainIsUtf8 on the whole text. The two reach
// their answers differently, so a slip at a range edge or a piece boundary shows as a
// disagreement.
TEST(Utf8Check, AgreesWithAPlainDecoderOnRandomBytes)
{
    // Characters from the edges of every range, now and then one byte that may break them.
    const unsigned points[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0x4E2D, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000,
                               0x1F600, 0x10FFFF};
    // Bytes on both sides of the limits that decide well-formedness, such as 8F and 90 behind F4,
    // or 9F and A0 behind ED, besides lead bytes that are never allowed.
    const unsigned char bytes[] = {0x00, 0x0A, 0x61, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                   0xE0, 0xE4, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    // A fixed seed makes every run produce the same texts, so the case number in a failure message
    // can be reached again.
    unsigned int seed = 4242;
    // A linear congruential generator; unsigned overflow wraps by definition. The result is taken
    // from the upper bits because the low bits of such a generator repeat after short periods. It
    // lies in 0 to 32767.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    int nUtf8 = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        const size_t nTokens = next() % 40;
        const unsigned nBreak = next() % 3;  // none, rare, often
        for (size_t t = 0; t < nTokens; ++t) {
            // With nBreak 0 no stray byte is added; with 1 about one token in 60 is one, with 2
            // about one in six. Of the other tokens two in three are runs of 1 to 20 letters,
            // which shift the characters between them to varying offsets in the sixteen-byte
            // blocks. The 13 is the number of entries in points and must change with it.
            if (nBreak && next() % (nBreak == 1 ? 60 : 6) == 0)
                s += static_cast<char>(bytes[next() % sizeof bytes]);
            else
                s += next() % 3 ? std::string(1 + next() % 20, 'a') : Utf8Of(points[next() % 13]);
        }
        // About one place in sixteen becomes a cut. Walking i upwards gives them in the rising
        // order CheckInPieces needs.
        std::vector<size_t> cuts;
        for (size_t i = 1; i < s.size(); ++i)
            if (next() % 16 == 0)
                cuts.push_back(i);
        const bool bPlain = PlainIsUtf8(s);
        nUtf8 += bPlain;
        // ASSERT rather than EXPECT: the first disagreement ends the test instead of being
        // followed by thousands more.
        ASSERT_EQ(CheckInPieces(s, cuts), bPlain) << "case " << n << ": " << HexOf(s);
    }
    // Only printed, not checked: it shows whether the mix still yields a fair number of both
    // answers after a change to the tables or the odds.
    printf("%d of 20000 random texts were UTF-8\n", nUtf8);
}

TEST(Utf8Check, SaysBrokenAtOnceAndStaysBroken)
{
    CUtf8Check check;
    // True from Feed means not broken so far, not that the text is UTF-8: these three letters
    // alone would leave IsUtf8 false.
    EXPECT_TRUE(check.Feed("abc", 3));
    EXPECT_FALSE(check.Feed("\xC0\xAF", 2));
    EXPECT_TRUE(check.IsBroken());
    // The broken state has to outlast good input, or a file with one ill-formed byte early on
    // could still end up taken for UTF-8.
    EXPECT_FALSE(check.Feed("\xE4\xB8\xAD", 3)) << "well-formed bytes after a broken one";
    EXPECT_FALSE(check.IsUtf8());
}

TEST(TextEncoding, TheMarkChoosesTheEncoding)
{
    struct Case {
        const char* name;
        std::string bytes;
        CTextEncoding::Kind kind;
        // The length of the mark in bytes, 0 when there is none.
        size_t mark;
    } cases[] = {
        {"UTF-8 mark", Hex("EF BB BF 61"), CTextEncoding::UTF8, 3},
        {"UTF-8 mark alone", Hex("EF BB BF"), CTextEncoding::UTF8, 3},
        {"UTF-16 LE mark", Hex("FF FE 61 00"), CTextEncoding::UTF16LE, 2},
        {"UTF-16 LE mark alone", Hex("FF FE"), CTextEncoding::UTF16LE, 2},
        {"UTF-16 BE mark", Hex("FE FF 00 61"), CTextEncoding::UTF16BE, 2},
        {"half a UTF-8 mark", Hex("EF BB 61"), CTextEncoding::ANSI, 0},
        {"half a UTF-16 mark", Hex("FF"), CTextEncoding::ANSI, 0},
        {"the mark's bytes later in the file", Hex("61 FF FE"), CTextEncoding::ANSI, 0},
        {"empty", "", CTextEncoding::ANSI, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value that no row expects, so FromMark has to write the length itself, the 0
        // for no mark included.
        size_t nMark = 99;
        EXPECT_EQ(CTextEncoding::FromMark(c.bytes.data(), c.bytes.size(), nMark), c.kind) << c.name;
        EXPECT_EQ(nMark, c.mark) << c.name;
    }
}

TEST(TextEncoding, ZeroRuleSlicesAndWhatCountsAsZero)
{
    using K = CTextEncoding;
    // The UTF-16 slice is one byte shorter to be even: with 65,525 bytes every slice would end in
    // the middle of a unit.
    EXPECT_EQ(Piece(K::ANSI)->SliceSize(), 65525u);
    EXPECT_EQ(Piece(K::UTF8)->SliceSize(), 65525u);
    EXPECT_EQ(Piece(K::UTF16LE)->SliceSize(), 65524u);
    EXPECT_EQ(Piece(K::UTF16BE)->SliceSize(), 65524u);
    struct Case {
        const char* name;
        K::Kind kind;
        std::string bytes;
        // Its parity tells where units lie in UTF-16. In the row at position 1 the first byte is
        // the second half of an earlier unit, so the first whole unit is at index 1, and that is
        // the answer.
        uint64_t pos;  // where the bytes lie in the file
        // Index of the first zero within the bytes, or their count when there is none. For 61 00
        // 00 61 00 00 the units are 61 00, 00 61 and 00 00, hence 4, although two zero bytes
        // already meet at index 1.
        size_t zero;
    } cases[] = {
        {"936: a zero byte", K::ANSI, Hex("61 62 00 63"), 0, 2},
        {"936: none", K::ANSI, Hex("61 62 63"), 0, 3},
        {"UTF-8: a zero byte", K::UTF8, Hex("E4 B8 AD 00 61"), 0, 3},
        {"UTF-16: a zero unit", K::UTF16LE, Hex("61 00 00 00 62 00"), 0, 2},
        {"UTF-16: zero bytes across two units are no zero", K::UTF16LE, Hex("61 00 00 61 00 62"), 0, 6},
        {"UTF-16: zero bytes across units, then a zero unit", K::UTF16LE, Hex("61 00 00 61 00 00"), 0, 4},
        {"UTF-16: a zero byte alone at the end", K::UTF16LE, Hex("61 00 00"), 0, 3},
        {"UTF-16: bytes lying at an odd position", K::UTF16LE, Hex("00 00 00 61 00"), 1, 1},
        {"UTF-16: zero unit beyond the first sixteen bytes", K::UTF16BE,
         Repeat(Hex("00 61"), 9) + Hex("61 00 00 00"), 0, 20},
        {"UTF-16: zero bytes across two units among sixteen", K::UTF16LE, Hex("61 00 00 61") + Repeat(Hex("61 62"), 8),
         0, 20},
        {"UTF-16: zero bytes straddling sixteen-byte blocks", K::UTF16LE,
         Repeat(Hex("61 61"), 7) + Hex("61 00 00 61") + Repeat(Hex("61 61"), 8), 0, 34},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Piece(c.kind)->FindZero(c.bytes.data(), c.bytes.size(), c.pos), c.zero) << c.name;
}

TEST(TextEncoding, WhereACharacterBegins)
{
    using K = CTextEncoding;
    struct Case {
        const char* name;
        K::Kind kind;
        std::string bytes;  // from the file's first byte
        std::vector<size_t> starts;  // positions asked, rising
        // One digit for each entry of starts. D6 D0 D6 D0 61 asked at 1 to 4 gives 0101, since
        // pairs are counted from the front: D0 could be a lead byte itself, so its value alone
        // does not decide.
        std::string expected;        // '1' where a character begins
    } cases[] = {
        {"936: trail byte equal to an ASCII letter", K::ANSI, Hex("81 61 61"), {1, 2}, "01"},
        {"936: run of lead bytes", K::ANSI, Hex("D6 D0 D6 D0 61"), {1, 2, 3, 4}, "0101"},
        {"936: after ASCII", K::ANSI, Hex("61 D6 D0 62"), {1, 2, 3}, "101"},
        {"UTF-8: continuation bytes", K::UTF8, Hex("E4 B8 AD 61"), {0, 1, 2, 3}, "1001"},
        {"UTF-8: an ill-formed byte is a start of its own", K::UTF8, Hex("C0 61 FF"), {0, 1, 2}, "111"},
        {"UTF-16: odd positions", K::UTF16LE, Hex("FF FE 61 00 62 00"), {2, 3, 4, 5}, "1010"},
        {"UTF-16: second half of a surrogate pair", K::UTF16LE, Hex("FF FE 3D D8 00 DE 61 00"), {2, 4, 6}, "101"},
        {"UTF-16 BE: second half of a surrogate pair", K::UTF16BE, Hex("FE FF D8 3D DE 00 00 61"), {2, 4, 6}, "101"},
        {"UTF-16: a lone low surrogate", K::UTF16LE, Hex("FF FE 61 00 00 DE"), {2, 4}, "11"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<K> piece = Piece(c.kind);
        std::string got;
        // IsStart takes a pointer to the byte, how many bytes can be read before it, and its
        // position in the file. The last two are equal here because the bytes begin at the file's
        // start.
        for (size_t pos : c.starts)
            got += piece->IsStart(c.bytes.data() + pos, pos, pos) ? '1' : '0';
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(TextEncoding, Cp936KeepsItsBearingsAsTheLoopLetsGoOfBytes)
{
    // A run of lead bytes longer than what the loop holds: where a character begins is known from the
    // place Keep was told, not from bytes that have gone.
    std::string bytes = "a" + Repeat(Hex("D6 D0"), 100) + "a";
    // One object serves the whole loop, since what it remembers from Keep is the very thing under
    // test.
    std::unique_ptr<CTextEncoding> piece = Piece(CTextEncoding::ANSI);
    // The odd step of 7 makes keep fall on lead and trail bytes in turn: 1, 8, 15 and so on.
    for (size_t keep = 1; keep < bytes.size(); keep += 7) {
        piece->Keep(bytes.data() + keep, keep, keep);
        // Only the bytes from keep on are held from here on.
        const std::string held = bytes.substr(keep);
        const size_t pos = keep + 10;  // beyond the next keep: its bearings come from above
        if (pos >= bytes.size())
            break;
        // After the one leading letter, characters begin at odd positions, the final letter at 201
        // included. With keep at 8 the held bytes start on a trail byte and 18 is asked: pairing
        // from the front of the held bytes would call it a start, but it is a trail byte, which
        // only the place given to Keep can tell.
        EXPECT_EQ(piece->IsStart(held.data() + (pos - keep), pos - keep, pos), pos % 2 == 1)
            << "asked at " << pos << " after keeping from " << keep;
    }
}

TEST(TextEncoding, ContextWindowsKeepWholeCharactersAndCutAtLineEnds)
{
    using K = CTextEncoding;
    struct Case {
        const char* name;
        K::Kind kind;
        std::string file;     // from the file's first byte
        // Offsets from the file's first byte, to exclusive. The bytes outside the window are there
        // for the encoding to look at, not to be shown.
        size_t from, to;      // the window
        // The two sides cut differently: a before-text begins at its last line feed and keeps it,
        // while an after-text stops in front of CR LF and lets a lone line feed stay.
        bool before;          // a before-text (ends at an occurrence) or an after-text (begins at one's end)
        std::string expected;
    } cases[] = {
        {"936 before: starts on a trail byte", K::ANSI, Hex("61 D6 D0 D6 D0 58"), 2, 5, true, Hex("D6 D0")},
        {"936 before: begins at its last line feed", K::ANSI, "ab\ncd\nef", 0, 8, true, "\nef"},
        {"936 before: CR LF inside", K::ANSI, "ab\r\ncd", 0, 6, true, "\ncd"},
        {"936 before: a line feed that is a trail byte is none", K::ANSI, Hex("61 81 0A 62"), 0, 4, true,
         Hex("61 81 0A 62")},
        {"936 after: ends on a lead byte", K::ANSI, Hex("58 61 D6 D0 D6"), 1, 5, false, Hex("61 D6 D0")},
        {"936 after: stops before CR LF", K::ANSI, "Xab\r\ncd", 1, 7, false, "ab"},
        {"936 after: a lone line feed stays", K::ANSI, "Xab\ncd", 1, 6, false, "ab\ncd"},
        {"UTF-8 before: starts inside a character", K::UTF8, Hex("E4 B8 AD E6 96 87 58"), 1, 6, true, Hex("E6 96 87")},
        {"UTF-8 before: starts inside an emoji", K::UTF8, Hex("F0 9F 98 80 61 58"), 2, 5, true, Hex("61")},
        {"UTF-8 before: line feed", K::UTF8, Hex("E4 B8 AD 0A E6 96 87 58"), 0, 7, true, Hex("0A E6 96 87")},
        {"UTF-8 after: ends inside a character", K::UTF8, Hex("58 61 E4 B8 AD E6 96"), 1, 7, false, Hex("61 E4 B8 AD")},
        {"UTF-8 after: ends inside an emoji", K::UTF8, Hex("58 61 F0 9F 98"), 1, 5, false, Hex("61")},
        {"UTF-8 after: ends after a whole emoji", K::UTF8, Hex("58 61 F0 9F 98 80"), 1, 6, false, Hex("61 F0 9F 98 80")},
        {"UTF-8 after: CR LF", K::UTF8, Hex("58 E4 B8 AD 0D 0A 61"), 1, 7, false, Hex("E4 B8 AD")},
        {"UTF-8 after: an ill-formed byte at the end stays", K::UTF8, Hex("58 61 FF"), 1, 3, false, Hex("61 FF")},
        {"UTF-16 before: starts on a second half", K::UTF16LE, Hex("FF FE 3D D8 00 DE 61 00 58 00"), 4, 8, true,
         Hex("61 00")},
        {"UTF-16 before: line feed as a character", K::UTF16LE, Hex("FF FE 61 00 0A 00 62 00 58 00"), 2, 8, true,
         Hex("0A 00 62 00")},
        {"UTF-16 before: a 0A byte that is half of 中 is no line feed", K::UTF16BE,
         Hex("FE FF 4E 0A 00 61 00 58"), 2, 6, true, Hex("4E 0A 00 61")},
        {"UTF-16 after: ends on a first half", K::UTF16LE, Hex("FF FE 58 00 61 00 3D D8 00 DE"), 4, 8, false,
         Hex("61 00")},
        {"UTF-16 after: odd last byte", K::UTF16LE, Hex("FF FE 58 00 61 00 62"), 4, 7, false, Hex("61 00")},
        {"UTF-16 after: CR LF as characters", K::UTF16LE, Hex("FF FE 58 00 61 00 0D 00 0A 00 62 00"), 4, 12, false,
         Hex("61 00")},
        {"UTF-16 BE after: 0D 0A bytes inside units are no CR LF", K::UTF16BE,
         Hex("FE FF 00 58 00 61 0D 00 0A 00 00 62"), 4, 12, false, Hex("00 61 0D 00 0A 00 00 62")},
    };
    for (const Case& c : cases) {
        std::unique_ptr<K> piece = Piece(c.kind);
        const char* p = c.file.data() + c.from;
        const size_t n = c.to - c.from;
        std::string got;
        if (c.before) {
            // TrimBefore answers how many bytes to drop from the front. For 61 D6 D0 D6 D0 58 with
            // the window 2 to 5, the first D0 is a trail byte, so 1 is dropped and D6 D0 is left.
            // It is also told how many bytes lie before the window, as that character's beginning
            // is outside it.
            const size_t nDrop = piece->TrimBefore(p, n, c.from, c.from);
            got = c.file.substr(c.from + nDrop, n - nDrop);
        } else {
            // TrimAfter answers how many bytes to keep, the opposite sense of TrimBefore. It gets
            // no count of bytes before the window, which starts right behind an occurrence.
            got = c.file.substr(c.from, piece->TrimAfter(p, n, c.from));
        }
        EXPECT_EQ(HexOf(got), HexOf(c.expected)) << c.name;
    }
}

TEST(TextEncoding, BytesAreShownAsTheCharactersTheyAre)
{
    using K = CTextEncoding;
    struct Case {
        const char* name;
        K::Kind kind;
        std::string bytes;
        // Characters beyond the Basic Multilingual Plane are written as two wide units. An
        // ill-formed byte is shown as U+FFFD; that literal is split before b, because b is a hex
        // digit and would be read as part of the escape.
        std::wstring shown;
    } cases[] = {
        {"936", K::ANSI, Hex("D6 D0 61"), L"中a"},
        {"UTF-8 Chinese", K::UTF8, Hex("E4 B8 AD 61"), L"中a"},
        {"UTF-8 emoji", K::UTF8, Hex("F0 9F 98 80"), L"\xD83D\xDE00"},
        {"UTF-8 Korean", K::UTF8, Hex("ED 95 9C"), L"\xD55C"},
        {"UTF-8 ill-formed byte", K::UTF8, Hex("61 FF 62"), L"a\xFFFD" L"b"},
        {"UTF-16 LE", K::UTF16LE, Hex("2D 4E 61 00 3D D8 00 DE"), L"中a\xD83D\xDE00"},
        {"UTF-16 BE", K::UTF16BE, Hex("4E 2D 00 61 D5 5C"), L"中a\xD55C"},
    };
    for (const Case& c : cases) {
        // Text already in the string must survive, as AppendShown adds to it; the bracket would be
        // missing if it assigned instead.
        std::wstring got = L"<";
        Piece(c.kind)->AppendShown(c.bytes.data(), c.bytes.size(), got);
        EXPECT_TRUE(got == L"<" + c.shown) << c.name;
    }
}

TEST(TextEncoding, TypedTextsInTheFilesEncoding)
{
    using K = CTextEncoding;
    // "-" marks a refusal and differs from "", which every encoding holds. U+0151 must be refused
    // by 936, not turned into a plain o. Half a surrogate pair has no well-formed UTF-8, but in
    // UTF-16 it is written as the unit it is. For U+1F600, 0xF600 remains after taking off
    // 0x10000, and its halves give D83D and DE00.
    const struct Case {
        const char* name;
        std::wstring typed;
        // Per kind: ANSI, UTF8, UTF16LE, UTF16BE; "-" where the encoding cannot hold the text.
        std::string expected[4];
    } cases[] = {
        {"Chinese", L"中文a", {Hex("D6 D0 CE C4 61"), Hex("E4 B8 AD E6 96 87 61"), Hex("2D 4E 87 65 61 00"),
                              Hex("4E 2D 65 87 00 61")}},
        {"empty", L"", {"", "", "", ""}},
        {"Korean", L"\uD55Ca", {"-", Hex("ED 95 9C 61"), Hex("5C D5 61 00"), Hex("D5 5C 00 61")}},
        {"emoji", L"\U0001F600", {"-", Hex("F0 9F 98 80"), Hex("3D D8 00 DE"), Hex("D8 3D DE 00")}},
        {"outside the BMP, a Chinese character", L"\U00020000", {"-", Hex("F0 A0 80 80"), Hex("40 D8 00 DC"),
                                                                  Hex("D8 40 DC 00")}},
        {"a Latin letter with a look-alike", L"\u0151", {"-", Hex("C5 91"), Hex("51 01"), Hex("01 51")}},
        {"half a surrogate pair", L"a\xD800", {"-", "-", Hex("61 00 00 D8"), Hex("00 61 D8 00")}},
    };
    // Must stay in the order of the expected columns, as k indexes both.
    const K::Kind kinds[] = {K::ANSI, K::UTF8, K::UTF16LE, K::UTF16BE};
    for (const Case& c : cases) {
        for (int k = 0; k < 4; ++k) {
            std::string out;
            const bool bHeld = K::Encode(kinds[k], c.typed, out);
            EXPECT_EQ(bHeld, c.expected[k] != "-") << c.name << ", " << KindName(kinds[k]);
            // After a refusal the test asks nothing about what is in out.
            if (bHeld) {
                EXPECT_EQ(HexOf(out), HexOf(c.expected[k])) << c.name << ", " << KindName(kinds[k]);
            }
        }
    }
}
