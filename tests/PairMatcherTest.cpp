// A table of pairs replaced in real files in every encoding, through the real reader, loop and rewrite:
// which occurrence wins at a place, what is never searched again, characters, windows, the zero rule,
// and pairs the file's encoding cannot hold.
#include "engine/ConfirmDlg.h"
#include "engine/FileReader.h"
#include "engine/ReplaceEngine.h"
#include "engine/ReplaceLoop.h"
#include "engine/Rewrite.h"
#include "engine/encoding/TextEncoding.h"
#include "engine/match/MatchText.h"
#include "engine/match/PairMatcher.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
using Table = std::vector<std::pair<std::wstring, std::wstring>>;
const size_t WINDOW = static_cast<size_t>(CFileReader::WINDOW);
const size_t SLICE = CReplaceEngine::READ_CHUNK_SIZE;

enum Encoding { UTF8_MARK, UTF8, UTF16LE, UTF16BE, GBK };
const char* const ENCODING_NAMES[] = {"UTF-8 with a mark", "UTF-8", "UTF-16 LE", "UTF-16 BE", "GBK"};

std::string Mark(Encoding e)
{
    return e == UTF8_MARK ? "\xEF\xBB\xBF" : e == UTF16LE ? "\xFF\xFE" : e == UTF16BE ? "\xFE\xFF" : "";
}

// A text as the bytes of the encoding, without a mark; every character must be one it has.
std::string Bytes(Encoding e, const std::wstring& w)
{
    std::string out;
    const CTextEncoding::Kind kind = e == GBK ? CTextEncoding::ANSI
                                     : e == UTF16LE ? CTextEncoding::UTF16LE
                                     : e == UTF16BE ? CTextEncoding::UTF16BE
                                                    : CTextEncoding::UTF8;
    EXPECT_TRUE(CTextEncoding::Encode(kind, w.data(), w.size(), out)) << "no " << ENCODING_NAMES[e];
    return out;
}

std::string File(Encoding e, const std::wstring& w)
{
    return Mark(e) + Bytes(e, w);
}

CTextEncoding::Kind KindOf(Encoding e)
{
    return e == GBK ? CTextEncoding::ANSI : e == UTF16LE ? CTextEncoding::UTF16LE
                                          : e == UTF16BE ? CTextEncoding::UTF16BE : CTextEncoding::UTF8;
}

// What a run over one file gave: its result, and for each occurrence the pair and what a question showed.
struct Outcome {
    CMatcher::Result result = CMatcher::DONE;
    CTextEncoding::Kind kind = CTextEncoding::ANSI;
    int nFound = 0;
    std::vector<int> pairs;           // each occurrence's, and the one that failed the file
    std::vector<std::wstring> shown;  // "found→replacement"
};

// Passes the matcher's occurrences on to the loop and notes each one's pair and what it shows.
class CNotingMatcher : public CMatcher {
public:
    CNotingMatcher(CPairMatcher& matcher, Outcome& outcome) : m_matcher(matcher), m_outcome(outcome) {}
    Result Next(Source& source, Occurrence& occurrence) override
    {
        const Result r = m_matcher.Next(source, occurrence);
        if (r == FOUND || r == CANNOT_ENCODE)
            m_outcome.pairs.push_back(m_matcher.LastPair());
        if (r == FOUND) {
            ++m_outcome.nFound;
            std::wstring strFound, strReplacement;
            m_matcher.Shown(strFound, strReplacement);
            m_outcome.shown.push_back(strFound + L"→" + strReplacement);
        }
        return r;
    }
    void Shown(std::wstring& strFound, std::wstring& strReplacement) override
    {
        m_matcher.Shown(strFound, strReplacement);
    }

private:
    CPairMatcher& m_matcher;
    Outcome& m_outcome;
};

// Every occurrence in the file replaced, as a Replace-all run takes a file through its steps: the file
// opened, its encoding chosen from its bytes, the pairs in that encoding, the loop, the new content put
// in its place; with any failure the file is left as it was.
Outcome ReplaceAll(const std::wstring& path, const Table& table)
{
    Outcome outcome;
    CFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CFile::modeReadWrite));
    CFile::Status status;
    EXPECT_TRUE(file.GetStatus(status));
    CFileReader bytes(file, status.nSize);
    size_t nLongest = 0;
    for (const auto& pair : table)
        nLongest = pair.first.size() > nLongest ? pair.first.size() : nLongest;
    // Three bytes a unit at most, in UTF-8.
    EXPECT_TRUE(bytes.Allocate(3 * nLongest));
    bytes.ReadTo(CFileReader::READ_AHEAD);
    const uint64_t nHeld = status.nSize < CFileReader::READ_AHEAD ? status.nSize : CFileReader::READ_AHEAD;
    size_t nMark = 0;
    CTextEncoding::Kind kind = CTextEncoding::FromMark(bytes.At(0), static_cast<size_t>(nHeld), nMark);
    if (kind == CTextEncoding::ANSI && bytes.IsUtf8())
        kind = CTextEncoding::UTF8;
    const std::unique_ptr<CTextEncoding> enc = CTextEncoding::Make(kind, nMark);
    outcome.kind = kind;

    std::vector<CPairMatcher::Pair> pairs;
    for (const auto& pair : table) {
        CPairMatcher::Pair encoded;
        if (!CTextEncoding::Encode(kind, pair.first.data(), pair.first.size(), encoded.strFind))
            encoded.strFind.clear();
        encoded.bHeld = CTextEncoding::Encode(kind, pair.second.data(), pair.second.size(), encoded.strReplacement);
        pairs.push_back(encoded);
    }
    CPairMatcher matcher(std::move(pairs), *enc, enc->MarkLength());
    EXPECT_LE(matcher.LongestFind(), 3 * nLongest);
    bytes.SetEncoding(enc.get());
    CRewrite out(path.c_str(), file, status, true);
    CReplaceEngine engine;
    engine.m_nDecision = DECISION_REPLACE_ALL;
    CReplaceLoop loop(engine, path.c_str(), bytes, *enc, out, nullptr);
    CNotingMatcher noting(matcher, outcome);
    int nFound = 0, nReplaced = 0;
    outcome.result = loop.Run(noting, false, nFound, nReplaced);
    EXPECT_EQ(outcome.nFound, nFound);
    if (outcome.result == CMatcher::DONE && loop.Replaced()) {
        loop.CopyRest();
        EXPECT_TRUE(out.Commit());
    } else {
        file.Close();
    }
    return outcome;
}

std::string HexOf(const std::string& s)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < s.size() && i < 48; ++i) {
        snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(s[i]));
        out += buf;
    }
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

// One file: what it holds, the table, and what it holds after the run.
struct Case {
    std::string name;
    std::string before;
    Table table;
    std::string after;
    std::vector<int> pairs;  // the pair of each occurrence, in order
    CMatcher::Result result;
};

void Check(const Case& c, CTextEncoding::Kind kind)
{
    CTempDir dir;
    const std::wstring path = dir / std::wstring(L"文本.txt");
    WriteBytes(path, c.before);
    const Outcome outcome = ReplaceAll(path, c.table);
    EXPECT_EQ(kind, outcome.kind) << c.name << ": read in another encoding";
    EXPECT_EQ(c.result, outcome.result) << c.name;
    const std::string after = ReadBytes(path);
    EXPECT_TRUE(c.after == after) << c.name << ": " << Difference(c.after, after);
    EXPECT_EQ(c.pairs, outcome.pairs) << c.name;
}

const Encoding ALL_ENCODINGS[] = {UTF8_MARK, UTF8, UTF16LE, UTF16BE, GBK};

// Characters and phrases, as a dictionary converter has them.
struct TextCase {
    const char* name;
    std::wstring before;
    Table table;
    std::wstring after;
    std::vector<int> pairs;
};

const TextCase TEXT_CASES[] = {
    {"two words swapped", L"猫追狗，狗追猫。", {{L"猫", L"狗"}, {L"狗", L"猫"}}, L"狗追猫，猫追狗。", {0, 1, 1, 0}},
    {"the longest of three that begin at one place",
     L"中华人民共和国，中华民族，中国",
     {{L"中", L"甲"}, {L"中华人民", L"丙"}, {L"中华", L"乙"}},
     L"丙共和国，乙民族，甲国",
     {1, 2, 0}},
    {"the leftmost wins over a longer one that begins later", L"中华人民共和国",
     {{L"华人民共和国", L"甲"}, {L"中华", L"乙"}}, L"乙人民共和国", {1}},
    {"a longer text found after a shorter one inside it began", L"x数据库表x",
     {{L"据库", L"甲"}, {L"数据库表", L"乙"}}, L"x乙x", {1}},
    {"a shorter text inside a longer one that does not come whole", L"数据库数据",
     {{L"数据库表", L"甲"}, {L"据", L"乙"}}, L"数乙库数乙", {1, 1}},
    {"the first of two pairs with the same find text", L"天天向上",
     {{L"天", L"甲"}, {L"上", L"丙"}, {L"天", L"乙"}}, L"甲甲向丙", {0, 0, 1}},
    {"a replacement that holds its own find text", L"猫猫", {{L"猫", L"大猫"}}, L"大猫大猫", {0, 0}},
    {"a replacement that holds another pair's find text", L"猫大",
     {{L"猫", L"大猫"}, {L"大", L"小"}}, L"大猫小", {0, 1}},
    {"occurrences right after each other", L"aaaa", {{L"aa", L"b"}, {L"a", L"c"}}, L"bb", {0, 0}},
    {"an odd run", L"aaaaa", {{L"aa", L"b"}, {L"a", L"c"}}, L"bbc", {0, 0, 1}},
    {"an empty replacement", L"一二三", {{L"二", L""}}, L"一三", {0}},
    {"no occurrence", L"一二三", {{L"四", L"五"}}, L"一二三", {}},
    {"line ends in the texts", L"a\r\nb\nc", {{L"\r\n", L"\n"}, {L"\n", L"\r\n"}}, L"a\nb\r\nc", {0, 1}},
};
}

TEST(PairMatcher, FindsWhatALongestMatchDictionaryFindsInEveryEncoding)
{
    for (const TextCase& t : TEXT_CASES) {
        for (Encoding e : ALL_ENCODINGS) {
            // A file with nothing to replace stays as it was, whatever it holds.
            const std::wstring after = t.pairs.empty() ? t.before : t.after;
            // GBK read as GBK, and UTF-8 without a mark as UTF-8, not as plain ASCII: a Chinese
            // character that no table holds.
            std::wstring before = t.before, expected = after;
            if (e == GBK || e == UTF8) {
                before = L"序" + before;
                expected = L"序" + expected;
            }
            Case c{std::string(ENCODING_NAMES[e]) + ": " + t.name, File(e, before), t.table, File(e, expected),
                   t.pairs, CMatcher::DONE};
            Check(c, KindOf(e));
        }
    }
}

TEST(PairMatcher, TakesNoOccurrenceThatBeginsInsideACharacter)
{
    // 啊 is B0 A1 in GBK and “ is A1 B0: a “ at every odd byte of 啊啊. 吧 is B0 C9.
    ASSERT_EQ("\xB0\xA1", Bytes(GBK, L"啊"));
    ASSERT_EQ("\xA1\xB0", Bytes(GBK, L"“"));
    // 中文 in UTF-16 LE is 2D 4E 87 65: the unit 874E at the odd byte.
    const wchar_t ODD = 0x874E;
    const Case cases[] = {
        {"GBK: a text inside the characters", File(GBK, L"啊啊啊"), {{L"“", L"x"}}, File(GBK, L"啊啊啊"), {},
         CMatcher::DONE},
        {"GBK: the one inside a character is passed over for a later one", File(GBK, L"啊吧"),
         {{L"“", L"x"}, {L"吧", L"y"}}, File(GBK, L"啊y"), {1}, CMatcher::DONE},
        {"GBK: inside, then a real one", File(GBK, L"啊啊“啊"), {{L"“", L"x"}}, File(GBK, L"啊啊x啊"), {0},
         CMatcher::DONE},
        {"GBK: a longer one inside a character, a shorter real one", File(GBK, L"啊啊啊"),
         {{L"“啊", L"x"}, {L"啊", L"y"}}, File(GBK, L"yyy"), {1, 1, 1}, CMatcher::DONE},
        {"UTF-16 LE: a unit at an odd byte", File(UTF16LE, L"中文中"), {{std::wstring(1, ODD), L"x"}},
         File(UTF16LE, L"中文中"), {}, CMatcher::DONE},
        {"UTF-16 LE: a unit at an odd byte, then a real one", File(UTF16LE, std::wstring(L"中文") + ODD),
         {{std::wstring(1, ODD), L"x"}}, File(UTF16LE, L"中文x"), {0}, CMatcher::DONE},
        {"UTF-16 LE: the second half of a surrogate pair", File(UTF16LE, L"\xD83D\xDE00"),
         {{L"\xDE00", L"x"}}, File(UTF16LE, L"\xD83D\xDE00"), {}, CMatcher::DONE},
        {"UTF-16 LE: the second half of one, then a lone one", File(UTF16LE, L"\xD83D\xDE00\xDE00"),
         {{L"\xDE00", L"x"}}, File(UTF16LE, L"\xD83D\xDE00x"), {0}, CMatcher::DONE},
    };
    for (const Case& c : cases)
        Check(c, c.name.compare(0, 3, "GBK") == 0 ? CTextEncoding::ANSI : CTextEncoding::UTF16LE);
}

TEST(PairMatcher, FindsOccurrencesAcrossTheReadWindowsEdge)
{
    const Table table = {{L"中", L"甲"}, {L"中华人民", L"乙"}, {L"华人", L"丙"}, {L"终", L"止"}};
    for (Encoding e : ALL_ENCODINGS) {
        const size_t nUnit = e == UTF16LE || e == UTF16BE ? 2 : 1;
        const size_t nChar = e == UTF8 || e == UTF8_MARK ? 3 : 2;  // bytes of a Chinese character
        const struct {
            const char* name;
            size_t nBefore;  // bytes between the text's start and the window's edge
            std::wstring text, replaced;
            std::vector<int> pairs;
        } cases[] = {
            {"the longest reaches past the edge", nChar, L"中华人民", L"乙", {1, 3}},
            {"a longer text that fails past the edge", nChar, L"中华人", L"甲丙", {0, 2, 3}},
            {"an occurrence that ends at the edge", 4 * nChar, L"中华人民", L"乙", {1, 3}},
            {"an occurrence that begins at the edge", 0, L"中华人民", L"乙", {1, 3}},
        };
        for (const auto& c : cases) {
            const std::wstring x((WINDOW - Mark(e).size() - c.nBefore) / nUnit, L'x');
            ASSERT_EQ(WINDOW - c.nBefore, Mark(e).size() + Bytes(e, x).size());
            const Case k{std::string(ENCODING_NAMES[e]) + ": " + c.name, File(e, x + c.text + L"。终"), table,
                         File(e, x + c.replaced + L"。止"), c.pairs, CMatcher::DONE};
            Check(k, KindOf(e));
        }
    }
}

TEST(PairMatcher, KeepsToCharactersAcrossWindowsAndZeros)
{
    // GBK characters at odd bytes, so that the window's edge and the slice's start both fall inside one:
    // a “ straddles every pair of them, and none may be taken.
    const std::string a = Bytes(GBK, L"啊");
    ASSERT_EQ(0u, WINDOW % 2);
    std::string body = "x";
    while (body.size() < WINDOW + 64)
        body += a;
    Case across{"GBK: the window's edge inside a character", body + Bytes(GBK, L"“"),
                {{L"“", L"x"}}, body + "x", {0}, CMatcher::DONE};
    Check(across, CTextEncoding::ANSI);

    // A zero ends what is searched of its slice; the next slice begins inside a character of 啊.
    std::string zeros = Bytes(GBK, L"猫") + std::string(1, '\0') + "x";
    while (zeros.size() < SLICE + 64)
        zeros += a;
    ASSERT_EQ(1u, SLICE % 2);
    Case slices{"GBK: after a zero, the next slice begins inside a character",
                zeros + Bytes(GBK, L"“猫"),
                {{L"“", L"甲"}, {L"猫", L"狗"}},
                Bytes(GBK, L"狗") + zeros.substr(2) + Bytes(GBK, L"甲狗"),
                {1, 0, 1},
                CMatcher::DONE};
    Check(slices, CTextEncoding::ANSI);

    // Nothing from a zero to its slice's end is searched: not even the x before the next slice.
    const std::string cat = Bytes(UTF8, L"猫");
    const std::string utf8 = cat + std::string(1, '\0') + cat;
    const std::string tail = std::string(SLICE - utf8.size(), 'x');
    Case zero{"UTF-8: a zero", utf8 + tail + cat + Bytes(UTF8, L"猫猫"),
              {{L"猫", L"狗"}, {L"x猫", L"鼠"}},
              Bytes(UTF8, L"狗") + std::string(1, '\0') + cat + tail + Bytes(UTF8, L"狗狗狗"),
              {0, 0, 0, 0},
              CMatcher::DONE};
    Check(zero, CTextEncoding::UTF8);
}

TEST(PairMatcher, PairsTheFilesEncodingCannotHold)
{
    // 😀 is in no GBK file; in UTF-8 and UTF-16 it is as any other character.
    const std::wstring smile = L"\xD83D\xDE00";
    const Table cannotOccur = {{smile + L"猫", L"甲"}, {L"猫", L"狗"}};
    Case gbk{"GBK: a find text it cannot hold", File(GBK, L"猫和猫"), cannotOccur, File(GBK, L"狗和狗"), {1, 1},
             CMatcher::DONE};
    Check(gbk, CTextEncoding::ANSI);
    Case utf8{"UTF-8: the same table", File(UTF8_MARK, smile + L"猫和猫"), cannotOccur, File(UTF8_MARK, L"甲和狗"),
              {0, 1}, CMatcher::DONE};
    Check(utf8, CTextEncoding::UTF8);

    const Table cannotEncode = {{L"和", L"与"}, {L"猫", smile}};
    Case fails{"GBK: a replacement it cannot hold", File(GBK, L"猫和猫"), cannotEncode, File(GBK, L"猫和猫"), {1},
               CMatcher::CANNOT_ENCODE};
    Check(fails, CTextEncoding::ANSI);
    Case after{"GBK: the same after an occurrence", File(GBK, L"和猫"), cannotEncode, File(GBK, L"和猫"), {0, 1},
               CMatcher::CANNOT_ENCODE};
    Check(after, CTextEncoding::ANSI);
    Case absent{"GBK: a replacement it cannot hold, never found", File(GBK, L"狗和狗"), cannotEncode,
                File(GBK, L"狗与狗"), {0}, CMatcher::DONE};
    Check(absent, CTextEncoding::ANSI);
    Case le{"UTF-16 LE: the same table", File(UTF16LE, L"猫和猫"), cannotEncode,
            File(UTF16LE, smile + L"与" + smile), {1, 0, 1}, CMatcher::DONE};
    Check(le, CTextEncoding::UTF16LE);
}

TEST(PairMatcher, AQuestionShowsThePairsTexts)
{
    CTempDir dir;
    for (Encoding e : ALL_ENCODINGS) {
        const std::wstring path = dir / std::wstring(L"问.txt");
        WriteBytes(path, File(e, L"中华人民与中国"));
        const Outcome outcome = ReplaceAll(path, {{L"中", L"甲"}, {L"中华人民", L"“乙”"}});
        const std::vector<std::wstring> shown = {L"中华人民→“乙”", L"中→甲"};
        EXPECT_EQ(shown, outcome.shown) << ENCODING_NAMES[e];
    }
}

// A large table and a long file against the plainest reading of the rule, character by character: at
// each place the longest text, the first pair of equal ones, and on after it.
TEST(PairMatcher, AgreesWithAPlainReadingOfTheRuleOnALargeTable)
{
    const std::wstring alphabet = L"ab中华人民啊“";
    srand(36);
    auto random = [&](size_t nMax) {
        std::wstring s;
        const size_t n = 1 + static_cast<size_t>(rand()) % nMax;
        for (size_t i = 0; i < n; ++i)
            s += alphabet[static_cast<size_t>(rand()) % alphabet.size()];
        return s;
    };
    // No text begins with 啊, so that a “ made of the end of one 啊 and the start of the next would
    // often be the leftmost text, were it taken.
    Table table;
    for (int i = 0; i < 3000; ++i) {
        std::wstring strFind = random(7);
        if (strFind[0] == L'啊')
            strFind[0] = L'a';
        table.push_back({strFind, random(3)});
    }
    std::wstring text = L"中";
    while (text.size() < WINDOW * 7 / 10)
        text += random(12);

    std::vector<std::vector<size_t>> byFirst(alphabet.size());
    for (size_t k = 0; k < table.size(); ++k)
        byFirst[alphabet.find(table[k].first[0])].push_back(k);
    std::wstring expected;
    std::vector<int> pairs;
    for (size_t i = 0; i < text.size();) {
        int nBest = -1;
        for (size_t k : byFirst[alphabet.find(text[i])]) {
            const std::wstring& f = table[k].first;
            if (text.compare(i, f.size(), f) == 0 && (nBest < 0 || f.size() > table[nBest].first.size()))
                nBest = static_cast<int>(k);
        }
        if (nBest < 0) {
            expected += text[i++];
            continue;
        }
        expected += table[nBest].second;
        pairs.push_back(nBest);
        i += table[nBest].first.size();
    }
    ASSERT_GT(pairs.size(), 1000u);
    for (Encoding e : {UTF8, UTF16BE, GBK}) {
        Case c{std::string(ENCODING_NAMES[e]) + ": 3,000 pairs", File(e, text), table, File(e, expected), pairs,
               CMatcher::DONE};
        Check(c, KindOf(e));
    }
}
