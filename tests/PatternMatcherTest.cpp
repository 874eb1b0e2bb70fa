// CPatternMatcher over whole texts and over texts read in pieces, and CMatchText's decoding of file bytes.
#include "engine/match/MatchText.h"
#include "engine/match/PatternMatcher.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string Show(const std::wstring& w)
{
    std::string out;
    for (wchar_t c : w) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[16];
            wsprintfA(buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

// Every match replaced, as a global substitution goes: the text with the replacements in.
std::wstring ReplaceAll(CPatternMatcher& m, const std::wstring& text, int* pCount = nullptr)
{
    std::wstring out;
    size_t nFrom = 0, nCopied = 0;
    bool bAfterEmpty = false;
    int nCount = 0;
    for (;;) {
        size_t nStart = 0, nEnd = 0;
        // bAfterEmpty tells Find that the last match was empty and ended at nFrom, so the same
        // empty match is not given again and the loop moves on. With x* in "xxab" the matches are
        // [0,2), then empty ones at 2, 3 and 4, which gives "--a-b-".
        const CPatternMatcher::Result r = m.Find(text.data(), text.size(), nFrom, false, bAfterEmpty, nStart, nEnd);
        if (r != CPatternMatcher::FOUND) {
            EXPECT_EQ(r, CPatternMatcher::NONE);
            break;
        }
        std::wstring rep;
        // Substitute gets no positions: it works from the match the matcher has just found, so it
        // must come before the next Find.
        EXPECT_TRUE(m.Substitute(text.data(), text.size(), rep));
        // The text between the last match and this one goes over unchanged. After an empty match
        // this is what carries along the character the search stepped over.
        out.append(text, nCopied, nStart - nCopied);
        out += rep;
        nCopied = nFrom = nEnd;
        bAfterEmpty = nStart == nEnd;
        ++nCount;
    }
    out.append(text, nCopied, std::wstring::npos);
    if (pCount)
        *pCount = nCount;
    return out;
}
}

TEST(PatternMatcher, ReplacesAsUsersOfOtherToolsExpect)
{
    struct Case {
        const char* name;
        // The arguments of MatchOptions are, in order, match case, whole word and regular
        // expression.
        CPatternMatcher::Options options;
        std::wstring find, replace, text, want;
    } cases[] = {
        {"case ignored", MatchOptions(false, false, false), L"Version", L"Release", L"version VERSION Version vERSIOn x",
         L"Release Release Release Release x"},
        {"case kept", MatchOptions(true, false, true), L"Version", L"Release", L"version VERSION Version", L"version VERSION Release"},
        {"full-width letters fold among themselves", MatchOptions(false, false, false), L"\xFF36\xFF25\xFF32", L"#",
         L"\xFF56\xFF45\xFF52 ver \xFF36\xFF45\xFF52", L"# ver #"},
        {"ASCII find leaves full-width alone", MatchOptions(false, false, false), L"ver", L"#", L"\xFF56\xFF45\xFF52 VER", L"\xFF56\xFF45\xFF52 #"},
        {"whole word", MatchOptions(true, true, false), L"cat", L"dog", L"cat category bobcat cat_x cat. 1cat (cat)",
         L"dog category bobcat cat_x dog. 1cat (dog)"},
        {"whole word, Chinese letters are letters", MatchOptions(true, true, false), L"\x4E2D\x6587", L"X",
         L"\x4E2D\x6587\x5B57 \x4E2D\x6587\x3002", L"\x4E2D\x6587\x5B57 X\x3002"},
        {"whole word keeps punctuation literal", MatchOptions(true, true, false), L"a.b", L"X", L"a.b axb a.bc", L"X axb a.bc"},
        {"whole word and case ignored", MatchOptions(false, true, false), L"cat", L"dog", L"Cat CATS cAt", L"dog CATS dog"},
        {"whole word, a digit after", MatchOptions(true, true, false), L"cat", L"dog",
         L"cat2 cat\x0662 cat\xFF12 cat 2cat", L"cat2 cat\x0662 cat\xFF12 dog 2cat"},
        {"whole word regex, a digit after", MatchOptions(true, true, true), L"v\\d", L"X", L"v1 v12 v3", L"X v12 X"},
        {"whole word regex", MatchOptions(true, true, true), L"cat|category", L"X", L"category cat cats", L"X X cats"},
        {"all three", MatchOptions(false, true, true), L"v(\\d)", L"V$1", L"v1 V2 xv3 v4x", L"V1 V2 xv3 v4x"},
        {"groups in the replacement", MatchOptions(true, false, true), L"(\\d{4})-(\\d\\d)-(\\d\\d)", L"$3/$2/$1",
         L"on 2024-12-15 and 1999-01-02.", L"on 15/12/2024 and 02/01/1999."},
        {"named group, $$ and escapes", MatchOptions(true, false, true), L"(?<w>b+)", L"${w}$$\\t\\n", L"abba",
         L"abb$\t\na"},
        {"case escapes", MatchOptions(true, false, true), L"(\\w+) (\\w+)", L"\\U$1\\E \\u$2", L"hello world", L"HELLO World"},
        {"literal without the regex option", MatchOptions(false, false, false), L"a.*(b)", L"$1\\n", L"A.*(B) axxb",
         L"$1\\n axxb"},
        {"line starts after LF, CR LF and CR", MatchOptions(true, false, true), L"^", L"> ", L"a\nb\r\nc\rd\n",
         L"> a\n> b\r\n> c\r> d\n"},
        {"line ends before LF, CR LF and CR", MatchOptions(true, false, true), L"$", L";", L"a\nb\r\nc\rd", L"a;\nb;\r\nc;\rd;"},
        {"the dot stops at a line end", MatchOptions(true, false, true), L"a.b", L"X", L"a\nb a\rb a-b", L"a\nb a\rb X"},
        {"unless the pattern says (?s)", MatchOptions(true, false, true), L"(?s)a.b", L"X", L"a\nb a-b", L"X X"},
        {"empty matches, as PCRE2's global substitution", MatchOptions(true, false, true), L"x*", L"-", L"xxab", L"--a-b-"},
        {"an empty line", MatchOptions(true, false, true), L"^$", L"(empty)", L"a\r\n\r\nb", L"a\r\n(empty)\r\nb"},
        {"occurrences do not overlap", MatchOptions(false, false, false), L"aa", L"b", L"aaaaa", L"bba"},
        {"a character beyond the BMP is one", MatchOptions(true, false, true), L".x", L"[$0]", L"a\xD83D\xDE00x",
         L"a[\xD83D\xDE00x]"},
    };
    // Each case gets a fresh matcher, so nothing carries over from the one before. Searching on
    // from each match's end is what keeps matches apart: "aa" in "aaaaa" is found at 0 and 2, and
    // the fifth letter is copied, giving "bba".
    for (const Case& c : cases) {
        CPatternMatcher m;
        CPatternMatcher::Error e;
        ASSERT_TRUE(m.Compile(c.find, c.replace, c.options, e)) << c.name << ": " << Show(e.reason);
        EXPECT_EQ(Show(ReplaceAll(m, c.text)), Show(c.want)) << c.name;
    }
}

TEST(PatternMatcher, RefusesWhatDoesNotCompileWithWhere)
{
    struct Case {
        const char* name;
        std::wstring find, replace;
        bool bInReplacement;
        // Counted from the start of the text that bInReplacement names. It is the text's length
        // where something is left open, as 4 for "ab(c", and otherwise the place of the trouble:
        // in "$1$3" it is 2, the second dollar sign.
        size_t nOffset;
    } cases[] = {
        {"open group", L"ab(c", L"", false, 4},
        {"unmatched parenthesis", L"a)b", L"", false, 1},
        {"bad class", L"x[b-a]", L"", false, 4},
        {"missing group", L"(a)(b)", L"$1$3", true, 2},
        {"missing group in braces", L"(a)", L"x${2}", true, 1},
        {"missing name", L"(?<y>a)", L"${y}${z}", true, 4},
        {"bad escape", L"(a)", L"$1\\q", true, 3},
        {"unclosed brace", L"(a)", L"${1", true, 3},
    };
    for (const Case& c : cases) {
        CPatternMatcher m;
        CPatternMatcher::Error e;
        EXPECT_FALSE(m.Compile(c.find, c.replace, MatchOptions(true, false, true), e)) << c.name;
        EXPECT_EQ(e.bInReplacement, c.bInReplacement) << c.name;
        EXPECT_EQ(e.nOffset, c.nOffset) << c.name << ": " << Show(e.reason);
        EXPECT_FALSE(e.reason.empty()) << c.name;
    }
    // Without the regex option neither text means anything but itself.
    CPatternMatcher m;
    CPatternMatcher::Error e;
    EXPECT_TRUE(m.Compile(L"ab(c", L"$3\\q", MatchOptions(false, true, false), e));
    // Patterns whose end could hide the words' edges, and groups after start-of-pattern items.
    for (const wchar_t* find : {L"a\\Qb", L"(?x)a#b", L"(*UTF)(a)"}) {
        // An open \Q quotes all that follows it, and under (?x) a # begins a comment, so a
        // word-edge check merely appended to such a pattern would be lost. (*UTF) counts only at
        // the very start, so nothing may be put in front of it.
        EXPECT_TRUE(m.Compile(find, L"<$0>", MatchOptions(true, true, true), e)) << Show(find) << ": " << Show(e.reason);
    }
    // The matcher still holds the last pattern of the loop, (*UTF)(a) as a whole word. The "a" in
    // "ba" has a letter before it and stays.
    EXPECT_EQ(Show(ReplaceAll(m, L"ba a")), Show(L"ba <a>"));
    // (*UTF) opens with a parenthesis but is no group. The pattern has one group, so $2 must be
    // refused.
    EXPECT_FALSE(m.Compile(L"(*UTF)(a)", L"$2", MatchOptions(true, false, true), e));
}

TEST(PatternMatcher, UsesTheJit)
{
    CPatternMatcher m;
    CPatternMatcher::Error e;
    ASSERT_TRUE(m.Compile(L"a+b", L"", MatchOptions(true, false, true), e));
    // A pattern run without the JIT would give the same matches, so the other cases could not show
    // its absence.
    EXPECT_TRUE(m.UsesJit());
}

TEST(PatternMatcher, APatternThatRunsAwayStopsAtItsLimits)
{
    const std::wstring text = std::wstring(40, L'a') + L"b";
    CPatternMatcher m;
    CPatternMatcher::Error e;
    // The 40 letters can be shared out among the turns of the outer group in 2^39 ways, and $
    // fails before the "b" after each of them.
    ASSERT_TRUE(m.Compile(L"(a+)+$", L"", MatchOptions(true, false, true), e));
    size_t nStart = 0, nEnd = 0;
    // The answer must differ from NONE: giving up does not mean that the text holds no match.
    EXPECT_EQ(m.Find(text.data(), text.size(), 0, false, false, nStart, nEnd), CPatternMatcher::TOO_COMPLEX);
    // Deep backtracking over a long match: the JIT's own stack runs out; nothing grows the thread's stack.
    const std::wstring longText = std::wstring(2000000, L'a') + L"c";
    // The whole text would match, but each of the two million turns of the group leaves a place to
    // come back to. The same matcher is compiled again, which replaces its earlier pattern.
    ASSERT_TRUE(m.Compile(L"(?:a|b)*c", L"", MatchOptions(true, false, true), e));
    EXPECT_EQ(m.Find(longText.data(), longText.size(), 0, false, false, nStart, nEnd), CPatternMatcher::TOO_COMPLEX);
}

// A text read in pieces: matches the end cuts wait for the next piece, and the answers are those of the
// whole text.
TEST(PatternMatcher, MatchesAcrossPiecesAsInTheWholeText)
{
    // The stretches end in CR LF, CR or LF, so each kind of line end gets cut somewhere. The bytes
    // above 0x7F are two Chinese characters of two bytes each in code page 936.
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += i % 7 == 0 ? "\xD6\xD0\xCE\xC4 cat\r\n" : i % 5 == 0 ? "#needle# caT\r" : "category aaab\n";
    struct Case {
        const char* find;
        CPatternMatcher::Options options;
    } cases[] = {
        {"cat", MatchOptions(false, true, false)},
        {"#(ne+dle)#", MatchOptions(true, false, true)},
        {"^", MatchOptions(true, false, true)},
        {"a+b$", MatchOptions(true, false, true)},
        {"(?<=\\x{6587} )c", MatchOptions(true, false, true)},
    };
    for (const Case& c : cases) {
        CPatternMatcher m;
        CPatternMatcher::Error e;
        ASSERT_TRUE(m.Compile(Widen(c.find), L"", c.options, e)) << c.find;
        // The whole text at once.
        CMatchText whole(CTextEncoding::ANSI, 0);
        whole.Append(bytes.data(), bytes.size());
        whole.Finish();
        // Matches are kept as byte positions in the file. Indexes into the decoded text could not
        // be compared, since they shift whenever the front of a text is dropped.
        std::vector<std::pair<uint64_t, uint64_t>> want, got;
        {
            size_t nFrom = 0, nStart = 0, nEnd = 0;
            bool bEmpty = false;
            while (m.Find(whole.Units(), whole.Size(), nFrom, false, bEmpty, nStart, nEnd) == CPatternMatcher::FOUND) {
                want.push_back({whole.PosOf(nStart), whole.PosOf(nEnd)});
                nFrom = nEnd;
                bEmpty = nStart == nEnd;
            }
        }
        // Pieces of one byte cut every two-byte character and every CR LF; pieces of 1000 hold
        // many lines and several matches.
        for (size_t nPieceSize : {size_t(1), size_t(1000)}) {
        // In pieces, which cut characters, keeping only what a search may still need.
        got.clear();
        CMatchText text(CTextEncoding::ANSI, 0);
        // nFrom is an index into the units now held, nRead counts the bytes handed over so far,
        // and nMost is the largest number of units held at once.
        size_t nFrom = 0, nRead = 0, nMost = 0;
        bool bEmpty = false;
        for (;;) {
            // Taken before this turn reads anything, so once the last piece is in, one more turn
            // runs with bMore false. That turn settles the matches which the end of the text had
            // kept open. The first turn searches a text that is still empty.
            const bool bMore = nRead < bytes.size();
            size_t nStart = 0, nEnd = 0;
            const CPatternMatcher::Result r = m.Find(text.Units(), text.Size(), nFrom, bMore, bEmpty, nStart, nEnd);
            ASSERT_NE(r, CPatternMatcher::TOO_COMPLEX) << c.find;
            if (r == CPatternMatcher::FOUND) {
                got.push_back({text.PosOf(nStart), text.PosOf(nEnd)});
                nFrom = nEnd;
                bEmpty = nStart == nEnd;
                // The held text is searched until it gives no more matches; only then is the next
                // piece read.
                continue;
            }
            if (!bMore)
                break;
            // Nothing begins before nStart: the search goes on from there when more text is in.
            if (nStart > nFrom) {
                nFrom = nStart;
                // The empty match lay at the old nFrom, so the flag no longer applies. Where nFrom
                // stays put the flag must stay too, or that match would be reported twice.
                bEmpty = false;
            }
            // Units before nFrom are still needed to judge what stands behind a match. With a
            // LookBehind() of 3 and nFrom at 10, 7 units go and nFrom becomes 3.
            const size_t nDrop = nFrom > m.LookBehind() ? nFrom - m.LookBehind() : 0;
            text.DropFront(nDrop);
            nFrom -= nDrop;
            const size_t nPiece = std::min<size_t>(nPieceSize, bytes.size() - nRead);
            text.Append(bytes.data() + nRead, nPiece);
            nRead += nPiece;
            // Called once, straight after the last byte and before the search that treats the end
            // as final.
            if (nRead == bytes.size())
                text.Finish();
            nMost = std::max(nMost, text.Size());
        }
        EXPECT_EQ(got, want) << c.find << ", pieces of " << nPieceSize;
        // The bytes come to nearly 40,000, so a text that never dropped its front would go far
        // past this bound. The 200 leave room for the look-behind and a match still open.
        EXPECT_LT(nMost, nPieceSize + 200) << c.find << ", pieces of " << nPieceSize;
        }
        // Guards against two lists that agree because both are nearly empty. The rarest find, the
        // one with the lookbehind, matches once for each multiple of 7 below 3000, which is 429
        // times.
        EXPECT_GT(want.size(), 400u) << c.find;
    }
}

TEST(MatchText, BytesThatDoNotDecodeAreNeverMatched)
{
    struct Case {
        const char* name;
        CTextEncoding::Kind kind;
        std::string bytes;
        const wchar_t* find;
        std::vector<uint64_t> starts;  // byte positions of the matches of find, a regular expression
    } cases[] = {
        {"936: a match begins where a character does", CTextEncoding::ANSI, "\xB0\xA1\xA1\xB0", L"\x3000|\x2014", {}},
        {"936: a lead byte without its trail", CTextEncoding::ANSI, "a\x81\x7F" "b", L"a.|b", {3}},
        {"936: a lead byte takes a line feed", CTextEncoding::ANSI, "\x81\nx", L"\\n|x", {2}},
        {"936: a lead byte at the end", CTextEncoding::ANSI, "ab\x81", L".", {0, 1}},
        {"936: two characters", CTextEncoding::ANSI, "\xD6\xD0\xCE\xC4z", L"\x6587z", {2}},
        {"UTF-8: ill-formed bytes", CTextEncoding::UTF8, "a\xC3(b\xED\xA0\x80" "c\xF0\x9F\x98\x80", L"[^x]",
         {0, 2, 3, 7, 8}},
        {"UTF-8: a cut sequence at the end", CTextEncoding::UTF8, "x\xE4\xB8", L"x|[^x]", {0}},
        {"UTF-16 LE: a lone surrogate", CTextEncoding::UTF16LE, std::string("a\0\x00\xD8" "b\0", 6), L".+", {0, 4}},
        {"UTF-16 BE: a pair", CTextEncoding::UTF16BE, std::string("\xD8\x3D\xDE\x00\0!", 6), L"\\x{1F600}!", {0}},
        {"UTF-16 LE: an odd last byte", CTextEncoding::UTF16LE, std::string("a\0b", 3), L"[^z]", {0}},
        {"UTF-16 LE: a lone surrogate before an odd last byte", CTextEncoding::UTF16LE, std::string("a\0\x00\xD8\xDC", 5),
         L".", {0}},
    };
    for (const Case& c : cases) {
        // One byte at a time cuts every sequence; 100 is more than any case holds, so there the
        // bytes arrive together.
        for (size_t nPiece : {size_t(1), size_t(100)}) {
            // The text begins at file position 10, not 0, so a PosOf that ignored the start would
            // fail.
            CMatchText text(c.kind, 10);
            for (size_t i = 0; i < c.bytes.size(); i += nPiece)
                text.Append(c.bytes.data() + i, std::min(nPiece, c.bytes.size() - i));
            // Settles a lead byte or a cut sequence still waiting for the rest, which will not
            // come.
            text.Finish();
            // Bytes that do not decode still count towards positions: "ab\x81" ends at 13, though
            // its last byte matches nothing.
            EXPECT_EQ(text.PosOf(text.Size()), 10 + c.bytes.size()) << c.name;
            CPatternMatcher m;
            CPatternMatcher::Error e;
            ASSERT_TRUE(m.Compile(c.find, L"", MatchOptions(true, false, true), e)) << c.name;
            std::vector<uint64_t> starts;
            size_t nFrom = 0, nStart = 0, nEnd = 0;
            bool bEmpty = false;
            while (m.Find(text.Units(), text.Size(), nFrom, false, bEmpty, nStart, nEnd) == CPatternMatcher::FOUND) {
                starts.push_back(text.PosOf(nStart) - 10);
                nFrom = nEnd;
                bEmpty = nStart == nEnd;
            }
            // In the ill-formed UTF-8 case the byte at 1 and the three from 4 on are passed over,
            // while the four bytes from 8 make one character and one match.
            EXPECT_EQ(starts, c.starts) << c.name << ", pieces of " << nPiece;
        }
    }
}

TEST(MatchText, NoMatchTakesInTheBytesAfterAZero)
{
    CMatchText text(CTextEncoding::UTF8, 0);
    text.Append("ab", 2);
    text.Finish();
    // Bytes 2 to 4 are skipped without being decoded, but positions move on past them, so "cd"
    // begins at 5.
    text.AppendBarrier(3);
    text.Append("cd\xE4", 3);
    text.Finish();
    CPatternMatcher m;
    CPatternMatcher::Error e;
    ASSERT_TRUE(m.Compile(L"[^x]+", L"", MatchOptions(true, false, true), e));
    std::vector<std::pair<uint64_t, uint64_t>> got;
    size_t nFrom = 0, nStart = 0, nEnd = 0;
    // The flag for an empty match can stay false, because [^x]+ takes at least one character.
    while (m.Find(text.Units(), text.Size(), nFrom, false, false, nStart, nEnd) == CPatternMatcher::FOUND) {
        got.push_back({text.PosOf(nStart), text.PosOf(nEnd)});
        nFrom = nEnd;
    }
    // [^x]+ would take nearly anything, so only the barrier parts the two matches. The lone lead
    // byte at 7 belongs to neither.
    const std::vector<std::pair<uint64_t, uint64_t>> want = {{0, 2}, {5, 7}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(text.PosOf(text.Size()), 8u);
}

TEST(MatchText, AReplacementInTheFilesEncoding)
{
    std::string out;
    // The length counts UTF-16 units, so a surrogate pair is 2. Each successful call replaces what
    // out held before.
    EXPECT_TRUE(CTextEncoding::Encode(CTextEncoding::ANSI, L"\x4E2D" L"a", 2, out));
    EXPECT_EQ(out, "\xD6\xD0" "a");
    // A character the code page lacks makes the call fail; no substitute is written for it.
    EXPECT_FALSE(CTextEncoding::Encode(CTextEncoding::ANSI, L"\xD83D\xDE00", 2, out));
    EXPECT_FALSE(CTextEncoding::Encode(CTextEncoding::ANSI, L"\xAC00", 1, out)) << "a Korean letter";
    EXPECT_TRUE(CTextEncoding::Encode(CTextEncoding::UTF8, L"\xD83D\xDE00", 2, out));
    // The pair becomes one sequence of four bytes, not one for each surrogate.
    EXPECT_EQ(out, Utf8Of(0x1F600));
    EXPECT_TRUE(CTextEncoding::Encode(CTextEncoding::UTF16BE, L"\x4E2D", 1, out));
    EXPECT_EQ(out, "\x4E\x2D");
    EXPECT_TRUE(CTextEncoding::Encode(CTextEncoding::UTF16LE, L"\x4E2D", 1, out));
    EXPECT_EQ(out, "\x2D\x4E");
}
