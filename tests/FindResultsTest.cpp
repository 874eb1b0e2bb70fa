// The search-only run and the window "查找结果": real files searched and left as they were, the counts a
// Replace-all run would find, line numbers over LF, CR LF and lone CR in each encoding, the kept lines
// and their limit, the real window's lines, keys, marks and place, and "仅查找(&F)" in the real main
// dialog.
#include "engine/found/LineCounter.h"
#include "engine/ReplaceEngine.h"
#include "engine/found/OccurrenceStore.h"
#include "mainwnd/FindResultsDlg.h"
#include "mainwnd/MainDlg.h"
#include "app/Settings.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include "WinApp.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
// MFC expects one application object in the process, built before any window is used. The FindOnly
// tests pass it to RunModal to run the main dialog.
CWinApp g_app;

// A text's characters as the bytes of one encoding, with where each character begins.
struct Encoded {
    // The two members are read together: starts turns an index into the wide text into an offset
    // in bytes, so one table of expectations written in characters serves every encoding.
    std::string bytes;
    std::vector<size_t> starts;  // one per character, and the end
};

// Walks the text one UTF-16 unit at a time, noting the byte offset before each unit is written.
// L"乙甲\n" in UTF-8 gives seven bytes and the starts 0, 3, 6, 7. A text for code page 936 must hold
// only characters it has, since the conversion below puts a default character for others without
// saying so.
Encoded Encode(const std::wstring& text, CTextEncoding::Kind kind)
{
    Encoded e;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        e.starts.push_back(e.bytes.size());
        if (kind == CTextEncoding::UTF16LE || kind == CTextEncoding::UTF16BE) {
            const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
            // The braces build a string from two chars, not from a C string, so the zero high byte
            // of an ASCII character is kept as a byte of the text.
            e.bytes += kind == CTextEncoding::UTF16LE ? std::string{lo, hi} : std::string{hi, lo};
        } else {
            // A surrogate pair is one character, both of its units beginning where it does.
            const int nUnits = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() ? 2 : 1;
            // Room for one character at a time is enough: a surrogate pair takes four bytes in
            // UTF-8, the longest case here.
            char buf[8];
            const int n = WideCharToMultiByte(kind == CTextEncoding::UTF8 ? CP_UTF8 : 936, 0, &text[i], nUnits, buf,
                                              8, nullptr, nullptr);
            e.bytes.append(buf, n);
            if (nUnits == 2)
                e.starts.push_back(e.starts.back());
            // Skips the low half of a pair already written, while the loop's own step moves past
            // the high half. Both halves have an entry in starts by now, so the indexes still
            // match those of the wide text.
            i += nUnits - 1;
        }
    }
    // The extra entry lets a test ask for the offset at i == text.size(), that is, after the last
    // character.
    e.starts.push_back(e.bytes.size());
    return e;
}

const char* KindName(CTextEncoding::Kind kind)
{
    // The enumerator's value is the index, so the names must stand in the order of
    // CTextEncoding::Kind. The table of marks in FileBytes depends on the same order.
    static const char* const names[] = {"936", "UTF-8", "UTF-16LE", "UTF-16BE"};
    return names[kind];
}

TEST(LineCounter, EveryLineEndCountsOnceInEveryEncodingWhereverTheBytesAreSplit)
{
    const std::vector<CTextEncoding::Kind> all = {CTextEncoding::ANSI, CTextEncoding::UTF8, CTextEncoding::UTF16LE,
                                                  CTextEncoding::UTF16BE};
    struct Case {
        std::vector<CTextEncoding::Kind> kinds;
        std::wstring text;
        // At each character and at the end: the line of the next byte, and the character it begins with.
        std::vector<int> lines;
        // Held as character indexes, since the byte offsets differ between encodings; e.starts
        // turns them into bytes at the comparison.
        std::vector<size_t> lineStarts;
    } cases[] = {
        {all, L"甲\n乙\r\n丙\r丁\r\r\n\n己\r",
         {1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 6, 6, 7, 7, 8},
         {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 10, 11, 12, 12, 14}},
        // Units whose bytes are a CR and an LF are no line ends.
        {{CTextEncoding::UTF16LE, CTextEncoding::UTF16BE}, L"\u0A0D\u0D0A\r\nx",
         {1, 1, 1, 2, 2, 2},
         {0, 0, 0, 3, 4, 4}},
    };
    for (const Case& c : cases) {
        // The tables are indexed up to and including text.size(), so a text edited without its
        // tables must stop here and not read past their ends.
        ASSERT_EQ(c.lines.size(), c.text.size() + 1);
        for (CTextEncoding::Kind kind : c.kinds) {
            const Encoded e = Encode(c.text, kind);
            for (size_t i = 0; i <= c.text.size(); ++i) {
                // The split runs over bytes, not characters, so it also falls inside a double-byte
                // character or between the two bytes of a UTF-16 unit. At both ends of the range
                // one of the two calls gets no bytes, which must change nothing.
                for (size_t split = 0; split <= e.starts[i]; ++split) {
                    CLineCounter counter(kind);
                    counter.Count(e.bytes.data(), split);
                    counter.Count(e.bytes.data() + split, e.starts[i] - split);
                    ASSERT_EQ(counter.Line(), static_cast<uint64_t>(c.lines[i]))
                        << KindName(kind) << " character " << i << " split at " << split;
                    ASSERT_EQ(counter.LineStart(), e.starts[c.lineStarts[i]])
                        << KindName(kind) << " character " << i << " split at " << split;
                    ASSERT_EQ(counter.Position(), e.starts[i]);
                }
            }
        }
    }
}

TEST(LineCounter, CountsLongRunsOfLineEndsHoweverTheyFallInTheBytesGiven)
{
    // Texts long enough to be counted many bytes at a time, their CR LF pairs at every offset, given in two
    // parts split at every byte: the line and the line's start after all of them.
    struct Case {
        std::string text;
        uint64_t nLine;
        uint64_t nLineStart;
    } cases[] = {
        {Repeat("\r\n", 300), 301, 600},
        {"\n" + Repeat("\r\n", 299) + "\r", 302, 600},
        {Repeat("\r", 300) + Repeat("\n", 300), 600, 600},
        {Repeat("ab\r\ncd\re\n", 40) + "tail", 121, 360},
        {Repeat("x", 33) + "\r" + Repeat("\n", 2) + Repeat("y", 300), 3, 36},
        {Repeat("\xBC\xD7\xD2\xD2\r\n", 100) + "\xB1\xFB", 101, 600},  // 甲乙, 丙 in 936
        {Repeat("z", 5000), 1, 0},
        {Repeat("\n", 4100), 4101, 4100},
    };
    for (const Case& c : cases) {
        // One table serves both kinds because neither encoding uses the byte of a CR or an LF
        // inside a longer character, so the 936 bytes below count alike when taken as UTF-8.
        for (CTextEncoding::Kind kind : {CTextEncoding::ANSI, CTextEncoding::UTF8}) {
            for (size_t split = 0; split <= c.text.size(); ++split) {
                CLineCounter counter(kind);
                counter.Count(c.text.data(), split);
                counter.Count(c.text.data() + split, c.text.size() - split);
                // The distance from the start of the array is the case's index, which names the
                // failing text without printing thousands of bytes.
                ASSERT_EQ(counter.Line(), c.nLine) << KindName(kind) << " text " << (&c - cases) << " split at " << split;
                ASSERT_EQ(counter.LineStart(), c.nLineStart)
                    << KindName(kind) << " text " << (&c - cases) << " split at " << split;
            }
        }
    }
}

// The offset returned is that of the line end itself, so it is also the length of the line.
// Without a line end it is the length given, as for L"abc". In the UTF-16 texts the first two
// units are made of the bytes 0D and 0A but are ordinary characters, so the end is at character 3,
// byte 6.
TEST(LineCounter, FindsTheLineEndInUnitsOfTheEncoding)
{
    struct Case {
        CTextEncoding::Kind kind;
        std::wstring text;
        size_t nChar;  // the character the line ends at
    } cases[] = {
        {CTextEncoding::ANSI, L"乙甲\r\n", 2},
        {CTextEncoding::UTF8, L"乙甲\n", 2},
        {CTextEncoding::UTF16LE, L"\u0A0D\u0D0Ax\ry", 3},
        {CTextEncoding::UTF16BE, L"\u0A0D\u0D0Ax\ny", 3},
        {CTextEncoding::UTF16LE, L"abc", 3},
    };
    for (const Case& c : cases) {
        const Encoded e = Encode(c.text, c.kind);
        CLineCounter counter(c.kind);
        EXPECT_EQ(counter.FindLineEnd(e.bytes.data(), e.bytes.size()), e.starts[c.nChar]) << KindName(c.kind);
    }
}

// A file's bytes in an encoding, with its byte-order mark.
std::string FileBytes(const std::wstring& text, CTextEncoding::Kind kind, bool bMark = true)
{
    // Indexed by kind as in KindName. Code page 936 has no mark, so its entry is empty and bMark
    // makes no difference to it. With bMark false a UTF-8 file has only its bytes to be recognised
    // by.
    static const char* const marks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    return (bMark ? std::string(marks[kind]) : std::string()) + Encode(text, kind).bytes;
}

// A fixed write time that no write made during a test would leave, so any write to the file
// afterwards shows up in HasOldTime.
const FILETIME OLD_TIME = {0x12345678, 0x01C00000};

void SetOldTime(const std::string& path)
{
    // Asking only for the right to write attributes is enough for SetFileTime, and it is granted
    // on a read-only file too. The tests that set FILE_ATTRIBUTE_READONLY before calling this
    // depend on that.
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    SetFileTime(h, nullptr, nullptr, &OLD_TIME);
    CloseHandle(h);
}

bool HasOldTime(const std::string& path)
{
    // Zeroed first, so that when the file cannot be queried the comparison is with a zero time and
    // the answer is false.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return CompareFileTime(&data.ftLastWriteTime, &OLD_TIME) == 0;
}

// Over the same bytes: what a search-only run reports, and what Replace all found.
struct Searched {
    bool result;
    int found;
    std::string remark;
    int replaceAllFound;
};

// Searches the file itself, checks that bytes and write time are untouched, then runs Replace all
// over a copy to get a count to compare with. The searched file stays in dir, because the store
// reads an occurrence's text from it when asked. Occurrences are always entered under row 0, and
// no search options are set.
Searched SearchAndReplaceAll(const CTempDir& dir, const std::string& name, const std::string& bytes,
                             const std::string& find, COccurrenceStore* pStore = nullptr)
{
    const std::string path = dir / name, copy = dir / ("copy-" + name);
    WriteBytes(path, bytes);
    SetOldTime(path);
    // No run can count -1, so a call that leaves its count unset fails the comparison in the
    // tests.
    Searched s = {false, -1, "", -1};
    {
        // The driver has no step to answer a dialog with. It is here so that Seen() can show that
        // the search opened none, and its block ends before the driver for Replace all is made.
        CDialogDriver driver;
        CReplaceEngine engine;
        CString remark;
        if (pStore)
            pStore->BeginFile(0, Widen(path));
        s.result = engine.SearchFile(Widen(path).c_str(), find.c_str(), s.found, remark, pStore);
        s.remark = remark.GetString();
        EXPECT_TRUE(driver.Seen().empty()) << name << ": nothing is asked";
    }
    EXPECT_EQ(ReadBytes(path), bytes) << name;
    EXPECT_TRUE(HasOldTime(path)) << name << ": its last-write time is as it was";

    // Replace all gets its own copy because it changes the file. Had it run on the searched one,
    // the store would show that file's lines as changed.
    WriteBytes(copy, bytes);
    CDialogDriver driver;
    driver.Then(CDialogDriver::Click(IDC_REPLACE_ALL));
    CReplaceEngine engine;
    int replaced = 0;
    CString remark;
    engine.ProcessFile(copy.c_str(), find.c_str(), "R", s.replaceAllFound, replaced, remark);
    // The copy must go, or the listing of the directory in the next test would hold more than the
    // files searched.
    DeleteFileA(copy.c_str());
    return s;
}

TEST(SearchOnly, FindsWhatReplaceAllFindsAndLeavesEveryFileAsItWas)
{
    // The repeat count rounds down but adds 100 repeats of nine bytes, so the text is more than
    // 890 bytes longer than four windows and the offsets below all lie inside it.
    const size_t nWindow = CReplaceEngine::READ_WINDOW_SIZE;
    // Over four windows of text with occurrences at the windows' edges, a zero in one slice, and
    // the find text's bytes inside double-byte characters, which are no occurrences.
    std::string big = Repeat("abcdefg\r\n", 4 * nWindow / 9 + 100);
    // These offsets put one occurrence just before the first window's edge, one across the second
    // with a single byte before it, one starting right at the third, and one a byte behind that.
    for (size_t at : {nWindow - 3, 2 * nWindow - 1, 3 * nWindow, 3 * nWindow + 4})
        big.replace(at, 3, "XYZ");
    // The occurrence 100 bytes behind this zero is not counted, but those near the later edges
    // are: a zero hides only the rest of its own slice. So four are expected, not five.
    big[nWindow + 100] = '\0';
    big.replace(nWindow + 200, 3, "XYZ");  // behind the zero: not searched
    // The find texts are bytes of code page 936 whatever the file's encoding, so the engine has to
    // convert them for each file. In overlap.txt the two matches are at 0 and 2: a search goes on
    // behind a match, so "aaaaa" does not hold four.
    struct Case {
        const char* name;
        std::string bytes;
        const char* find;
        int found;
    } cases[] = {
        {"gbk.txt", FileBytes(L"甲乙丙\n甲乙\r\n乙丙", CTextEncoding::ANSI), "乙", 3},
        // 甲乙 is BC D7 D2 D2 in 936: D7 D2 begins inside 甲.
        {"gbk-middle.txt", FileBytes(L"甲乙", CTextEncoding::ANSI), "\xD7\xD2", 0},
        {"utf8.txt", FileBytes(L"x甲乙\r甲乙 甲", CTextEncoding::UTF8), "甲乙", 2},
        {"utf8-nomark.txt", FileBytes(L"é甲乙\n甲乙", CTextEncoding::UTF8, false), "甲乙", 2},
        {"utf16le.txt", FileBytes(L"甲乙\r\n甲乙甲乙", CTextEncoding::UTF16LE), "甲乙", 3},
        {"utf16be.txt", FileBytes(L"甲乙\r\n甲乙甲", CTextEncoding::UTF16BE), "甲乙", 2},
        {"big.txt", big, "XYZ", 4},
        {"overlap.txt", "aaaaa", "aa", 2},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        // A new store for each file makes its total comparable with that one file's count.
        COccurrenceStore store;
        const Searched s = SearchAndReplaceAll(dir, c.name, c.bytes, c.find, &store);
        EXPECT_TRUE(s.result) << c.name;
        EXPECT_EQ(s.remark, "仅查找") << c.name;
        EXPECT_EQ(s.found, c.found) << c.name;
        EXPECT_EQ(s.found, s.replaceAllFound) << c.name;
        EXPECT_EQ(store.GetTotal(), static_cast<uint64_t>(c.found)) << c.name;
    }
    std::vector<std::string> names;
    for (const Case& c : cases)
        names.push_back(c.name);
    // Both lists are sorted before comparing, so the test does not depend on the order in which
    // the directory is listed.
    std::sort(names.begin(), names.end());
    std::vector<std::string> seen = ListDir(dir.Path());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, names) << "no new file is left";
}

TEST(SearchOnly, ShowsTwoHundredCharactersAroundTheOccurrence)
{
    // Three files searched into one store: a long line, a line with a tab and a character outside the
    // basic plane where the cut falls, and a match longer than a line's room, with the regex option.
    CTempDir dir;
    COccurrenceStore store;
    Searched s = SearchAndReplaceAll(dir, "long.txt", std::string(100, 'b') + "FIND" + std::string(300, 'a'),
                                     "FIND", &store);
    s = SearchAndReplaceAll(dir, "pair.txt", FileBytes(L"\txF" + std::wstring(198, L'c') + L"\U0001F600", CTextEncoding::UTF8),
                            "F", &store);
    {
        // Searched without SearchAndReplaceAll, which sets no options and knows only row 0. This
        // occurrence needs the regex option, a row of its own and a replacement text.
        CReplaceEngine engine;
        CPatternMatcher::Options options;
        options.bRegex = true;
        engine.SetOptions(options);
        const std::string path = dir / "many.txt";
        WriteBytes(path, std::string(250, 'F') + "after");
        store.BeginFile(2, Widen(path));
        int nFound = 0;
        CString remark;
        EXPECT_TRUE(engine.SearchFile(Widen(path).c_str(), "F+", nFound, remark, &store, "NEW"));
    }
    ASSERT_EQ(store.GetCount(), 3u);

    // The 100 characters before the match are cut to the last 60. With the four of the match, 136
    // are left of the 200 for what follows it.
    COccurrenceStore::COccurrence o = store.Get(0);
    EXPECT_EQ(o.nRow, 0);
    EXPECT_EQ(o.nLine, 1u);
    EXPECT_EQ(o.strText, std::wstring(60, L'b') + L"FIND" + std::wstring(136, L'a'));
    EXPECT_EQ(o.nMarkStart, 60u);
    EXPECT_EQ(o.nMarkLength, 4u);
    EXPECT_EQ(store.GetPath(0), Widen(dir / "long.txt"));

    // A surrogate pair where the cut falls is kept whole or not at all; a tab shows as a space.
    o = store.Get(1);
    EXPECT_EQ(o.strText, L" xF" + std::wstring(197, L'c'));
    EXPECT_EQ(o.nMarkStart, 2u);

    // The match is 250 characters long and fills the whole line shown, so neither "after" nor the
    // last 50 are kept. The mark is cut to the same 200, so that it never reaches past the text.
    o = store.Get(2);
    EXPECT_EQ(o.nRow, 2);
    EXPECT_EQ(o.strText, std::wstring(200, L'F'));
    EXPECT_EQ(o.nMarkLength, 200u);
    EXPECT_EQ(o.strReplacement, L"NEW");
    EXPECT_TRUE(store.HasReplacements());
}

TEST(SearchOnly, ShowsOnlyTheLiveTextAndNothingOfAFileChangedSince)
{
    // The text after a zero is not searched, and is not shown either.
    CTempDir dir;
    COccurrenceStore store;
    // The zero is added as a single char, since a string literal holding it would be cut there
    // when turned into a std::string.
    std::string bytes = "one needle two";
    bytes += '\0';
    bytes += " three\r\nfour needle";
    SearchAndReplaceAll(dir, "zero.txt", bytes, "needle", &store);
    // The second occurrence lies further on than the lines counted for the first are read.
    const std::string filler = Repeat("x\n", 150000);
    SearchAndReplaceAll(dir, "changed.txt", "a needle\n" + filler + "b needle\n", "needle", &store);
    ASSERT_EQ(store.GetCount(), 3u) << "the occurrence behind the zero is not searched";
    EXPECT_EQ(store.Get(0).strText, L"one needle two");
    // Only the first occurrence of changed.txt is read before the file changes. The test needs
    // this: reading the second here would count its line, 150002, and the zero expected below
    // would no longer hold.
    EXPECT_EQ(store.Get(1).strText, L"a needle");

    // Once the file is no longer as it was searched, its lines say so. A line counted before keeps its
    // number; one not yet counted can no longer be.
    const std::string path = dir / "changed.txt";
    // The new bytes have the same length and the same line ends, with one letter different, so the
    // size of the file cannot give the change away.
    WriteBytes(path, "c needle\n" + filler + "b needle\n");
    // Called after each change on disk and before the next Get. Nothing is expected here of a Get
    // without it.
    store.ReadAgain();
    for (size_t i : {size_t(1), size_t(2)}) {
        const COccurrenceStore::COccurrence o = store.Get(i);
        EXPECT_EQ(o.strText, COccurrenceStore::CHANGED_TEXT) << i;
        // Lines are numbered from 1, so 0 stands for a number that is not known.
        EXPECT_EQ(o.nLine, i == 1 ? 1u : 0u) << i;
        EXPECT_EQ(o.nMarkLength, 0u) << i;
    }
    // A file that is gone counts as changed, so its occurrences stay in the list and still have a
    // text to show.
    DeleteFileA(path.c_str());
    store.ReadAgain();
    EXPECT_EQ(store.Get(2).strText, COccurrenceStore::CHANGED_TEXT);
    EXPECT_EQ(store.Get(0).strText, L"one needle two") << "the other file's lines are shown as before";
}

TEST(SearchOnly, ListsEachOccurrenceWithItsLineInEveryEncoding)
{
    const std::wstring text = L"one 针 a\r\ntwo\rthree 针 x 针\nfour\r\n\r\n针";
    struct Expected {
        uint64_t nLine;
        std::wstring strText;
        size_t nMarkStart;
    } expected[] = {
        {1, L"one 针 a", 4},
        {3, L"three 针 x 针", 6},
        {3, L"three 针 x 针", 10},
        {6, L"针", 0},
    };
    CTempDir dir;
    // The mark is given in characters of the shown text, not in bytes of the file, so the same
    // table holds for one, two or three bytes to a character.
    for (CTextEncoding::Kind kind : {CTextEncoding::ANSI, CTextEncoding::UTF8, CTextEncoding::UTF16LE,
                                     CTextEncoding::UTF16BE}) {
        COccurrenceStore store;
        const Searched s = SearchAndReplaceAll(dir, "lines.txt", FileBytes(text, kind), "针", &store);
        ASSERT_EQ(store.GetCount(), 4u) << KindName(kind);
        for (size_t i = 0; i < 4; ++i) {
            const COccurrenceStore::COccurrence o = store.Get(i);
            EXPECT_EQ(o.nLine, expected[i].nLine) << KindName(kind) << " occurrence " << i;
            EXPECT_EQ(o.strText, expected[i].strText) << KindName(kind) << " occurrence " << i;
            EXPECT_EQ(o.nMarkStart, expected[i].nMarkStart) << KindName(kind) << " occurrence " << i;
            EXPECT_EQ(o.nMarkLength, 1u);
        }
    }
}

TEST(SearchOnly, CountsLinesAcrossWindowsAndCutsLongLines)
{
    // 1,200,000 lines of every kind of end before the occurrence (more than the engine holds at once),
    // which stands in a line of 100,000 characters: its line is counted across many windows, and 200
    // characters of it are kept.
    const std::string lines = Repeat("a\nbb\r\nc\r", 400000);
    // Each repeat of the block before has three line ends in eight bytes, so 400,000 of them fill
    // 3,200,000 bytes and leave the long line as number 1,200,001. The CR LF behind it puts the
    // last NEEDLE on the next line.
    const std::string longLine = std::string(50000, 'p') + "NEEDLE" + std::string(50000, 's');
    COccurrenceStore store;
    CTempDir dir;
    const Searched s = SearchAndReplaceAll(dir, "long.txt", lines + longLine + "\r\nNEEDLE", "NEEDLE", &store);
    EXPECT_EQ(s.found, 2);
    ASSERT_EQ(store.GetCount(), 2u);
    COccurrenceStore::COccurrence o = store.Get(0);
    EXPECT_EQ(o.nLine, 1200001u);
    // 60 characters before, 6 of the match and 134 behind it make up the 200.
    EXPECT_EQ(o.strText, std::wstring(COccurrenceStore::BEFORE_CHARS, L'p') + L"NEEDLE" +
                             std::wstring(COccurrenceStore::TEXT_CHARS - COccurrenceStore::BEFORE_CHARS - 6, L's'));
    EXPECT_EQ(store.Get(1).nLine, 1200002u);
    EXPECT_EQ(store.Get(1).strText, L"NEEDLE");
}

TEST(SearchOnly, PastTheLimitEveryOccurrenceIsCountedAndTheKeptOnesKeepTheirLines)
{
    // Two files searched into one store, by the byte search and by the pattern search: the first holds
    // nFirst occurrences, one a line after a line of its own, the second three more on lines 2 to 4.
    const int nMax = COccurrenceStore::MAX_KEPT;
    // The counts lie on both sides of the limit. With nMax - 2 the second file's first two
    // occurrences are still kept and its third is only counted. From nMax on, none of the second
    // file's are kept, yet they go into its count and the total.
    struct Case {
        int nFirst;
        bool bRegex;
    } cases[] = {{nMax - 2, false}, {nMax, false}, {nMax + 1, false}, {nMax + 5000, false},
                 {nMax - 2, true},  {nMax, true},  {nMax + 1, true}};
    CTempDir dir;
    for (const Case& c : cases) {
        const std::string first = dir / "first.txt", second = dir / "second.txt";
        WriteBytes(first, "head\r\n" + Repeat("ab needle\r\n", static_cast<size_t>(c.nFirst)));
        WriteBytes(second, "top\nneedle 1\nneedle 2\nneedle 3\n");
        COccurrenceStore store;
        CReplaceEngine engine;
        CPatternMatcher::Options options;
        options.bRegex = c.bRegex;
        engine.SetOptions(options);
        // The pattern matches just what the plain text does, so both ways of searching share the
        // expectations below.
        const char* find = c.bRegex ? "ne+dle" : "needle";
        int nFound[2] = {-1, -1};
        CString remark;
        store.BeginFile(0, Widen(first));
        EXPECT_TRUE(engine.SearchFile(Widen(first).c_str(), find, nFound[0], remark, &store));
        store.BeginFile(1, Widen(second));
        EXPECT_TRUE(engine.SearchFile(Widen(second).c_str(), find, nFound[1], remark, &store));

        const std::string name = std::to_string(c.nFirst) + (c.bRegex ? " pattern" : " bytes");
        EXPECT_EQ(nFound[0], c.nFirst) << name;
        EXPECT_EQ(nFound[1], 3) << name;
        EXPECT_EQ(store.GetTotal(), static_cast<uint64_t>(c.nFirst) + 3) << name;
        // The first, middle and last kept records are enough, since they show both files and the
        // edge of the limit.
        const size_t nKept = std::min<size_t>(static_cast<size_t>(c.nFirst) + 3, nMax);
        ASSERT_EQ(store.GetCount(), nKept) << name;
        // Every kept occurrence is on its own line, after the first file's head or the second's top.
        for (size_t i : {size_t(0), nKept / 2, nKept - 1}) {
            const COccurrenceStore::COccurrence o = store.Get(i);
            const bool bSecond = i >= static_cast<size_t>(c.nFirst);
            EXPECT_EQ(o.nRow, bSecond ? 1 : 0) << name << " record " << i;
            EXPECT_EQ(o.nLine, bSecond ? i - c.nFirst + 2 : i + 2) << name << " record " << i;
            EXPECT_EQ(o.strText, bSecond ? L"needle " + std::to_wstring(i - c.nFirst + 1) : std::wstring(L"ab needle"))
                << name << " record " << i;
            EXPECT_EQ(o.nMarkStart, bSecond ? 0u : 3u) << name << " record " << i;
        }
    }
}

TEST(SearchOnly, SearchesAReadOnlyFile)
{
    CTempDir dir;
    const std::string path = dir / "ro.txt";
    WriteBytes(path, "a needle, a needle");
    // Set before the search, so the engine has to manage with read access alone. SetOldTime still
    // works on the file, as it asks only for the attributes.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    SetOldTime(path);
    CReplaceEngine engine;
    int found = 0;
    CString remark;
    // No store is passed: a search can count without keeping any occurrence.
    EXPECT_TRUE(engine.SearchFile(Widen(path).c_str(), "needle", found, remark));
    EXPECT_EQ(found, 2);
    EXPECT_STREQ(remark.GetString(), "仅查找");
    EXPECT_TRUE(HasOldTime(path));
    EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    // A file that cannot be opened gives false with a remark of its own, so the caller need not
    // look at the count to tell it from a search that found nothing.
    EXPECT_FALSE(engine.SearchFile(Widen(dir / "missing.txt").c_str(), "needle", found, remark));
    EXPECT_STREQ(remark.GetString(), "不能打开文件");
}

// A search-only run of one file into the store, with the search options given.
void SearchWithOptions(COccurrenceStore& store, const std::string& path, const char* find,
                       const CPatternMatcher::Options& options)
{
    // The engine lives only for this call, while the store goes on being used by the caller. The
    // options have to be set before the search and the file announced to the store first, so that
    // its occurrences get a row and a path.
    CReplaceEngine engine;
    engine.SetOptions(options);
    store.BeginFile(0, Widen(path));
    int nFound = 0;
    CString remark;
    EXPECT_TRUE(engine.SearchFile(Widen(path).c_str(), find, nFound, remark, &store)) << remark.GetString();
}

// An occurrence that begins with the LF of a CR LF lies on the line that CR LF ends, as one that begins
// with a lone LF does: the same text gives the same lines, and shows the same, whatever its line ends.
TEST(SearchOnly, AnOccurrenceBeginningAtTheLfOfACrLfIsOnTheLineThatCrLfEnds)
{
    // One set of expectations serves both kinds of line end: a CR LF is shown as a single space,
    // just as an LF is, so the text and the mark have the same lengths.
    struct Expected {
        uint64_t nLine;
        std::wstring strText;
        size_t nMarkStart, nMarkLength;
    };
    const struct Case {
        const char* name;
        std::wstring text;  // its line ends written as LF
        const char* find;
        std::vector<Expected> expected;
    } cases[] = {
        {"a line end and a word", L"a\nfoo\n甲乙", "\\n\\w+", {{1, L"a foo", 1, 4}, {2, L"foo 甲乙", 3, 3}}},
        {"a line end alone", L"a\nfoo\nbar", "\\n", {{1, L"a foo", 1, 1}, {2, L"foo bar", 3, 1}}},
        {"an empty line", L"a\n\nb", "\\n", {{1, L"a ", 1, 1}, {2, L" b", 0, 1}}},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        // Every text is written once with each kind of line end, by replacing its LFs.
        for (const wchar_t* end : {L"\n", L"\r\n"}) {
            std::wstring text;
            for (wchar_t ch : c.text)
                text += ch == L'\n' ? std::wstring(end) : std::wstring(1, ch);
            for (CTextEncoding::Kind kind : {CTextEncoding::ANSI, CTextEncoding::UTF8, CTextEncoding::UTF16LE,
                                             CTextEncoding::UTF16BE}) {
                SCOPED_TRACE(std::string(c.name) + ", " + KindName(kind) + (end[0] == L'\r' ? ", CR LF" : ", LF"));
                const std::string path = dir / "ends.txt";
                WriteBytes(path, FileBytes(text, kind));
                COccurrenceStore store;
                SearchWithOptions(store, path, c.find, MatchOptions(true, false, true));
                ASSERT_EQ(store.GetCount(), c.expected.size());
                for (size_t i = 0; i < c.expected.size(); ++i) {
                    const COccurrenceStore::COccurrence o = store.Get(i);
                    EXPECT_EQ(o.nLine, c.expected[i].nLine) << "occurrence " << i;
                    EXPECT_EQ(o.strText, c.expected[i].strText) << "occurrence " << i;
                    EXPECT_EQ(o.nMarkStart, c.expected[i].nMarkStart) << "occurrence " << i;
                    EXPECT_EQ(o.nMarkLength, c.expected[i].nMarkLength) << "occurrence " << i;
                }
            }
        }
    }
    // Many short lines, shifted a byte at a time: wherever the reads that count lines end, in one of these
    // files a read's end falls between the CR and the LF of a line end.
    for (size_t nShift = 0; nShift < 5; ++nShift) {
        SCOPED_TRACE("many lines shifted by " + std::to_string(nShift));
        const std::string path = dir / "many.txt";
        // A line is five bytes long, so the five shifts move the gap between CR and LF through
        // each position a read's end can have relative to a line. Of the 299,999 occurrences the
        // first 100,000 are kept, and occurrence i starts at the end of line i + 1.
        WriteBytes(path, std::string(nShift, 'x') + Repeat("xxx\r\n", 300000));
        COccurrenceStore store;
        SearchWithOptions(store, path, "\\n\\w+", MatchOptions(true, false, true));
        ASSERT_EQ(store.GetCount(), 100000u);
        for (size_t i = 0; i < store.GetCount(); ++i) {
            const uint64_t nLine = store.Get(i).nLine;
            // Stops at the first wrong line, because one miscounted line end would shift all those
            // behind it and give a failure for each.
            if (nLine != i + 1) {
                ADD_FAILURE() << "occurrence " << i << " on line " << nLine;
                break;
            }
        }
    }
}

// The text shown before an occurrence is cut to its share of the line; where the cut falls between the
// two halves of a character beyond the basic plane, the character goes whole, and the mark stays on the
// occurrence.
TEST(SearchOnly, ALineCutWithinACharacterBeyondTheBasicPlaneDropsItWhole)
{
    const std::wstring emoji = L"\U0001F600";
    // With a share of 60 units, a pair and 59 letters are 61, so the cut would leave the pair's
    // low half: it is dropped and 59 are shown. A pair and 58 letters fit exactly. With two pairs
    // and 57 letters the cut lies in the first pair, and the second is shown whole.
    const size_t nBefore = COccurrenceStore::BEFORE_CHARS;
    const struct Case {
        const char* name;
        std::wstring before, shown;  // the line before the occurrence, and what of it is shown
    } cases[] = {
        {"the cut within the pair", emoji + std::wstring(nBefore - 1, L'b'), std::wstring(nBefore - 1, L'b')},
        {"the pair just fits", emoji + std::wstring(nBefore - 2, L'b'), emoji + std::wstring(nBefore - 2, L'b')},
        {"the cut before the pair", L"x" + emoji + std::wstring(nBefore - 2, L'b'),
         emoji + std::wstring(nBefore - 2, L'b')},
        {"two pairs, the cut within the first", emoji + emoji + std::wstring(nBefore - 3, L'b'),
         emoji + std::wstring(nBefore - 3, L'b')},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        // Code page 936 is left out because it has no bytes for this character.
        for (CTextEncoding::Kind kind : {CTextEncoding::UTF8, CTextEncoding::UTF16LE, CTextEncoding::UTF16BE}) {
            SCOPED_TRACE(std::string(c.name) + ", " + KindName(kind));
            COccurrenceStore store;
            const std::string name = std::string("pair-") + KindName(kind) + ".txt";
            SearchAndReplaceAll(dir, name, FileBytes(c.before + L"FIND after", kind), "FIND", &store);
            ASSERT_EQ(store.GetCount(), 1u);
            const COccurrenceStore::COccurrence o = store.Get(0);
            EXPECT_EQ(o.strText, c.shown + L"FIND after");
            // The mark moves with the text dropped: it begins at 59 and not at 60 when a half had
            // to go.
            EXPECT_EQ(o.nMarkStart, c.shown.size());
            EXPECT_EQ(o.nMarkLength, 4u);
        }
    }
}

TEST(OccurrenceStore, PastTheLimitOccurrencesAreCountedAndMemoryStaysBounded)
{
    COccurrenceStore store;
    const size_t nStart = PrivateBytes();
    store.BeginFile(0, L"C:\\a.txt");
    // Neither file needs to exist: Add only records offsets, and the texts are never asked for in
    // this test.
    for (int i = 0; i < COccurrenceStore::MAX_KEPT; ++i)
        store.Add(100ull * i + 20, 100ull * i + 80, 100ull * i + 81);
    const size_t nFull = PrivateBytes();
    store.BeginFile(1, L"C:\\b.txt");
    for (int i = 0; i < 900000; ++i)
        store.Add(0, 0, 1);
    // The first bound allows about 125 bytes for each of the 100,000 records. The second is
    // 1,048,576 bytes for 900,000 more calls, little more than one byte each, which no kept record
    // could fit in.
    const size_t nAfter = PrivateBytes();

    EXPECT_EQ(store.GetCount(), static_cast<size_t>(COccurrenceStore::MAX_KEPT));
    EXPECT_EQ(store.GetTotal(), 1000000u);
    // 100,000 records of a few dozen bytes: their texts are read when shown, and not kept.
    EXPECT_LT(nFull - nStart, 12u << 20);
    EXPECT_LT(nAfter - nFull, 1u << 20) << "nothing more is kept past the limit";
}

// Lets this thread's messages through until done() holds or nMs have passed.
bool Pump(const std::function<bool()>& done, DWORD nMs = 5000)
{
    // The queue is emptied before done() is asked, so the condition sees the effect of messages
    // already posted. A condition that is never true simply lets the window work for nMs, as the
    // test of the mark does.
    const DWORD nStart = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        // The difference of the unsigned ticks stays right when the counter wraps round to zero.
        if (GetTickCount() - nStart > nMs)
            return false;
        // Sleeps until a message comes, or for 10 ms, so that a condition no message announces is
        // still looked at again soon.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Presses the keys in the order given and releases them in reverse: Ctrl and C become Ctrl down, C
// down, C up, Ctrl up. The input goes to whichever window is in front, so Shown has to bring its
// window there first.
void PressKeys(const std::vector<WORD>& keys)
{
    std::vector<INPUT> inputs;
    for (int up = 0; up < 2; ++up) {
        for (size_t i = 0; i < keys.size(); ++i) {
            const WORD vk = up ? keys[keys.size() - 1 - i] : keys[i];
            INPUT in = {};
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = vk;
            in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
            in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(in);
        }
    }
    // Sent in one call, so no other input can come between the keys of a combination.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The files the three occurrences below lie in, for as long as the tests run.
const CTempDir& ResultsDir()
{
    // Made at the first call and kept until the program ends: the stores read these files again
    // when a line is shown, so they must outlive each test.
    static CTempDir dir;
    return dir;
}
std::wstring OnePath()
{
    // The folder's name is not ASCII, so the wide path is tested on its way through search, list,
    // opening and copying. ThreeOccurrences has to create the folder before this file can be
    // written.
    return ResultsDir() / std::wstring(L"甲\\one.txt");
}
std::wstring TwoPath()
{
    return ResultsDir() / std::wstring(L"two.txt");
}

// What a search-only run lists for these files, each the job list's row given.
std::shared_ptr<COccurrenceStore> SearchedInto(const std::vector<std::pair<int, std::wstring>>& rows, const char* find)
{
    // Shared ownership, because the window keeps hold of the store beyond the call that shows it.
    auto store = std::make_shared<COccurrenceStore>();
    CReplaceEngine engine;
    for (const auto& row : rows) {
        int nFound = 0;
        CString remark;
        // The row counts from 0 here and from 1 in the window: 0 and 2 are shown as 1 and 3.
        store->BeginFile(row.first, row.second);
        EXPECT_TRUE(engine.SearchFile(row.second.c_str(), find, nFound, remark, store.get()));
    }
    return store;
}

// Two files searched: rows 1 and 3 of a job list, the first with two occurrences.
std::shared_ptr<COccurrenceStore> ThreeOccurrences()
{
    // The result is not looked at, since the folder is already there from the second call on. The
    // files are written anew each time with the same bytes.
    CreateDirectoryW((ResultsDir() / std::wstring(L"甲")).c_str(), nullptr);
    WriteBytes(OnePath(), "alpha needle omega\r\n\r\nneedle\r\n");
    WriteBytes(TwoPath(), Repeat("\n", 11) + "xneedley");
    return SearchedInto({{0, OnePath()}, {2, TwoPath()}}, "needle");
}

// An owner for the window, as the main dialog is, and the window itself, shown and in front.
struct Shown {
    HWND hOwner;
    CFindResultsDlg dlg;
    HWND hList = nullptr;

    explicit Shown(std::shared_ptr<const COccurrenceStore> store, bool bForgetPlace = true)
    {
        // The window remembers its place in the registry. Forgetting it makes each test start as
        // on a first use; only the test that opens the window again keeps it.
        if (bForgetPlace) {
            HKEY hKey;
            // If the key does not exist there is no place to forget, so a failure to open it is
            // passed over.
            if (RegOpenKeyExW(HKEY_CURRENT_USER, CSettings::KEY, 0, KEY_SET_VALUE, &hKey) == ERROR_SUCCESS) {
                RegDeleteValueW(hKey, CFindResultsDlg::PLACE_SETTING);
                RegCloseKey(hKey);
            }
        }
        hOwner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE | WS_CAPTION, 40, 40, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
        owner.Attach(hOwner);
        // EXPECT, since a fatal assertion returns from its function and cannot be used in a
        // constructor.
        EXPECT_TRUE(dlg.ShowResults(&owner, std::move(store)));
        hList = GetDlgItem(dlg.m_hWnd, IDC_RESULTS);
        // Both the foreground and the focus matter: PressKeys sends real keyboard input, which
        // reaches the list only if this window is in front and the list has the focus.
        SetForegroundWindow(dlg.m_hWnd);
        SetFocus(hList);
        Pump([&] { return GetForegroundWindow() == dlg.m_hWnd; }, 2000);
    }
    ~Shown()
    {
        // The order counts. The results window closes before its owner, because Windows destroys
        // owned windows along with theirs. The CWnd then lets go of the handle, so that its
        // destructor does not destroy a window that is already gone.
        dlg.Close();
        owner.Detach();
        DestroyWindow(hOwner);
    }
    // ShowResults takes a window object, so this one is attached to the plain handle. It does not
    // own the window, which the destructor above destroys itself.
    CWnd owner;
};

TEST(FindResultsWindow, ShowsOneLinePerOccurrence)
{
    Shown shown(ThreeOccurrences());
    const HWND hDlg = shown.dlg.m_hWnd;
    EXPECT_EQ(WideWindowText(hDlg), L"查找结果");
    EXPECT_TRUE(GetWindow(hDlg, GW_OWNER) == shown.hOwner);
    EXPECT_TRUE(IsWindowVisible(hDlg));
    EXPECT_EQ(GetWindowLongW(hDlg, GWL_STYLE) & WS_THICKFRAME, static_cast<LONG>(WS_THICKFRAME)) << "resizable";
    // An owner-data list keeps no texts and asks for each line when it needs it, which is what
    // lets 100,000 occurrences be listed and a changed file show as such on a repaint.
    EXPECT_EQ(GetWindowLongW(shown.hList, GWL_STYLE) & LVS_OWNERDATA, static_cast<LONG>(LVS_OWNERDATA));
    ASSERT_EQ(ListView_GetItemCount(shown.hList), 3);
    const std::vector<std::vector<std::wstring>> expected = {
        {L"1", OnePath(), L"1", L"alpha needle omega"},
        {L"1", OnePath(), L"3", L"needle"},
        {L"3", TwoPath(), L"12", L"xneedley"},
    };
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(CellTextW(shown.hList, i, c), expected[i][c]) << "line " << i << " column " << c;
    EXPECT_EQ(WideWindowText(GetDlgItem(hDlg, IDC_RESULTS_NOTE)), L"共找到 3 处");
    EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(shown.hList)), 4) << "no replacement column for a plain search";
}

TEST(FindResultsWindow, ShowsAFileChangedSinceTheSearchAsSuchOnceRepainted)
{
    const std::wstring path = ResultsDir() / std::wstring(L"changes.txt");
    WriteBytes(path, "\nxneedley");
    Shown shown(SearchedInto({{0, path}}, "needle"));
    // Reading the cell first also has the line counted while the file is still as it was searched,
    // so the 2 can be kept afterwards.
    EXPECT_EQ(CellTextW(shown.hList, 0, CFindResultsDlg::COLUMN_TEXT), L"xneedley");
    // The length and the occurrence itself stay as they were; only the letter behind it differs.
    // That is enough for the whole file to count as changed.
    WriteBytes(path, "\nxneedlez");
    // Invalidating and then updating paints the list before the next line runs, and it is the
    // painting that makes the window look at the file again.
    InvalidateRect(shown.hList, nullptr, TRUE);
    UpdateWindow(shown.hList);
    EXPECT_EQ(CellTextW(shown.hList, 0, CFindResultsDlg::COLUMN_TEXT), COccurrenceStore::CHANGED_TEXT);
    EXPECT_EQ(CellTextW(shown.hList, 0, CFindResultsDlg::COLUMN_LINE), L"2");
}

TEST(FindResultsWindow, SaysWhenOnlyTheFirstOccurrencesAreListed)
{
    const std::wstring path = ResultsDir() / std::wstring(L"many.txt");
    // One occurrence to a line and five more than are kept: the last line listed is therefore
    // 100,000, while the note gives all 100,005.
    WriteBytes(path, Repeat("x\n", COccurrenceStore::MAX_KEPT + 5));
    Shown shown(SearchedInto({{0, path}}, "x"));
    EXPECT_EQ(ListView_GetItemCount(shown.hList), COccurrenceStore::MAX_KEPT);
    EXPECT_EQ(WideWindowText(GetDlgItem(shown.dlg.m_hWnd, IDC_RESULTS_NOTE)),
              L"共找到 100005 处，只显示前 100000 处");
    EXPECT_EQ(CellTextW(shown.hList, COccurrenceStore::MAX_KEPT - 1, 2), L"100000");
}

// Every ShellExecuteW the program makes: the file it was asked to open, and how.
std::vector<std::wstring> g_opened;
HINSTANCE WINAPI RecordOpen(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR, LPCWSTR, INT)
{
    // The bar keeps operation and file apart in one string. No operation is recorded as an empty
    // one, so an open with the default action reads "|path".
    g_opened.push_back(std::wstring(lpOperation ? lpOperation : L"") + L"|" + lpFile);
    // ShellExecuteW reports success with a value above 32, so the program takes the file as
    // opened.
    return reinterpret_cast<HINSTANCE>(42);
}

TEST(FindResultsWindow, EnterAndDoubleClickOpenTheLinesFile)
{
    CImportHook hook("shell32.dll", "ShellExecuteW", reinterpret_cast<void*>(&RecordOpen));
    // Fatal, because without the hook the test would really open the files. The hook is made
    // before the window and so is still there while the window closes.
    ASSERT_TRUE(hook.Installed());
    // The record is global, so what an earlier run of this test left in it must go before sizes
    // are compared.
    g_opened.clear();
    Shown shown(ThreeOccurrences());
    ListView_SetItemState(shown.hList, 2, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    PressKeys({VK_RETURN});
    ASSERT_TRUE(Pump([] { return g_opened.size() == 1; })) << "Enter opened nothing";
    EXPECT_EQ(g_opened[0], L"|" + TwoPath());

    RECT rc = {LVIR_BOUNDS, 0, 0, 0};
    ListView_GetItemRect(shown.hList, 1, &rc, LVIR_LABEL);
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    // A double click reaches a window as down, up, double click, up, and the list is given the
    // same sequence. The messages are sent straight to it, so the real pointer does not matter.
    SendMessageW(shown.hList, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(shown.hList, WM_LBUTTONUP, 0, at);
    SendMessageW(shown.hList, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(shown.hList, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(Pump([] { return g_opened.size() == 2; })) << "a double click opened nothing";
    EXPECT_EQ(g_opened[1], L"|" + OnePath());
}

TEST(FindResultsWindow, CtrlCCopiesTheSelectedLines)
{
    Shown shown(ThreeOccurrences());
    ListView_SetItemState(shown.hList, 0, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetItemState(shown.hList, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Emptied first, so that text left from before cannot be taken for the copy.
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    PressKeys({VK_CONTROL, 'C'});
    std::wstring text;
    // Asked again while there is no text yet or the clipboard cannot be opened, which happens
    // while another window holds it.
    Pump([&] {
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr))
            return false;
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            // The memory belongs to the clipboard, so its text is copied out before the clipboard
            // is closed.
            text = static_cast<const wchar_t*>(GlobalLock(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
        return true;
    });
    // The cells are parted by tabs and every line ends with CR LF, the last one too.
    EXPECT_EQ(text, L"1\t" + OnePath() + L"\t1\talpha needle omega\r\n3\t" + TwoPath() + L"\t12\txneedley\r\n");
}

// The columns of the cell's pixels that are drawn in the occurrence's colour.
std::vector<int> MarkedColumns(HWND hList, int nItem)
{
    // LVM_GETSUBITEMRECT takes its arguments in the rectangle it fills: left says which part is
    // wanted and top is the column.
    RECT rc = {LVIR_BOUNDS, CFindResultsDlg::COLUMN_TEXT, 0, 0};
    SendMessageW(hList, LVM_GETSUBITEMRECT, nItem, reinterpret_cast<LPARAM>(&rc));
    std::vector<int> marked;
    const HDC hDC = GetDC(hList);
    // Collects offsets from the cell's left edge, each column once however many of its pixels
    // match. Only pixels of exactly the mark's colour count, so the blended edges of smoothed
    // letters are left out and the ends found can lie a little inside the word.
    for (int x = rc.left; x < rc.right; ++x)
        for (int y = rc.top; y < rc.bottom; ++y)
            if (GetPixel(hDC, x, y) == CFindResultsDlg::MARK_COLOR) {
                marked.push_back(x - rc.left);
                break;
            }
    ReleaseDC(hList, hDC);
    return marked;
}

int TextWidth(HWND hList, const std::wstring& s, bool bBold)
{
    const HDC hDC = GetDC(hList);
    LOGFONTW lf;
    // Starts from the list's own font, so the widths fit what is drawn at any system font size.
    // Only the weight is changed, for the part that is measured as bold.
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hList, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    if (bBold)
        lf.lfWeight = FW_BOLD;
    const HFONT hFont = CreateFontIndirectW(&lf);
    const HGDIOBJ hOld = SelectObject(hDC, hFont);
    SIZE size = {};
    GetTextExtentPoint32W(hDC, s.c_str(), static_cast<int>(s.size()), &size);
    // A font cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(hDC, hOld);
    DeleteObject(hFont);
    ReleaseDC(hList, hDC);
    return size.cx;
}

TEST(FindResultsWindow, MarksTheOccurrenceInItsLine)
{
    Shown shown(ThreeOccurrences());
    UpdateWindow(shown.hList);
    // Never done, so it just gives the window 200 ms to finish painting before pixels are read.
    Pump([] { return false; }, 200);
    // "alpha needle omega": the colour lies over "needle" and nowhere else.
    const std::vector<int> marked = MarkedColumns(shown.hList, 0);
    ASSERT_FALSE(marked.empty()) << "the occurrence is not drawn in its colour";
    // The width of "alpha " leaves out the cell's margin, so the mark begins there or later. The 8
    // pixels added at the far end allow for that margin. That the mark spans over half the word
    // shows that more than a letter or two is coloured.
    const int nFrom = TextWidth(shown.hList, L"alpha ", false);
    const int nWidth = TextWidth(shown.hList, L"needle", true);
    EXPECT_GE(marked.front(), nFrom);
    EXPECT_LE(marked.back(), nFrom + nWidth + 8);
    EXPECT_GT(marked.back() - marked.front(), nWidth / 2);
    // The line "needle" alone is marked from its start.
    const std::vector<int> whole = MarkedColumns(shown.hList, 1);
    ASSERT_FALSE(whole.empty());
    // Text that starts with the occurrence is marked to the left of where "needle" began in the
    // first line, so the mark follows the record and not a fixed place.
    EXPECT_LT(whole.front(), nFrom);
}

TEST(FindResultsWindow, OpensBesideItsOwnerThenWhereItWasLastAndLaysOutWhenSized)
{
    // Declared outside the block because it is compared with the second window, after the first
    // has closed and its place has been stored.
    RECT rcMoved;
    {
        Shown shown(ThreeOccurrences());
        RECT rc, rcOwner;
        GetWindowRect(shown.dlg.m_hWnd, &rc);
        GetWindowRect(shown.hOwner, &rcOwner);
        EXPECT_EQ(rc.left, rcOwner.right) << "beside its owner the first time";
        EXPECT_EQ(rc.top, rcOwner.top);

        SetWindowPos(shown.dlg.m_hWnd, nullptr, 100, 120, 700, 500, SWP_NOZORDER);
        GetWindowRect(shown.dlg.m_hWnd, &rcMoved);
        RECT rcClient, rcList;
        GetClientRect(shown.dlg.m_hWnd, &rcClient);
        GetWindowRect(shown.hList, &rcList);
        // Converts both corners of the rectangle from screen to client coordinates, as the margins
        // below are measured inside the window.
        MapWindowPoints(nullptr, shown.dlg.m_hWnd, reinterpret_cast<POINT*>(&rcList), 2);
        EXPECT_EQ(rcClient.right - rcList.right, rcList.left) << "the list fills the width";
        EXPECT_EQ(rcClient.bottom - rcList.bottom, rcList.left) << "and the height";
    }
    // The place is not forgotten here, so the window has to open where the first one was left, in
    // both position and size.
    Shown again(ThreeOccurrences(), false);
    RECT rc;
    GetWindowRect(again.dlg.m_hWnd, &rc);
    EXPECT_EQ(rc.left, rcMoved.left);
    EXPECT_EQ(rc.top, rcMoved.top);
    EXPECT_EQ(rc.right, rcMoved.right);
    EXPECT_EQ(rc.bottom, rcMoved.bottom);
}
// The results window this thread shows, or NULL.
HWND ResultsWindow()
{
    HWND h = FindWindowW(nullptr, L"查找结果");
    // A window that exists but is hidden counts as not shown, which is how a test sees that an
    // earlier list is gone.
    return h && IsWindowVisible(h) ? h : nullptr;
}

void ClickFindOnly(HWND h)
{
    SendMessageA(GetDlgItem(h, IDC_FINDONLY), BM_CLICK, 0, 0);
    // The rows and the results window may be read only after the run has ended, so each test goes
    // through this wait.
    WaitForRunEnd(h);
}
}

TEST(FindOnly, SearchesEveryRowAsReplaceAllWouldCountWritingNothing)
{
    CTempDir dir;
    // found and remark are the cells expected in the row. In utf16le.txt the second name is broken
    // by a line end, so it does not match and the count is 1.
    struct File {
        const char* name;
        std::string bytes;
        const char* found;
        const char* remark;
    } files[] = {
        {"gbk.txt", "旧名字 和 旧名字\r\n第二行 旧名字", "3", "仅查找"},
        {"utf8.txt", FileBytes(L"旧名字\r旧名字旧名字", CTextEncoding::UTF8), "3", "仅查找"},
        {"utf16le.txt", FileBytes(L"旧名字\n旧名\n字", CTextEncoding::UTF16LE), "1", "仅查找"},
        {"utf16be.txt", FileBytes(L"x旧名字旧名字", CTextEncoding::UTF16BE), "2", "仅查找"},
        {"none.txt", "没有", "0", "仅查找"},
        {"readonly.txt", "只读 旧名字", "1", "仅查找"},
    };
    std::vector<std::string> paths;
    for (const File& f : files) {
        paths.push_back(dir / f.name);
        WriteBytes(paths.back(), f.bytes);
    }
    // readonly.txt is the last entry, so back() is its path. It must stay last, and missing.txt is
    // added to paths only after the write times are set, as there is no file to set one on.
    SetFileAttributesA(paths.back().c_str(), FILE_ATTRIBUTE_READONLY);
    for (const std::string& path : paths)
        SetOldTime(path);
    paths.push_back(dir / "missing.txt");
    const std::vector<std::string> names = ListDir(dir.Path());

    std::vector<Row> searched, replaced;
    std::vector<std::string> bytesAfter;
    std::vector<bool> timesKept;
    std::vector<std::string> namesAfter;
    bool bListed = false;
    CMainDlg dlg;
    CDialogDriver driver;
    // Runs once the main dialog is up, with its handle. What it sees is stored in the variables
    // above and compared after the dialog has closed.
    driver.Then([&](HWND h) {
        for (size_t i = 0; i < paths.size(); ++i)
            AddRow(h, {std::to_string(i + 1), paths[i], "", "", ""});
        Type(h, IDC_FIND, L"旧名字");
        Type(h, IDC_REPLACE, L"新");
        ClickFindOnly(h);
        searched = Rows(h);
        for (const File& f : files)
            bytesAfter.push_back(ReadBytes(dir / f.name));
        for (const File& f : files)
            timesKept.push_back(HasOldTime(dir / f.name));
        namesAfter = ListDir(dir.Path());
        bListed = ResultsWindow() != nullptr;
        // The same rows replaced: the first question answered with Replace all.
        SetFileAttributesA((dir / "readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        // The search results have all been read by now, as this run changes the very files they
        // are compared with. readonly.txt was made writable just before, so that Replace all can
        // count it too.
        RunToEnd(h);
        replaced = Rows(h);
        // Posted, not sent, so that the dialog closes only after this step has returned.
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    // The second step answers the question that RunToEnd brings up inside the first. With Replace
    // all chosen there, nothing more is asked for the files that follow.
    driver.Then(CDialogDriver::Click(IDC_REPLACE_ALL));
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    ASSERT_EQ(driver.Seen().size(), 2u) << "the search asks nothing; the run asks once";

    std::vector<Row> expected;
    for (size_t i = 0; i < std::size(files); ++i)
        expected.push_back({std::to_string(i + 1), paths[i], files[i].found, "", files[i].remark});
    // A file that cannot be opened leaves its count empty, which differs from the 0 of a file
    // searched without a match.
    expected.push_back({std::to_string(paths.size()), paths.back(), "", "", "不能打开文件"});
    EXPECT_EQ(Describe(searched), Describe(expected));
    ASSERT_EQ(replaced.size(), searched.size());
    for (size_t i = 0; i < searched.size(); ++i)
        EXPECT_EQ(searched[i][2], replaced[i][2]) << "found as Replace all found, row " << i + 1;
    for (size_t i = 0; i < std::size(files); ++i) {
        EXPECT_EQ(bytesAfter[i], files[i].bytes) << files[i].name;
        EXPECT_TRUE(timesKept[i]) << files[i].name << ": the last-write time is as it was";
    }
    EXPECT_EQ(namesAfter, names) << "no new file";
    EXPECT_TRUE(bListed);
}

TEST(FindOnly, ListsEveryOccurrenceWithItsLineWhenTheSearchEnds)
{
    CTempDir dir;
    const std::string one = dir / "one.txt", two = dir / "two.txt", none = dir / "none.txt";
    WriteBytes(one, "a 针\r\nb\rc 针 针\nd");
    WriteBytes(two, FileBytes(L"\r\n\r\n针", CTextEncoding::UTF16LE));
    WriteBytes(none, "nothing");
    std::vector<std::vector<std::wstring>> lines;
    std::wstring note;
    // Starts as true, so the test fails if the step never gets as far as looking.
    bool bListedAfterNothing = true;
    CMainDlg dlg;
    CDialogDriver driver;
    driver.Then([&](HWND h) {
        AddRow(h, {"1", one, "", "", ""});
        AddRow(h, {"2", none, "", "", ""});
        AddRow(h, {"3", two, "", "", ""});
        Type(h, IDC_FIND, L"针");
        ClickFindOnly(h);
        if (HWND hResults = ResultsWindow()) {
            const HWND hList = GetDlgItem(hResults, IDC_RESULTS);
            for (int i = 0; i < ListView_GetItemCount(hList); ++i)
                lines.push_back({CellTextW(hList, i, 0), CellTextW(hList, i, 1), CellTextW(hList, i, 2),
                                 CellTextW(hList, i, 3)});
            note = WideWindowText(GetDlgItem(hResults, IDC_RESULTS_NOTE));
        }
        // A search that finds nothing lists nothing, and the earlier list goes.
        Type(h, IDC_FIND, L"没有的");
        ClickFindOnly(h);
        bListedAfterNothing = ResultsWindow() != nullptr;
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    const std::wstring w1 = Widen(one), w2 = Widen(two);
    const std::vector<std::vector<std::wstring>> expected = {
        {L"1", w1, L"1", L"a 针"},
        {L"1", w1, L"3", L"c 针 针"},
        {L"1", w1, L"3", L"c 针 针"},
        {L"3", w2, L"3", L"针"},
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(note, L"共找到 4 处");
    EXPECT_FALSE(bListedAfterNothing);
}

// A text code page 936 lacks is searched for as the characters it is: found where a file's encoding holds
// it, and in a 936 file counted as none, never as "?".
TEST(FindOnly, ATextTheCodePageLacksIsFoundWhereverTheFilesEncodingHoldsIt)
{
    CTempDir dir;
    // One character beyond the basic plane and one Hangul syllable, neither of which code page 936
    // holds.
    const std::wstring find = L"\U0001F600한";
    // gbk.txt holds question marks on purpose: a find text converted with loss would match them.
    // In utf16be.txt the two characters are parted by a space, so the count there is 0.
    struct File {
        const char* name;
        std::string bytes;
        const char* found;
    } files[] = {
        {"gbk.txt", "?? 旧 ??\r\n", "0"},
        {"utf8.txt", FileBytes(L"a " + find + L"\r\nb " + find + find, CTextEncoding::UTF8), "3"},
        {"utf16le.txt", FileBytes(L"\n\n" + find, CTextEncoding::UTF16LE), "1"},
        {"utf16be.txt", FileBytes(L"\U0001F600 한", CTextEncoding::UTF16BE), "0"},
    };
    std::vector<std::vector<std::wstring>> lines;
    std::vector<Row> rows;
    CMainDlg dlg;
    CDialogDriver driver;
    driver.Then([&](HWND h) {
        for (size_t i = 0; i < std::size(files); ++i) {
            WriteBytes(dir / files[i].name, files[i].bytes);
            AddRow(h, {std::to_string(i + 1), dir / files[i].name, "", "", ""});
        }
        Type(h, IDC_FIND, find);
        ClickFindOnly(h);
        rows = Rows(h);
        if (HWND hResults = ResultsWindow()) {
            const HWND hList = GetDlgItem(hResults, IDC_RESULTS);
            for (int i = 0; i < ListView_GetItemCount(hList); ++i)
                lines.push_back({CellTextW(hList, i, 0), CellTextW(hList, i, 2), CellTextW(hList, i, 3)});
        }
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    std::vector<Row> expected;
    for (size_t i = 0; i < std::size(files); ++i) {
        expected.push_back({std::to_string(i + 1), dir / files[i].name, files[i].found, "", "仅查找"});
        EXPECT_EQ(ReadBytes(dir / files[i].name), files[i].bytes) << files[i].name;
    }
    EXPECT_EQ(Describe(rows), Describe(expected));
    const std::vector<std::vector<std::wstring>> expectedLines = {
        {L"2", L"1", L"a " + find},
        {L"2", L"2", L"b " + find + find},
        {L"2", L"2", L"b " + find + find},
        {L"3", L"3", find},
    };
    EXPECT_EQ(lines, expectedLines);
}

TEST(FindOnly, PastAHundredThousandOccurrencesTheListSaysSo)
{
    CTempDir dir;
    const std::string many = dir / "many.txt";
    WriteBytes(many, Repeat("x\n", 150000));
    int nLines = 0;
    std::wstring note, last;
    CMainDlg dlg;
    CDialogDriver driver;
    driver.Then([&](HWND h) {
        AddRow(h, {"1", many, "", "", ""});
        Type(h, IDC_FIND, L"x");
        ClickFindOnly(h);
        // The row gives the full count although the list below keeps only the first 100,000.
        EXPECT_EQ(CellText(List(h), 0, 2), "150000");
        if (HWND hResults = ResultsWindow()) {
            const HWND hList = GetDlgItem(hResults, IDC_RESULTS);
            nLines = ListView_GetItemCount(hList);
            last = CellTextW(hList, nLines - 1, 2);
            note = WideWindowText(GetDlgItem(hResults, IDC_RESULTS_NOTE));
        }
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(nLines, 100000);
    EXPECT_EQ(last, L"100000");
    EXPECT_EQ(note, L"共找到 150000 处，只显示前 100000 处");
}

TEST(FindOnly, WithTheRegexOptionEachLineShowsWhatItWouldBecome)
{
    CTempDir dir;
    const std::string dates = dir / "dates.txt";
    WriteBytes(dates, "2024-12-15 和 1999-01-02\r\n");
    // Both cases use the replacement "$3/$2/$1". As a pattern's replacement it turns 2024-12-15
    // into 15/12/2024. In the plain search it is ordinary text, and the list then has no
    // replacement column, so its lines hold two cells.
    const struct Case {
        const char* name;
        bool bRegex;
        std::wstring find;
        std::vector<std::vector<std::wstring>> lines;  // line number, text, and the replacement where shown
    } cases[] = {
        {"regex", true, L"(\\d+)-(\\d+)-(\\d+)",
         {{L"1", L"2024-12-15 和 1999-01-02", L"15/12/2024"}, {L"1", L"2024-12-15 和 1999-01-02", L"02/01/1999"}}},
        {"match case off, literal replacement", false, L"和", {{L"1", L"2024-12-15 和 1999-01-02"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::wstring>> lines;
        int nColumns = 0;
        CMainDlg dlg;
        CDialogDriver driver;
        driver.Then([&](HWND h) {
            AddRow(h, {"1", dates, "", "", ""});
            if (c.bRegex)
                SendMessageA(GetDlgItem(h, IDC_REGEX), BM_CLICK, 0, 0);
            else
                SendMessageA(GetDlgItem(h, IDC_MATCHCASE), BM_CLICK, 0, 0);
            Type(h, IDC_FIND, c.find);
            Type(h, IDC_REPLACE, L"$3/$2/$1");
            ClickFindOnly(h);
            if (HWND hResults = ResultsWindow()) {
                const HWND hList = GetDlgItem(hResults, IDC_RESULTS);
                nColumns = Header_GetItemCount(ListView_GetHeader(hList));
                for (int i = 0; i < ListView_GetItemCount(hList); ++i) {
                    lines.push_back({CellTextW(hList, i, 2), CellTextW(hList, i, 3)});
                    // The fifth column is read only where there is one, so a missing column shows
                    // as a shorter line in the comparison.
                    if (nColumns > 4)
                        lines.back().push_back(CellTextW(hList, i, 4));
                }
            }
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        RunModal(g_app, dlg);
        // The click above toggles a check box, so it gives the wanted state only if the dialog
        // opens with its defaults. The settings are therefore cleared before the next case.
        ForgetSettings();
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(nColumns, c.bRegex ? 5 : 4);
        EXPECT_EQ(ReadBytes(dates), "2024-12-15 和 1999-01-02\r\n");
    }
}

// A row whose search ends in an error says so as Replace all would, with no count, and the list holds
// none of its file's occurrences, not even those found before the error.
TEST(FindOnly, ARowThatFailsShowsWhatReplaceAllWouldAndListsNothingOfItsFile)
{
    struct File {
        const char* name;
        std::string bytes;
        // The number and the path are left empty here and filled in from the file's place in the
        // list and the temporary folder.
        Row searched, replaced;  // found, replaced and remark: after the search, and after Replace all
    };
    // In the first two cases an occurrence comes before the error, so it has to be taken back from
    // the list. A run of 40 letters before a "b" makes the nested repeat try an enormous number of
    // ways, and the second match is over 1,500,000 characters long. In the last, the mark and
    // "abc" are separate literals, because a, b and c are hex digits and would join the escape
    // before them.
    const struct Case {
        const char* name;
        std::wstring find, replace;
        std::vector<File> files;
        std::vector<std::vector<std::wstring>> lines;  // row, line, text, and the replacement
    } cases[] = {
        {"a pattern too complex after an occurrence",
         L"(a+)+$|ok",
         L"X",
         {{"runaway.txt", "ok\n" + std::string(40, 'a') + "b\n", {"", "", "", "", "表达式过于复杂"},
           {"", "", "", "", "表达式过于复杂"}},
          {"good.txt", "ok ok", {"", "", "2", "", "仅查找"}, {"", "", "2", "2", "替换成功"}}},
         {{L"2", L"1", L"ok ok", L"X"}, {L"2", L"1", L"ok ok", L"X"}}},
        {"a match too long after an occurrence",
         L"ok|<a+>",
         L"X",
         {{"long.txt", "ok <" + std::string(0x180000, 'a') + ">", {"", "", "", "", "匹配内容过长"},
           {"", "", "", "", "匹配内容过长"}},
          {"good.txt", "ok", {"", "", "1", "", "仅查找"}, {"", "", "1", "1", "替换成功"}}},
         {{L"2", L"1", L"ok", L"X"}}},
        {"a replacement the file's encoding cannot hold",
         L"b",
         L"\\x{1F600}",
         {{"gbk.txt", "abc abc", {"", "", "", "", "编码不能表示替换文本"},
           {"", "", "", "", "编码不能表示替换文本"}},
          {"utf8.txt", "\xEF\xBB\xBF" "abc", {"", "", "1", "", "仅查找"}, {"", "", "1", "1", "替换成功"}}},
         {{L"2", L"1", L"abc", L"\U0001F600"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        std::vector<Row> expectSearched, expectReplaced;
        for (size_t i = 0; i < c.files.size(); ++i) {
            const File& f = c.files[i];
            WriteBytes(dir / f.name, f.bytes);
            Row searched = f.searched, replaced = f.replaced;
            // Rows are numbered from 1 in the order of the files. The failing file comes first in
            // every case, so the row after it also shows that the run goes on.
            searched[0] = replaced[0] = std::to_string(i + 1);
            searched[1] = replaced[1] = dir / f.name;
            expectSearched.push_back(searched);
            expectReplaced.push_back(replaced);
        }
        std::vector<Row> searched, replaced;
        std::vector<std::vector<std::wstring>> lines;
        CMainDlg dlg;
        CDialogDriver driver;
        driver.Then([&](HWND h) {
            for (size_t i = 0; i < c.files.size(); ++i)
                AddRow(h, {std::to_string(i + 1), dir / c.files[i].name, "", "", ""});
            SendMessageA(GetDlgItem(h, IDC_REGEX), BM_CLICK, 0, 0);
            Type(h, IDC_FIND, c.find);
            Type(h, IDC_REPLACE, c.replace);
            ClickFindOnly(h);
            searched = Rows(h);
            if (HWND hResults = ResultsWindow()) {
                const HWND hList = GetDlgItem(hResults, IDC_RESULTS);
                for (int i = 0; i < ListView_GetItemCount(hList); ++i)
                    lines.push_back({CellTextW(hList, i, 0), CellTextW(hList, i, 2), CellTextW(hList, i, 3),
                                     CellTextW(hList, i, 4)});
            }
            RunToEnd(h);
            replaced = Rows(h);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        // One answer is enough: the failed file changes nothing about the question being asked
        // once.
        driver.Then(CDialogDriver::Click(IDC_REPLACE_ALL));
        RunModal(g_app, dlg);
        ForgetSettings();
        EXPECT_EQ(driver.Pending(), 0u) << "Replace all asks once";
        EXPECT_EQ(Describe(searched), Describe(expectSearched));
        EXPECT_EQ(Describe(replaced), Describe(expectReplaced));
        EXPECT_EQ(lines, c.lines);
        // Read after both runs, so neither the search nor Replace all may have written to the
        // file, even with a match found before the error.
        EXPECT_EQ(ReadBytes(dir / c.files[0].name), c.files[0].bytes) << "the failed file is as it was";
    }
}
