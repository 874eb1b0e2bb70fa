// Runs with a replacement table through the real engine over real files: every pair in one pass, the
// counts of each pair over a run, searches, pairs a file's encoding cannot hold, and a table of a hundred
// thousand pairs.
#include "collect/PairTableFile.h"
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <psapi.h>
#include <memory>
#include <string>
#include <vector>

namespace {
using Table = CReplaceEngine::PairTable;

std::string Gbk(const std::wstring& w)
{
    return Narrow(w);
}

std::string Utf16Le(const std::wstring& w)
{
    std::string s = "\xFF\xFE";
    for (wchar_t u : w) {
        s += static_cast<char>(u & 0xFF);
        s += static_cast<char>(u >> 8);
    }
    return s;
}

struct Outcome {
    bool bResult;
    int nFound, nReplaced;
    std::string remark;
};

Outcome Replace(CReplaceEngine& engine, const std::string& path)
{
    Outcome r{false, -1, -1, ""};
    CString remark;
    engine.m_nDecision = DECISION_REPLACE_ALL;
    r.bResult = engine.ProcessFile(Widen(path).c_str(), L"", L"", r.nFound, r.nReplaced, remark);
    r.remark = remark.GetString();
    return r;
}

std::vector<std::pair<int, int>> Totals(const CReplaceEngine& engine)
{
    std::vector<std::pair<int, int>> out;
    for (const CPairCounts::Count& c : engine.PairTotals())
        out.push_back({c.nFound, c.nReplaced});
    return out;
}
}

TEST(PairTableRun, EveryPairInOnePassWithEachPairsCountsOverTheRun)
{
    // Swapped words, the longest of three beginning at one place, the same find text twice (the first
    // wins), a replacement holding its own find text, and a pair no file holds.
    const auto pTable = std::make_shared<const Table>(Table{
        {L"猫", L"狗"}, {L"狗", L"猫"}, {L"北京", L"B"}, {L"北京市", L"BS"}, {L"北", L"N"},
        {L"猫", L"never"}, {L"a", L"aa"}, {L"nowhere", L"x"}});
    CTempDir dir;
    const struct File {
        const char* name;
        std::string before, after;
    } files[] = {
        {"gbk.txt", Gbk(L"猫和狗 北京市 北京 北方 a"), Gbk(L"狗和猫 BS B N方 aa")},
        {"utf8.txt", Utf8Text(L"\uFEFF狗狗猫 北京市a"), Utf8Text(L"\uFEFF猫猫狗 BSaa")},
        {"utf16.txt", Utf16Le(L"北北京京 猫"), Utf16Le(L"NB京 狗")},
    };
    CReplaceEngine engine;
    engine.SetTable(pTable);
    engine.Reset();
    const int found[] = {6, 5, 3};
    for (size_t i = 0; i < std::size(files); ++i) {
        const File& f = files[i];
        WriteBytes(dir / f.name, f.before);
        const Outcome r = Replace(engine, dir / f.name);
        EXPECT_TRUE(r.bResult) << f.name;
        EXPECT_EQ(r.remark, "替换成功") << f.name;
        EXPECT_EQ(r.nFound, found[i]) << f.name;
        EXPECT_EQ(r.nReplaced, r.nFound) << f.name;
        EXPECT_EQ(ReadBytes(dir / f.name), f.after) << f.name;
    }
    const std::vector<std::pair<int, int>> expected = {{3, 3}, {3, 3}, {2, 2}, {2, 2}, {2, 2}, {0, 0}, {2, 2}, {0, 0}};
    EXPECT_EQ(Totals(engine), expected);

    // Searched only: the same counts, nothing written; a new run starts its counts over.
    for (const File& f : files)
        WriteBytes(dir / f.name, f.before);
    engine.Reset();
    for (const File& f : files) {
        CString remark;
        int nFound = -1;
        EXPECT_TRUE(engine.SearchFile(Widen(dir / f.name).c_str(), L"", nFound, remark)) << f.name;
        EXPECT_EQ(std::string(remark), "仅查找");
        EXPECT_EQ(ReadBytes(dir / f.name), f.before) << f.name;
    }
    std::vector<std::pair<int, int>> searched;
    for (const auto& c : expected)
        searched.push_back({c.first, 0});
    EXPECT_EQ(Totals(engine), searched);
}

TEST(PairTableRun, APairAFileCannotHoldLeavesThatFileAsItWasAndOutOfTheCounts)
{
    const auto pTable = std::make_shared<const Table>(Table{{L"한", L"韩"}, {L"旧", L"\U0001F600"}, {L"x", L"y"}});
    CTempDir dir;
    const std::string gbk = dir / "gbk.txt", utf8 = dir / "utf8.txt", gbkNoEmoji = dir / "plain.txt";
    WriteBytes(gbk, Gbk(L"x 旧 x"));
    WriteBytes(utf8, Utf8Text(L"한 旧 x"));
    WriteBytes(gbkNoEmoji, Gbk(L"x 新"));
    CReplaceEngine engine;
    engine.SetTable(pTable);
    engine.Reset();
    const Outcome r1 = Replace(engine, gbk);
    EXPECT_FALSE(r1.bResult);
    EXPECT_EQ(r1.remark, "编码不能表示替换文本");
    EXPECT_EQ(ReadBytes(gbk), Gbk(L"x 旧 x"));
    const Outcome r2 = Replace(engine, utf8);
    EXPECT_EQ(r2.remark, "替换成功");
    EXPECT_EQ(ReadBytes(utf8), Utf8Text(L"韩 \U0001F600 y"));
    const Outcome r3 = Replace(engine, gbkNoEmoji);
    EXPECT_EQ(r3.remark, "替换成功");
    EXPECT_EQ(ReadBytes(gbkNoEmoji), Gbk(L"y 新"));
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {1, 1}, {2, 2}};
    EXPECT_EQ(Totals(engine), expected) << "the failed file's x counts for nothing";
    // A search of the 936 file counts its occurrence all the same.
    engine.Reset();
    CString remark;
    int nFound = -1;
    EXPECT_TRUE(engine.SearchFile(Widen(gbk).c_str(), L"", nFound, remark));
    EXPECT_EQ(nFound, 3);
}

TEST(PairTableRun, AHundredThousandPairsLoadAndRunWithinBoundedMemory)
{
    CTempDir dir;
    // Pair i turns "w<i>;" into "v<i>;": every find text differs, and many share beginnings.
    std::string tsv = "\xEF\xBB\xBF";
    const int PAIRS = 100000;
    for (int i = 0; i < PAIRS; ++i)
        tsv += "w" + std::to_string(i) + ";\tv" + std::to_string(i) + ";\r\n";
    WriteBytes(dir / "table.txt", tsv);
    auto pTable = std::make_shared<Table>();
    CPairTableFile tableFile;
    ASSERT_EQ(tableFile.Read(Widen(dir / "table.txt").c_str(), *pTable), CPairTableFile::OK);
    ASSERT_EQ(pTable->size(), static_cast<size_t>(PAIRS));
    std::string text, want;
    for (int i = 0; i < PAIRS; i += 7) {
        text += "w" + std::to_string(i) + "; ";
        want += "v" + std::to_string(i) + "; ";
    }
    // Several megabytes, and a file in UTF-16 too.
    std::string big, bigWant;
    for (int k = 0; k < 40; ++k) {
        big += text;
        bigWant += want;
    }
    WriteBytes(dir / "big.txt", big);
    WriteBytes(dir / "u16.txt", Utf16Le(Widen(text)));
    CReplaceEngine engine;
    engine.SetTable(pTable);
    engine.Reset();
    const Outcome r = Replace(engine, dir / "big.txt");
    EXPECT_EQ(r.remark, "替换成功");
    EXPECT_EQ(r.nFound, 40 * ((PAIRS + 6) / 7));
    EXPECT_TRUE(ReadBytes(dir / "big.txt") == bigWant);
    const Outcome r16 = Replace(engine, dir / "u16.txt");
    EXPECT_EQ(r16.remark, "替换成功");
    EXPECT_TRUE(ReadBytes(dir / "u16.txt") == Utf16Le(Widen(want)));
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    EXPECT_LT(counters.PeakPagefileUsage, 64u << 20) << "the table loaded and run in two encodings";
}

// With the search options the table's pairs are still one pass: without case the longest at a place wins
// by the same folding as a single text; whole words keep every pair to words; as patterns the first pair
// in the table that matches at a place wins, each replacement with its own groups.
TEST(PairTableRun, TheOptionsApplyToEveryPair)
{
    const struct Case {
        const char* name;
        CPatternMatcher::Options options;
        Table table;
        std::wstring before, after;
        std::vector<std::pair<int, int>> counts;
    } cases[] = {
        {"match case off", MatchOptions(false, false, false),
         {{L"apple", L"pear"}, {L"APPLE PIE", L"tart"}, {L"\u00C4", L"ae"}, {L"Apple", L"never"}},
         L"Apple pie and APPLE, \u00E4", L"tart and pear, ae", {{1, 1}, {1, 1}, {1, 1}, {0, 0}}},
        {"whole word", MatchOptions(true, true, false), {{L"cat", L"dog"}, {L"cat food", L"kibble"}},
         L"cat catalog cat food 猫cat", L"dog catalog kibble 猫cat", {{1, 1}, {1, 1}}},
        {"regex, each pair's own groups", MatchOptions(true, false, true),
         {{L"(\\d+)-(\\d+)", L"$2-$1"}, {L"(\\w+)@", L"[$1]"}, {L"\\d+", L"N"}}, L"12-34 ab@ 5", L"34-12 [ab] N",
         {{1, 1}, {1, 1}, {1, 1}}},
        {"regex, the first pair that matches at a place", MatchOptions(true, false, true), {{L"a", L"1"}, {L"ab", L"2"}},
         L"ab", L"1b", {{1, 1}, {0, 0}}},
        {"regex, a Chinese pair after a pair of digits", MatchOptions(true, false, true),
         {{L"(\\d+)-(\\d+)", L"$2-$1"}, {L"(狗)", L"[$1]"}}, L"12-34 狗", L"34-12 [狗]", {{1, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string path = dir / "a.txt";
        WriteBytes(path, Utf8Text(L"\uFEFF" + c.before));
        CReplaceEngine engine;
        engine.SetOptions(c.options);
        engine.SetTable(std::make_shared<const Table>(c.table));
        engine.Reset();
        const Outcome r = Replace(engine, path);
        EXPECT_EQ(r.remark, "替换成功");
        EXPECT_EQ(ReadBytes(path), Utf8Text(L"\uFEFF" + c.after));
        EXPECT_EQ(Totals(engine), c.counts);
        // The same in a 936 file, where it holds the texts.
        if (Widen(Gbk(c.before)) != c.before)
            continue;
        WriteBytes(path, Gbk(c.before));
        engine.Reset();
        const Outcome r936 = Replace(engine, path);
        EXPECT_EQ(r936.remark, "替换成功");
        EXPECT_EQ(ReadBytes(path), Gbk(c.after));
        EXPECT_EQ(Totals(engine), c.counts);
    }
}

// A search with the options writes no replacement: one the file's encoding cannot hold fails nothing.
TEST(PairTableRun, ASearchWithTheOptionsCountsAPairWhoseReplacementTheFileCannotHold)
{
    CTempDir dir;
    const std::string path = dir / "gbk.txt";
    WriteBytes(path, Gbk(L"abc 旧 ABC"));
    CReplaceEngine engine;
    engine.SetOptions(MatchOptions(false, false, false));
    engine.SetTable(std::make_shared<const Table>(Table{{L"b", L"한"}}));
    engine.Reset();
    CString remark;
    int nFound = -1;
    EXPECT_TRUE(engine.SearchFile(Widen(path).c_str(), L"", nFound, remark));
    EXPECT_EQ(nFound, 2);
    EXPECT_EQ(std::string(remark), "仅查找");
    EXPECT_EQ(ReadBytes(path), Gbk(L"abc 旧 ABC"));
}
