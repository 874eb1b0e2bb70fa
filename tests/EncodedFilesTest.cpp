// UTF-8, UTF-16 and code page 936 files through the real engine and its real dialogs: which encoding a
// file is read in, what is found and replaced in it, what the dialog shows, and every byte afterwards.
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;
const size_t SLICE = CReplaceEngine::READ_CHUNK_SIZE;

// Test texts are written as wide literals and encoded here; narrow literals are the typed texts, in
// code page 936.
std::string Utf8(const std::wstring& w)
{
    if (w.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

std::string Utf16(const std::wstring& w, bool bBigEndian)
{
    std::string s;
    for (wchar_t u : w) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>((u >> 8) & 0xFF);
        s += bBigEndian ? hi : lo;
        s += bBigEndian ? lo : hi;
    }
    return s;
}

std::string Le(const std::wstring& w)
{
    return Utf16(w, false);
}

std::string Be(const std::wstring& w)
{
    return Utf16(w, true);
}

const std::string MARK8 = "\xEF\xBB\xBF";
const std::string MARK_LE = "\xFF\xFE";
const std::string MARK_BE = "\xFE\xFF";
const std::string ZERO_UNIT(2, '\0');

std::string HexOf(const std::string& s, size_t nMax = 64)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < s.size() && i < nMax; ++i) {
        snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(s[i]));
        out += buf;
    }
    if (s.size() > nMax)
        out += "... (" + std::to_string(s.size()) + " bytes)";
    return out;
}

// Where two byte strings first differ, for a failure message that does not print megabytes.
std::string Difference(const std::string& expected, const std::string& actual)
{
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    const size_t from = i >= 8 ? i - 8 : 0;
    return "sizes " + std::to_string(expected.size()) + " expected, " + std::to_string(actual.size()) +
           " actual; first difference at " + std::to_string(i) + ": expected " +
           HexOf(expected.substr(from < expected.size() ? from : expected.size(), 24)) + "| actual " +
           HexOf(actual.substr(from < actual.size() ? from : actual.size(), 24));
}

struct Outcome {
    bool result;
    int found;
    int replaced;
    std::string remark;
};

Outcome Process(const std::string& path, const char* find, const char* replace, CReplaceEngine& engine)
{
    Outcome o{false, 0, 0, ""};
    CString remark;
    o.result = engine.ProcessFile(path.c_str(), find, replace, o.found, o.replaced, remark);
    o.remark = remark.GetString();
    return o;
}

std::string W2Hex(const std::wstring& w)
{
    std::string out;
    char buf[8];
    for (wchar_t c : w) {
        snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

enum AnswerWay { EACH_REPLACE, EACH_NEXT, REPLACE_ALL };
}

TEST(EncodedFiles, EachFileIsSearchedAndReplacedInItsOwnEncoding)
{
    struct Case {
        const char* name;
        std::string content;
        const char* find;
        const char* replace;
        int found;
        std::string replaced;  // the file after every occurrence was replaced
    } cases[] = {
        {"UTF-8: 中abc 中文abc", Utf8(L"中abc 中文abc"), "abc", "xyz", 2, Utf8(L"中xyz 中文xyz")},
        {"UTF-8: a Chinese find text", Utf8(L"中文abc中文\r\n"), "中文", "英文", 2, Utf8(L"英文abc英文\r\n")},
        {"UTF-8 with a mark: a Chinese find text", MARK8 + Utf8(L"中文abc中文"), "中文", "英文", 2,
         MARK8 + Utf8(L"英文abc英文")},
        {"UTF-8 with a mark: an empty replacement", MARK8 + Utf8(L"a中b中"), "中", "", 2, MARK8 + "ab"},
        {"UTF-8 with a mark: ill-formed bytes pass as they are", MARK8 + "a\xFF" "abc\xE4\xB8" "abc\xC0\xAF" "abc",
         "abc", "xyz", 3, MARK8 + "a\xFF" "xyz\xE4\xB8" "xyz\xC0\xAF" "xyz"},
        {"UTF-8 with a mark: a character behind a sequence cut short", MARK8 + "\xE4\xB8" + Utf8(L"中"), "中", "文",
         1, MARK8 + "\xE4\xB8" + Utf8(L"文")},
        {"UTF-8 with a mark: a lone continuation byte before a character", MARK8 + "\xAD" + Utf8(L"中"), "中", "文",
         1, MARK8 + "\xAD" + Utf8(L"文")},
        {"UTF-8: characters 936 lacks around the occurrence", Utf8(L"한국 \xD83D\xDE00 abc \x0151"), "abc", "中",
         1, Utf8(L"한국 \xD83D\xDE00 中 \x0151")},
        {"UTF-16 LE: ASCII", MARK_LE + Le(L"abc 中abc"), "abc", "xyz", 2, MARK_LE + Le(L"xyz 中xyz")},
        {"UTF-16 BE: ASCII", MARK_BE + Be(L"abc 中abc"), "abc", "xyz", 2, MARK_BE + Be(L"xyz 中xyz")},
        {"UTF-16 LE: Chinese", MARK_LE + Le(L"中文 x 中文\r\n"), "中文", "英", 2, MARK_LE + Le(L"英 x 英\r\n")},
        {"UTF-16 BE: Chinese", MARK_BE + Be(L"中文 x 中文"), "中文", "英", 2, MARK_BE + Be(L"英 x 英")},
        {"UTF-16 LE: a surrogate pair before an occurrence", MARK_LE + Le(L"\xD83D\xDE00" L"abc\xD83D\xDE00"), "abc",
         "x", 1, MARK_LE + Le(L"\xD83D\xDE00x\xD83D\xDE00")},
        {"UTF-16 BE: a surrogate pair before an occurrence", MARK_BE + Be(L"\xD83D\xDE00" L"中"), "中", "x", 1,
         MARK_BE + Be(L"\xD83D\xDE00x")},
        // 0x6162 0x4E00 are the bytes 62 61 00 4E: "a" as UTF-16 LE at an odd offset.
        {"UTF-16 LE: the bytes of a at an odd offset are no a", MARK_LE + Le(L"\x6162\x4E00"), "a", "x", 0, ""},
        {"UTF-16 LE: a zero unit hides the rest of its slice", MARK_LE + Le(L"abc") + ZERO_UNIT + Le(L"abc"), "abc",
         "x", 1, MARK_LE + Le(L"x") + ZERO_UNIT + Le(L"abc")},
        // 'a' then 0x6200: the bytes 61 00 00 62, two zero bytes that are no zero unit.
        {"UTF-16 LE: zero bytes across two units are no zero", MARK_LE + Le(L"a\x6200" L"abc"), "abc", "x", 1,
         MARK_LE + Le(L"a\x6200" L"x")},
        {"UTF-16 BE: an odd last byte passes as it is", MARK_BE + Be(L"abc") + "a", "abc", "x", 1,
         MARK_BE + Be(L"x") + "a"},
        {"UTF-16 LE: a mark alone", MARK_LE, "a", "x", 0, ""},
        {"936: D6 D0 and an ASCII match behind it", "\xD6\xD0" "abc", "abc", "xyz", 1, "\xD6\xD0" "xyz"},
        {"936: a Chinese find text", "中文abc中文", "中文", "英文", 2, "英文abc英文"},
        {"936: a trail byte like a, not well-formed UTF-8", "\x81" "abc", "abc", "x", 0, ""},
        {"pure ASCII", "abc abc", "abc", "x", 2, "x x"},
        {"no mark, well-formed UTF-8 until 936 at the end: 936 throughout", Utf8(L"中abc") + "\xD6\xD0" "abc", "abc",
         "x", 1, Utf8(L"中abc") + "\xD6\xD0" "x"},
        {"no mark, an encoded surrogate: 936", "\xED\xA0\x80" "abc", "abc", "x", 1, "\xED\xA0\x80" "x"},
        {"no mark, an overlong form: 936", "\xC0\xAF" "abc", "abc", "x", 1, "\xC0\xAF" "x"},
    };
    for (const Case& c : cases) {
        for (AnswerWay way : {EACH_REPLACE, EACH_NEXT, REPLACE_ALL}) {
            const std::string tag = std::string(c.name) +
                                    (way == EACH_REPLACE ? ", 替换 each" : way == EACH_NEXT ? ", 下一个 each" : ", 替换全部");
            CTempDir dir;
            const std::string path = dir / "f.txt";
            WriteBytes(path, c.content);
            Driver driver;
            if (way == REPLACE_ALL) {
                if (c.found)
                    driver.Then(Driver::Click(1022));
            } else {
                for (int i = 0; i < c.found; ++i)
                    driver.Then(Driver::Click(way == EACH_REPLACE ? 1021 : 1020));
            }
            CReplaceEngine engine;
            const Outcome o = Process(path, c.find, c.replace, engine);
            EXPECT_TRUE(o.result) << tag;
            EXPECT_EQ(o.found, c.found) << tag;
            EXPECT_EQ(driver.Seen().size(), way == REPLACE_ALL ? (c.found ? 1u : 0u) : static_cast<size_t>(c.found))
                << tag;
            EXPECT_EQ(driver.Pending(), 0u) << tag;
            const bool bReplaced = way != EACH_NEXT && c.found > 0;
            EXPECT_EQ(o.replaced, bReplaced ? c.found : 0) << tag;
            EXPECT_EQ(o.remark, std::string(bReplaced ? "替换成功" : "没有替换")) << tag;
            const std::string expected = bReplaced ? c.replaced : c.content;
            const std::string after = ReadBytes(path);
            EXPECT_TRUE(after == expected) << tag << ": " << Difference(expected, after);
        }
    }
}

TEST(EncodedFiles, TheWholeFileDecidesAndReadBoundariesChangeNothing)
{
    // A 3-byte character across the first 65,525-byte read boundary, an occurrence right behind it.
    std::string cut(SLICE - 2, 'a');
    cut += Utf8(L"中") + "XYZ" + std::string(100, 'b');
    // Well-formed UTF-8 for megabytes, then one 936 character: code page 936 throughout, so "abc"
    // behind each 中 (E4 B8 AD) is behind a lead byte and not found; only the last one is.
    std::string utf8Line = Utf8(L"中abc\r\n"), lateGbk;
    while (lateGbk.size() < (3u << 20))
        lateGbk += utf8Line;
    const size_t nUtf8 = lateGbk.size();
    lateGbk += "\xD6\xD0" "abc";
    // The same without the 936 tail: UTF-8, every "abc" found.
    const std::string allUtf8 = lateGbk.substr(0, nUtf8);
    std::string allUtf8After;
    for (size_t i = 0; i < nUtf8 / utf8Line.size(); ++i)
        allUtf8After += Utf8(L"中X\r\n");
    // UTF-16 slices are 65,524 bytes from the file's first byte, the mark's included: a zero unit that
    // opens the second hides the rest of it, and the third is searched again.
    const size_t SLICE16 = 65524;
    std::string zeroUnits = MARK_LE + Le(std::wstring((SLICE16 - 2 - 6) / 2, L'.')) + Le(L"abc");
    zeroUnits += ZERO_UNIT + Le(L"abc") + Le(std::wstring((SLICE16 - 8) / 2, L'.')) + Le(L"abc");
    std::string zeroUnitsAfter = zeroUnits;
    zeroUnitsAfter.replace(2 * SLICE16, 6, Le(L"X"));
    zeroUnitsAfter.replace(SLICE16 - 6, 6, Le(L"X"));
    // A mark, then a megabyte before an occurrence: the mark decides, whatever follows.
    const std::string marked = MARK8 + std::string(1 << 20, 'q') + "\xFF" "abc";
    struct Case {
        const char* name;
        std::string content;
        const char* find;
        int found;
        std::string after;
    } cases[] = {
        {"a character cut by a read boundary just before an occurrence", cut, "XYZ", 1,
         std::string(SLICE - 2, 'a') + Utf8(L"中") + "X" + std::string(100, 'b')},
        {"UTF-8 for megabytes, then 936", lateGbk, "abc", 1, allUtf8 + "\xD6\xD0" "X"},
        {"UTF-8 for megabytes", allUtf8, "abc", static_cast<int>(nUtf8 / utf8Line.size()), allUtf8After},
        {"UTF-16: a zero unit opening the second slice", zeroUnits, "abc", 2, zeroUnitsAfter},
        {"a mark and an ill-formed byte a megabyte in", marked, "abc", 1, MARK8 + std::string(1 << 20, 'q') + "\xFF" "X"},
    };
    for (const Case& c : cases) {
        for (bool bAsk : {true, false}) {
            const std::string tag = std::string(c.name) + (bAsk ? ", asked" : ", 替换全部");
            CTempDir dir;
            const std::string path = dir / "big.txt";
            WriteBytes(path, c.content);
            Driver driver;
            // Asked: the first occurrence is put to the user and replaced, then the rest without asking.
            driver.Then(Driver::Click(1022));
            CReplaceEngine engine;
            if (!bAsk)
                engine.m_nDecision = DECISION_REPLACE_ALL;
            const Outcome o = Process(path, c.find, "X", engine);
            EXPECT_EQ(o.found, c.found) << tag;
            EXPECT_EQ(o.replaced, c.found) << tag;
            EXPECT_EQ(driver.Seen().size(), bAsk ? 1u : 0u) << tag;
            const std::string after = ReadBytes(path);
            EXPECT_TRUE(after == c.after) << tag << ": " << Difference(c.after, after);
        }
    }
}

TEST(EncodedFiles, TheDialogShowsTheContextAsTheCharactersItHolds)
{
    struct Case {
        const char* name;
        std::string content;
        const char* find;
        const char* replace;
        std::wstring findContext;
        std::wstring replaceContext;
    } cases[] = {
        {"UTF-8: Korean and an emoji around the occurrence", Utf8(L"한국 \xD83D\xDE00 abc \xD83D\xDE00 끝"), "abc",
         "中", L"한국 \xD83D\xDE00 abc \xD83D\xDE00 끝", L"한국 \xD83D\xDE00 中 \xD83D\xDE00 끝"},
        {"UTF-8 with a mark: the mark is not shown", MARK8 + Utf8(L"\x0151 abc"), "abc", "x", L"\x0151 abc",
         L"\x0151 x"},
        // 20 bytes before the occurrence begin in the middle of 中 (E4 B8 AD): it is left out whole.
        {"UTF-8: a window that would begin or end inside a character", Utf8(L"中中中中中中中abc中中中中中中中"), "abc",
         "x", L"中中中中中中abc中中中中中中", L"中中中中中中x中中中中中中"},
        {"UTF-8: cut at the line feed before and at CR LF after", Utf8(L"\x0151\n\x0151 abc \xD83D\xDE00\r\nz"),
         "abc", "x", L"\n\x0151 abc \xD83D\xDE00", L"\n\x0151 x \xD83D\xDE00"},
        // 20 bytes are ten units: an emoji whose first half would end the after-text is left out whole.
        {"UTF-16 LE: ten units on each side", MARK_LE + Le(L"0123456789abcd한X한6789abcd\xD83D\xDE00"), "X", "y",
         L"56789abcd한X한6789abcd", L"56789abcd한y한6789abcd"},
        {"UTF-16 BE: a window that would begin on a second half", MARK_BE + Be(L"\xD83D\xDE00" L"123456789X"), "X",
         "y", L"123456789X", L"123456789y"},
        {"UTF-16 LE: line feed and CR LF counted as characters", MARK_LE + Le(L"ab\ncd\xD55CX\xD55C\r\nef"), "X", "y",
         L"\ncd\xD55CX\xD55C", L"\ncd\xD55Cy\xD55C"},
        {"936: as always", "ab\n中文X中文\r\nxx", "X", "y", L"\n中文X中文", L"\n中文y中文"},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        const std::string path = dir / "ctx.txt";
        WriteBytes(path, c.content);
        Driver driver;
        driver.Then(Driver::Click(1020));
        CReplaceEngine engine;
        Process(path, c.find, c.replace, engine);
        ASSERT_EQ(driver.Seen().size(), 1u) << c.name;
        EXPECT_EQ(W2Hex(driver.Seen()[0].findContextWide), W2Hex(c.findContext)) << c.name;
        EXPECT_EQ(W2Hex(driver.Seen()[0].replaceContextWide), W2Hex(c.replaceContext)) << c.name;
    }
}

TEST(EncodedFiles, TypedTextsThatAreNotCharactersAreRefusedForUnicodeFiles)
{
    // The main dialog refuses such texts before a run; the engine itself says 参数错误 and leaves the file.
    CTempDir dir;
    const std::string path = dir / "u.txt";
    const std::string content = MARK8 + "abc";
    WriteBytes(path, content);
    CReplaceEngine engine;
    Driver driver;
    const Outcome o = Process(path, "a\x81", "x", engine);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.remark, std::string("参数错误"));
    EXPECT_TRUE(ReadBytes(path) == content);
}

// Typed texts of any character: in a file whose encoding holds them they are searched and written as the
// characters they are; in a 936 file, a find text it cannot hold occurs nowhere and a replacement it cannot
// hold leaves the file as it was. A search only counts, whatever the replacement.
TEST(EncodedFiles, TypedTextsOfAnyCharacterInEveryEncoding)
{
    struct Text {
        const char* name;
        std::wstring text;
        bool bGbk;  // code page 936 holds it
    };
    const Text texts[] = {
        {"emoji", L"\U0001F600", false},
        {"Korean", L"한국어", false},
        {"outside the Basic Multilingual Plane", L"\U00020000", false},
        {"a text 936 holds", L"汉字", true},
    };
    struct Encoding {
        const char* name;
        std::function<std::string(const std::wstring&)> bytes;  // the whole file, mark and all
        bool bGbk;
    };
    const Encoding encodings[] = {
        {"936", [](const std::wstring& w) { return Narrow(w); }, true},
        {"UTF-8", [](const std::wstring& w) { return Utf8(w); }, false},
        {"UTF-8 with a mark", [](const std::wstring& w) { return MARK8 + Utf8(w); }, false},
        {"UTF-16 LE", [](const std::wstring& w) { return MARK_LE + Le(w); }, false},
        {"UTF-16 BE", [](const std::wstring& w) { return MARK_BE + Be(w); }, false},
    };
    for (const Text& t : texts) {
        for (const Encoding& e : encodings) {
            const bool bHeld = t.bGbk || !e.bGbk;
            SCOPED_TRACE(std::string(t.name) + " in " + e.name);
            CTempDir dir;
            // As the find text, "前" making the file UTF-8 where it has no mark; the file holds the text
            // where its encoding can.
            const std::string asFind = dir / "find.txt";
            const std::string findBytes = e.bytes(bHeld ? L"前" + t.text + L"后" + t.text : L"前后");
            WriteBytes(asFind, findBytes);
            CReplaceEngine engine;
            engine.m_nDecision = DECISION_REPLACE_ALL;
            CString remark;
            int nFound = -1, nReplaced = -1;
            EXPECT_TRUE(engine.ProcessFile(Widen(asFind).c_str(), t.text.c_str(), L"x", nFound, nReplaced, remark));
            EXPECT_EQ(nFound, bHeld ? 2 : 0);
            EXPECT_EQ(nReplaced, bHeld ? 2 : 0);
            EXPECT_EQ(std::string(remark), bHeld ? "替换成功" : "没有替换");
            EXPECT_EQ(HexOf(ReadBytes(asFind)), HexOf(bHeld ? e.bytes(L"前x后x") : findBytes));
            // Searched only: the same count, the file as it was.
            WriteBytes(asFind, findBytes);
            EXPECT_TRUE(engine.SearchFile(Widen(asFind).c_str(), t.text.c_str(), nFound, remark));
            EXPECT_EQ(nFound, bHeld ? 2 : 0);
            EXPECT_EQ(std::string(remark), "仅查找");
            EXPECT_EQ(HexOf(ReadBytes(asFind)), HexOf(findBytes));

            // As the replacement.
            const std::string asReplace = dir / "replace.txt";
            const std::string replaceBytes = e.bytes(L"前q后q");
            WriteBytes(asReplace, replaceBytes);
            engine.m_nDecision = DECISION_REPLACE_ALL;
            nFound = nReplaced = -1;
            EXPECT_EQ(engine.ProcessFile(Widen(asReplace).c_str(), L"q", t.text.c_str(), nFound, nReplaced, remark),
                      bHeld);
            EXPECT_EQ(std::string(remark), bHeld ? "替换成功" : "编码不能表示替换文本");
            if (bHeld) {
                EXPECT_EQ(nFound, 2);
                EXPECT_EQ(nReplaced, 2);
            }
            EXPECT_EQ(HexOf(ReadBytes(asReplace)),
                      HexOf(bHeld ? e.bytes(L"前" + t.text + L"后" + t.text) : replaceBytes));
            // A search of the same file counts as usual: the replacement is not what it looks for.
            WriteBytes(asReplace, replaceBytes);
            EXPECT_TRUE(engine.SearchFile(Widen(asReplace).c_str(), L"q", nFound, remark, nullptr, t.text.c_str()));
            EXPECT_EQ(nFound, 2);
            EXPECT_EQ(std::string(remark), "仅查找");
        }
    }
}
