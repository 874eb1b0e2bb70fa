// The replace engine on real files, with its confirmation dialogs answered through their real controls.
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "File.h"
#include "FileException.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>

namespace {
using Driver = CDialogDriver;
// Both sizes come from the engine, so the boundary tests move with it. Some layouts below rest on
// properties of the window size: the overlap test needs it even, and the test of many windows
// needs it to be a multiple of 20.
const int CHUNK = CReplaceEngine::READ_CHUNK_SIZE;
const size_t WINDOW = CReplaceEngine::READ_WINDOW_SIZE;

// What one call of ProcessFile gives back, with the remark copied to a std::string so that it
// compares and prints easily.
struct Outcome {
    bool result;
    int found;
    int replaced;
    std::string remark;
};

// Takes a narrow path and starts both counts at 0, so a 0 in the result does not show whether the
// engine wrote it. Tests that must know this call ProcessFile themselves with marker values such
// as -1 or 77.
Outcome Process(CReplaceEngine& engine, const std::string& path, const std::string& find,
                const std::string& replace)
{
    Outcome o{false, 0, 0, ""};
    CString remark;
    o.result = engine.ProcessFile(path.c_str(), find.c_str(), replace.c_str(), o.found, o.replaced, remark);
    o.remark = remark.GetString();
    return o;
}

// Taken before and after a run, it shows whether a file was rewritten even when the content is the
// same.
FILETIME WriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

// FILETIME is a plain pair of 32-bit halves with no comparison of its own, so both halves have to
// match.
bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}
}

// Positions are byte indexes, but the search advances by whole characters of the code page. In
// "\x81\x5C\\" the first two bytes are one character, so the backslash at 1 is passed over and the
// one at 2 is found.
TEST(FindNext, StepsByCharactersAndStopsAtTheText)
{
    struct Case {
        const char* name;
        std::string text;
        const char* find;
        // A start equal to the length or beyond it is allowed and finds nothing: in the three-byte
        // "abc" both 3 and 4 give -1.
        int start;
        // Index from the beginning of the text, not from start: "bc" sought in "abcabc" from 2
        // gives 4. No match gives -1.
        int expected;
    } cases[] = {
        {"plain", "abcabc", "bc", 0, 1},
        {"from start index", "abcabc", "bc", 2, 4},
        {"start at the end", "abc", "c", 3, -1},
        {"start past the end", "abc", "c", 4, -1},
        {"trail byte equal to the find text", "\x81\x5C", "\\", 0, -1},
        {"after a double-byte character", "\x81\x5C\\", "\\", 0, 2},
        {"two letters in four", "aaaa", "aa", 2, 2},
        {"longer than the text", "ab", "abc", 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CReplaceEngine::FindNext(CString(c.text.c_str(), static_cast<int>(c.text.size())), c.find, c.start),
                  c.expected)
            << c.name;
}

// The answer travels in m_nResult; the return value of DoModal is IDCANCEL for each of them and
// tells the caller nothing about the choice. Enter counts as the button 1020, while Esc and the
// close box count as 1023.
TEST(ConfirmDlg, EveryAnswerGivesItsCodeAndDoModalGivesCancel)
{
    struct Case {
        const char* name;
        // Called with the window handle of the open dialog, so a case can press a button, send a
        // key or close the window.
        Driver::Action action;
        int code;
    } cases[] = {
        {"下一个", Driver::Click(1020), DECISION_NEXT},
        {"替换", Driver::Click(1021), DECISION_REPLACE},
        {"替换全部", Driver::Click(1022), DECISION_REPLACE_ALL},
        {"取消", Driver::Click(1023), DECISION_CANCEL},
        {"取消全部", Driver::Click(1024), DECISION_CANCEL_ALL},
        {"Enter", Driver::Key(VK_RETURN), DECISION_NEXT},
        {"Esc", Driver::Key(VK_ESCAPE), DECISION_CANCEL},
        {"close box", Driver::CloseBox(), DECISION_CANCEL},
    };
    for (const Case& c : cases) {
        // The driver has to exist and hold its answer before DoModal, which does not return until
        // the dialog has been answered. A new one for each case keeps Seen() down to that case's
        // single question.
        Driver driver;
        driver.Then(c.action);
        CConfirmDlg dlg;
        dlg.m_strFile = L"C:\\x.txt";
        dlg.m_strFindContext = L"a foo b";
        dlg.m_strReplaceContext = L"a bar b";
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.name;
        EXPECT_EQ(dlg.m_nResult, c.code) << c.name;
        // Stops the test here when nothing was recorded, since the lines below index the first
        // entry.
        ASSERT_EQ(driver.Seen().size(), 1u) << c.name;
        EXPECT_EQ(driver.Seen()[0].caption, std::string("替换")) << c.name;
        EXPECT_EQ(driver.Seen()[0].file, "C:\\x.txt") << c.name;
        EXPECT_EQ(driver.Seen()[0].findContext, "a foo b") << c.name;
        EXPECT_EQ(driver.Seen()[0].replaceContext, "a bar b") << c.name;
    }
}

// The check runs inside the open dialog, because the edit control no longer exists once DoModal
// has returned.
TEST(ConfirmDlg, TextsCannotBeTypedOver)
{
    Driver driver;
    std::string afterTyping;
    // Captures by reference to carry the text out; both variables outlive the modal call in which
    // this runs.
    driver.Then([&](HWND h) {
        HWND hEdit = GetDlgItem(h, 1005);
        // Sent, not posted: the control has dealt with the character by the time the call returns,
        // so the text read next would already show a change.
        SendMessageA(hEdit, WM_CHAR, 'x', 1);
        afterTyping = WindowText(hEdit);
        // Posted, so that this action can return before the click is handled and the dialog
        // closes. Without the click DoModal would go on waiting for an answer.
        PostMessageA(GetDlgItem(h, 1020), BM_CLICK, 0, 0);
    });
    CConfirmDlg dlg;
    dlg.m_strFindContext = L"abc";
    dlg.DoModal();
    EXPECT_EQ(afterTyping, "abc");
}

namespace {
// While it lives, no dialog window can be made on this thread: the system refuses to create one.
class CNoDialogWindows {
public:
    // The hook is limited to the current thread. The procedure lies in this process, so no module
    // handle is needed.
    CNoDialogWindows() { m_hHook = SetWindowsHookExA(WH_CBT, Refuse, nullptr, GetCurrentThreadId()); }
    // Dialogs can be created again from here on; a hook left in place would make later tests on
    // this thread fail.
    ~CNoDialogWindows() { UnhookWindowsHookEx(m_hHook); }

private:
    // Static because the system calls it through a plain function pointer. A nonzero return for
    // HCBT_CREATEWND makes the creation of that window fail.
    static LRESULT CALLBACK Refuse(int nCode, WPARAM wParam, LPARAM lParam)
    {
        // lParam points to a CBT_CREATEWNDA for this code only; other codes carry other data in
        // it.
        if (nCode == HCBT_CREATEWND) {
            // lpszClass holds either an atom or a pointer to a name. IS_INTRESOURCE is asked
            // before the string comparison, because an atom taken for a pointer would be read as
            // an address.
            const auto* pCreate = reinterpret_cast<const CBT_CREATEWNDA*>(lParam);
            // A dialog's class is the atom 0x8002 ("#32770").
            if (pCreate->lpcs->lpszClass == MAKEINTATOM(0x8002) ||
                (!IS_INTRESOURCE(pCreate->lpcs->lpszClass) && lstrcmpiA(pCreate->lpcs->lpszClass, "#32770") == 0))
                return 1;
        }
        // Windows of other classes are still created, since the hook only objects to dialogs.
        return CallNextHookEx(nullptr, nCode, wParam, lParam);
    }
    // Kept for the destructor, which must remove exactly this hook.
    HHOOK m_hHook;
};
}

// A dialog that fails to open must not be taken for consent to replace. The test first looks at
// the dialog alone, then at the engine, which meets the same failure at both occurrences and
// leaves the file as it was.
TEST(ConfirmDlg, ADialogThatCannotBeShownCountsAsNext)
{
    CTempDir dir;
    const std::string path = dir / "a.txt";
    WriteBytes(path, "foo and foo");
    // Stays in force to the end of the test, so it covers the dialog made here as well as those
    // the engine makes.
    CNoDialogWindows noDialogs;
    {
        CConfirmDlg dlg;
        // -1 sets a failed creation apart from an answered dialog, which returns IDCANCEL.
        EXPECT_EQ(dlg.DoModal(), -1) << "no window, nothing shown";
        EXPECT_EQ(dlg.m_nResult, DECISION_NEXT);
    }
    CReplaceEngine engine;
    const Outcome o = Process(engine, path, "foo", "bar");
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.found, 2) << "every occurrence is still found";
    EXPECT_EQ(o.replaced, 0) << "and each is left as Next leaves it";
    EXPECT_EQ(o.remark, "没有替换");
    EXPECT_EQ(ReadBytes(path), "foo and foo");
    // This member carries the decision from one occurrence and file to the next. A failure must
    // not turn it into one of the lasting answers, replace all or cancel all.
    EXPECT_EQ(engine.m_nDecision, DECISION_NEXT) << "and the run goes on asking";
}

// One answer is used up per question. 1023 leaves its occurrence and the search goes on, just as
// 1020 does; 1022 replaces its own occurrence and the rest unasked, so the last row needs two
// answers for three occurrences.
TEST(Engine, AnswersDecideEachOccurrence)
{
    struct Case {
        const char* name;
        std::vector<Driver::Action> answers;
        std::string after;
        int replaced;
        const char* remark;
    } cases[] = {
        {"replace, next, replace", {Driver::Click(1021), Driver::Click(1020), Driver::Click(1021)},
         "1 bar 2 foo 3 bar", 2, "替换成功"},
        {"next everywhere", {Driver::Click(1020), Driver::Key(VK_RETURN), Driver::Click(1023)},
         "1 foo 2 foo 3 foo", 0, "没有替换"},
        {"cancel keys act as next", {Driver::Key(VK_ESCAPE), Driver::CloseBox(), Driver::Click(1021)},
         "1 foo 2 foo 3 bar", 1, "替换成功"},
        {"replace all on the second", {Driver::Click(1020), Driver::Click(1022)}, "1 foo 2 bar 3 bar", 2,
         "替换成功"},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        const std::string path = dir / "a.txt";
        WriteBytes(path, "1 foo 2 foo 3 foo");
        Driver driver;
        // Queued in the order in which the questions will come.
        for (const auto& a : c.answers)
            driver.Then(a);
        CReplaceEngine engine;
        const Outcome o = Process(engine, path, "foo", "bar");
        EXPECT_TRUE(o.result) << c.name;
        EXPECT_EQ(o.found, 3) << c.name;
        EXPECT_EQ(o.replaced, c.replaced) << c.name;
        EXPECT_EQ(o.remark, c.remark) << c.name;
        EXPECT_EQ(ReadBytes(path), c.after) << c.name;
        // An answer left over would mean that the engine asked fewer questions than the row
        // expects.
        EXPECT_EQ(driver.Pending(), 0u) << c.name;
    }
}

// The context is cut in two ways: by length, 20 bytes on each side, and by line breaks. The first
// FOO has a long line around it and meets the length limit, the second stands at a line's end and
// meets the breaks.
TEST(Engine, DialogShowsPathAndContextOnBothSides)
{
    CTempDir dir;
    const std::string path = dir / "ctx.txt";
    // Before the first FOO the limit keeps "h" to "z" and a space, 19 + 1 bytes; behind it a
    // space, ten digits and "a" to "i", 1 + 10 + 9 bytes.
    WriteBytes(path, "first line\r\nabcdefghijklmnopqrstuvwxyz FOO 0123456789abcdefghijklmn\r\nend FOO\r\ntail");
    Driver driver;
    driver.Then(Driver::Click(1020));
    driver.Then(Driver::Click(1020));
    CReplaceEngine engine;
    Process(engine, path, "FOO", "ba");
    // Both entries are indexed below, so a missing question has to end the test here.
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Seen()[0].file, path);
    // 20 bytes each side, counted in bytes.
    EXPECT_EQ(driver.Seen()[0].findContext, "hijklmnopqrstuvwxyz FOO 0123456789abcdefghi");
    // A preview only: the replacement stands between the same surrounding texts, although the
    // answer leaves this occurrence alone.
    EXPECT_EQ(driver.Seen()[0].replaceContext, "hijklmnopqrstuvwxyz ba 0123456789abcdefghi");
    // The before-text begins at its last line feed; the after-text stops before CR LF.
    EXPECT_EQ(driver.Seen()[1].findContext, "\nend FOO");
}

TEST(Engine, ContextBeginsAtTheLineFeedOfACrLfInside)
{
    CTempDir dir;
    const std::string path = dir / "crlf.txt";
    // The 20 bytes before X are exactly the ten digits, CR LF and the eight digits, 10 + 2 + 8.
    // The line break therefore lies inside the window, and the text is cut at its line feed,
    // leaving out the CR.
    WriteBytes(path, "0123456789\r\n01234567X after\r\nmore");
    Driver driver;
    driver.Then(Driver::Click(1020));
    CReplaceEngine engine;
    Process(engine, path, "X", "Y");
    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0].findContext, "\n01234567X after");
}

// The 20-byte limit can fall in the middle of a double-byte character at either end. The half is
// then dropped, so each side shows 19 bytes here instead of 20.
TEST(Engine, ContextNeverShowsHalfACharacter)
{
    // "中" is D6 D0 in code page 936: a 20-byte window that would start on its trail byte drops it.
    const std::string zhong = "中";
    CTempDir dir;
    const std::string path = dir / "gbk.txt";
    std::string before = "a";
    for (int i = 0; i < 10; ++i)
        before += zhong;
    before += "c";  // 22 bytes: the 20-byte window would start on the first character's trail byte
    std::string after;
    for (int i = 0; i < 10; ++i)
        after += zhong;
    after = "b" + after;  // 21 bytes: the window's last byte would be a lead byte
    WriteBytes(path, before + "X" + after);
    Driver driver;
    driver.Then(Driver::Click(1020));
    CReplaceEngine engine;
    Process(engine, path, "X", "Y");
    ASSERT_EQ(driver.Seen().size(), 1u);
    std::string expectBefore, expectAfter = "b";
    // Nine of the ten remain: the window begins two bytes in, after "a" and the first character's
    // lead byte, and the orphaned trail byte is left out.
    for (int i = 0; i < 9; ++i)
        expectBefore += zhong;
    expectBefore += "c";
    // The window takes "b" and nine whole characters, 19 bytes, and its twentieth byte is the lead
    // byte of the tenth, which is left out.
    for (int i = 0; i < 9; ++i)
        expectAfter += zhong;
    EXPECT_EQ(driver.Seen()[0].findContext, expectBefore + "X" + expectAfter);
}

// The two lasting answers live in the engine, not in the file being processed. After replace all
// the next file is changed without a question; after cancel all it is declined. Only Reset, called
// between the blocks, brings the questions back.
TEST(Engine, ReplaceAllAndCancelAllCarryAcrossFilesUntilReset)
{
    CTempDir dir;
    const std::string a = dir / "a.txt", b = dir / "b.txt";
    WriteBytes(a, "x foo foo");
    WriteBytes(b, "foo y foo");
    CReplaceEngine engine;
    {
        Driver driver;
        driver.Then(Driver::Click(1022));
        const Outcome oa = Process(engine, a, "foo", "qux");
        const Outcome ob = Process(engine, b, "foo", "qux");
        EXPECT_EQ(driver.Seen().size(), 1u) << "no dialog after 替换全部";
        EXPECT_EQ(oa.replaced, 2);
        EXPECT_EQ(ob.replaced, 2);
        EXPECT_EQ(ReadBytes(b), "qux y qux");
    }
    // Without this the replace all from the first block would still hold, and the next run would
    // change both files without asking.
    engine.Reset();
    // The first block rewrote both files, so they get their occurrences back.
    WriteBytes(a, "x foo foo");
    WriteBytes(b, "foo y foo");
    {
        Driver driver;
        driver.Then(Driver::Click(1024));
        const Outcome oa = Process(engine, a, "foo", "qux");
        EXPECT_TRUE(oa.result);
        // Two occurrences are in the file, but cancel all ends the search at the question it
        // answers, and the second is not counted.
        EXPECT_EQ(oa.found, 1);
        EXPECT_EQ(oa.replaced, 0);
        EXPECT_EQ(oa.remark, std::string("没有替换"));
        // Values the engine would not produce here, so that any write to the output arguments
        // shows.
        int found = 77, replaced = 88;
        CString remark("untouched");
        // A declined file returns false and leaves the counts and the remark alone, unlike a
        // refused argument or a file that cannot be opened, which set them.
        EXPECT_FALSE(engine.ProcessFile(b.c_str(), "foo", "qux", found, replaced, remark));
        EXPECT_EQ(found, 77);
        EXPECT_EQ(replaced, 88);
        EXPECT_STREQ(remark, "untouched");
        EXPECT_EQ(ReadBytes(b), "foo y foo");
    }
    // The engine is still declining files at this point and would return before asking about the
    // next one.
    engine.Reset();
    {
        Driver driver;
        driver.Then(Driver::Click(1021));
        driver.Then(Driver::Click(1020));
        EXPECT_EQ(Process(engine, b, "foo", "qux").replaced, 1) << "asks again after Reset";
    }
}

// Cancel all stops the search, not the copying. With one replacement already made the file has to
// be rewritten, so everything behind the stopping point must reach the new file unchanged.
TEST(Engine, CancelAllAfterAReplacementKeepsTheRestOfALongFile)
{
    CTempDir dir;
    const std::string path = dir / "long.txt";
    // The x run pushes the second occurrence beyond three reads. The third one lies behind the
    // cancel and is neither counted nor changed.
    std::string content = "foo " + std::string(CHUNK * 3, 'x') + " foo " + std::string(1000, 'y') + " foo";
    WriteBytes(path, content);
    Driver driver;
    driver.Then(Driver::Click(1021));
    driver.Then(Driver::Click(1024));
    CReplaceEngine engine;
    const Outcome o = Process(engine, path, "foo", "bar");
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.found, 2);
    EXPECT_EQ(o.replaced, 1);
    EXPECT_EQ(o.remark, std::string("替换成功"));
    // "foo" and "bar" have the same length, so the rest of the old content follows from index 3.
    EXPECT_EQ(ReadBytes(path), "bar" + content.substr(3));
}

// Rows place the find text, or a double-byte character, across the end of a read or window. With
// CHUNK - 2 dots, "ab" of "abcd" ends the first read and "cd" opens the second, yet it counts
// once. With 0x81 as the last byte, the "A" behind it belongs to that character, so only the later
// "AB" counts.
TEST(Engine, ReadBoundariesDoNotHideOrInventOccurrences)
{
    struct Case {
        const char* name;
        std::string content;
        const char* find;
        int found;
        std::string after;
    } cases[] = {
        {"straddles the first read boundary", std::string(CHUNK - 2, '.') + "abcd" + std::string(10, '.'), "abcd", 1,
         std::string(CHUNK - 2, '.') + "#" + std::string(10, '.')},
        {"straddles a later boundary", std::string(3 * CHUNK - 1, '.') + "ab" + ".", "ab", 1,
         std::string(3 * CHUNK - 1, '.') + "#."},
        {"straddles a window boundary", std::string(WINDOW - 1, '.') + "ab" + std::string(WINDOW, '.'), "ab", 1,
         std::string(WINDOW - 1, '.') + "#" + std::string(WINDOW, '.')},
        // 0x81 ends the first read and its trail byte 'A' begins the second: "AB" there would split it.
        {"trail byte opens a read", std::string(CHUNK - 1, '.') + "\x81" "AB" + "..AB", "AB", 1,
         std::string(CHUNK - 1, '.') + "\x81" "AB" + "..#"},
        {"trail byte opens a window", std::string(WINDOW - 1, '.') + "\x81" "AB" + "..AB", "AB", 1,
         std::string(WINDOW - 1, '.') + "\x81" "AB" + "..#"},
        {"trail byte that is a backslash", std::string("\x81\x5C") + "x\\", "\\", 1, "\x81\x5Cx#"},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        const std::string path = dir / "f.txt";
        WriteBytes(path, c.content);
        CReplaceEngine engine;
        Driver driver;
        // One replace all is enough for any number of occurrences, so the count replaced must
        // equal the count found.
        driver.Then(Driver::Click(1022));
        const Outcome o = Process(engine, path, c.find, "#");
        EXPECT_EQ(o.found, c.found) << c.name;
        EXPECT_EQ(o.replaced, c.found) << c.name;
        // Compared inside EXPECT_TRUE so that a failure prints the case's name and not the large
        // contents.
        EXPECT_TRUE(ReadBytes(path) == c.after) << c.name << ": the new content differs";
    }
}

// A byte match counts only if its first byte begins a character, which depends on everything
// before it back to a known character start. The rows vary how far back that is and whether a
// read, a window or a zero byte comes between.
TEST(Engine, AnOccurrenceMustBeginACharacterWhereverTheSearchIs)
{
    // In code page 936 "中" is D6 D0, both lead bytes: in a run of it, the trail and lead bytes D0 D6 lie
    // at every other byte, inside characters. shifted: a trail byte, 49 characters and a lead byte, found
    // inside characters all along such a run but beginning one only where the run is shifted by a byte.
    const std::string zhong = "\xD6\xD0", shifted = "\xD0" + Repeat(zhong, 49) + "\xD6";
    // Gives from, from + 2, from + 4 and so on, the starts of neighbouring double-byte characters:
    // Every(1, 3) is 1, 3, 5.
    auto Every = [](size_t from, size_t count) {
        std::vector<size_t> at;
        for (size_t i = 0; i < count; ++i)
            at.push_back(from + 2 * i);
        return at;
    };
    // With the single "a" in front, the run reaches about 200 bytes into the second window.
    const size_t nLong = WINDOW / 2 + 100;  // characters in a run that crosses the first window's end
    // Bytes after a last occurrence, so that the search looks at it among many positions, not near the end.
    const std::string tail(64, '.');
    // The zero keeps the rest of the first read out of the search, so a match can only come from
    // the following one. The run starts at 2, and its last character, which "b" follows, begins at
    // 2 + 2 * (CHUNK / 2 + 4), the position expected below.
    const std::string afterZero = std::string(1, '\0') + "a" + Repeat(zhong, CHUNK / 2 + 5) + "b" + tail;
    struct Case {
        const char* name;
        std::string content;
        std::string find;
        std::vector<size_t> at;  // where the occurrences begin
    } cases[] = {
        {"the file's first byte begins a character", Repeat(zhong, 3), zhong, Every(0, 3)},
        {"the file's first byte, a lead byte that shifts the run", "\xD0" + Repeat(zhong, 3), "\xD0\xD6", Every(0, 3)},
        {"the shifted run holds no occurrence of the character", "\xD0" + Repeat(zhong, 3), zhong, {}},
        {"one character repeated: inside characters only", Repeat(zhong, 3000), shifted, {}},
        {"an occurrence right after thousands inside characters", Repeat(zhong, 3000) + "a" + shifted + tail, shifted,
         {6001}},
        {"an occurrence one byte after one inside a character", "\x81\xD6\xD6\xD6", "\xD6\xD6", {2}},
        {"after a single-byte character the run begins a byte later", Repeat(zhong, 100) + "a" + Repeat(zhong, 100),
         zhong, [&] {
             // The first 100 characters fill bytes 0 to 199 and "a" is byte 200, so the second run
             // starts at 201.
             std::vector<size_t> at = Every(0, 100), later = Every(201, 100);
             at.insert(at.end(), later.begin(), later.end());
             return at;
         }()},
        {"a trail byte equal to an ASCII letter", "\x81" "aa", "a", {2}},
        // The search looks at 32 positions at a time: the first 32 end inside a character, the next 64 hold
        // no match at all, and the next begin with an occurrence.
        {"an occurrence after positions without any",
         Repeat("\x81\xE0" "a", 10) + "a" + Repeat("\xB0", 64) + "a\xE0" "a" + tail, "\xE0" "a", {96}},
        // The first window ends inside a character, and the next window's search must know it.
        {"a run across a window's end, every character", "a" + Repeat(zhong, nLong), zhong, Every(1, nLong)},
        {"a run across a window's end, inside characters", "a" + Repeat(zhong, nLong), "\xD0\xD6", {}},
        {"a run across a window's end, then its last character", "a" + Repeat(zhong, nLong) + "b" + tail, zhong + "b",
         {2 * nLong - 1}},
        {"a run across two windows' ends, then an occurrence", "a" + Repeat(zhong, WINDOW + 5) + "a" + shifted + tail,
         shifted, {2 * WINDOW + 12}},
        // The first slice is not searched, and the second begins inside a character.
        {"behind a zero, a run across a slice's end", afterZero, zhong + "b", {2 * (CHUNK / 2 + 5)}},
        {"behind a zero, inside characters", afterZero, "\xD0" "b", {}},
    };
    for (const Case& c : cases) {
        std::string expected = c.content;
        // Works from the last occurrence to the first: "#" is shorter than the find texts, and
        // replacing from the front would shift the positions still to come.
        for (size_t k = c.at.size(); k-- > 0;)
            expected.replace(c.at[k], c.find.size(), "#");
        // Replace all at the first question, if there is one.
        CReplaceEngine engine;
        // In rows without an occurrence no question comes and this answer stays queued, so the
        // test does not ask for Pending() to be 0.
        Driver driver;
        driver.Then(Driver::Click(1022));
        CTempDir dir;
        const std::string path = dir / "中.txt";
        WriteBytes(path, c.content);
        const Outcome o = Process(engine, path, c.find, "#");
        EXPECT_EQ(o.found, static_cast<int>(c.at.size())) << c.name;
        EXPECT_EQ(o.replaced, static_cast<int>(c.at.size())) << c.name;
        EXPECT_TRUE(ReadBytes(path) == expected) << c.name << ": the new content differs";
    }
}

// After a match the search goes on behind its last byte. In seven letters "aaa" is found at 0 and
// 3, and the single "a" at 6 is left over.
TEST(Engine, OccurrencesNeverOverlap)
{
    struct Case {
        const char* name;
        std::string content;
        const char* find;
        int found;
        // In the window row one "a" remains at the end, because WINDOW + 3 is an odd number of
        // letters.
        std::string after;
    } cases[] = {
        {"two in four", "aaaa", "aa", 2, "##"},
        {"one in three", "aaa", "aa", 1, "#a"},
        {"three in seven", "aaaaaaa", "aaa", 2, "##a"},
        {"across a window boundary", std::string(WINDOW + 3, 'a'), "aa", static_cast<int>((WINDOW + 3) / 2),
         Repeat("#", (WINDOW + 3) / 2) + "a"},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        const std::string path = dir / "a.txt";
        WriteBytes(path, c.content);
        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1022));
        const Outcome o = Process(engine, path, c.find, "#");
        EXPECT_EQ(o.found, c.found) << c.name;
        EXPECT_EQ(o.replaced, c.found) << c.name;
        EXPECT_TRUE(ReadBytes(path) == c.after) << c.name << ": the new content differs";
    }
}

// A zero byte ends the search within its read, and the next read is searched afresh. The bytes
// passed over are still copied to the new file.
TEST(Engine, BytesBehindAZeroAreNotSearchedUntilTheNextRead)
{
    const std::string zero(1, '\0');
    // First read: "ab", a zero, then bytes the search must not see, ending in an "a" that cannot pair
    // with the "b" opening the next read.
    std::string first = "ab" + zero + "ab" + std::string(CHUNK - 6, 'q') + "a";
    // Its opening "b" would complete the "a" that ends the first read, but that "a" lies behind a
    // zero. The "ab" at index 1 is found, and the one behind the second zero is not.
    std::string second = "bab" + zero + "ab";
    // The two parts must meet exactly at the read boundary; at any other length the test would
    // check something else.
    ASSERT_EQ(first.size(), static_cast<size_t>(CHUNK));
    CTempDir dir;
    const std::string path = dir / "zero.bin";
    WriteBytes(path, first + second);
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    const Outcome o = Process(engine, path, "ab", "Z");
    EXPECT_EQ(o.found, 2);
    EXPECT_EQ(o.replaced, 2);
    // Two replacements: the very first "ab", and the one behind the leading "b" of the second
    // read. The "ab" behind each zero is still there.
    EXPECT_EQ(ReadBytes(path), "Z" + first.substr(2) + "bZ" + zero + "ab");
}

// No row reaches a question, so no driver is needed. A file without an occurrence counts as
// processed and returns true; a null or empty find text, a null replacement or a missing file
// returns false.
TEST(Engine, EdgeFilesAndArguments)
{
    CTempDir dir;
    const std::string empty = dir / "empty.txt", none = dir / "none.txt", missing = dir / "missing.txt";
    WriteBytes(empty, "");
    WriteBytes(none, "nothing here");
    const FILETIME tEmpty = WriteTime(empty), tNone = WriteTime(none);
    // Lets the clock move on, so that a rewrite would give the files a different time from the one
    // just taken.
    Sleep(20);
    CReplaceEngine engine;
    struct Case {
        const char* name;
        std::string path;
        const char* find;
        const char* replace;
        bool result;
        const char* remark;
    } cases[] = {
        {"empty file", empty, "a", "b", true, "没有替换"},
        {"no occurrence", none, "zzz", "b", true, "没有替换"},
        {"find longer than the file", none, "nothing here and more", "b", true, "没有替换"},
        {"missing file", missing, "a", "b", false, "不能打开文件"},
        {"empty find text", none, "", "b", false, "参数错误"},
        {"no find text", none, nullptr, "b", false, "参数错误"},
        {"no replacement", none, "a", nullptr, false, "参数错误"},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that the engine itself sets both counts to 0, also when it returns
        // false.
        int found = -1, replaced = -1;
        CString remark;
        EXPECT_EQ(engine.ProcessFile(c.path.c_str(), c.find, c.replace, found, replaced, remark), c.result) << c.name;
        EXPECT_EQ(found, 0) << c.name;
        EXPECT_EQ(replaced, 0) << c.name;
        EXPECT_EQ(std::string(remark), std::string(c.remark)) << c.name;
    }
    EXPECT_TRUE(SameTime(WriteTime(empty), tEmpty)) << "a file with nothing replaced is not rewritten";
    EXPECT_TRUE(SameTime(WriteTime(none), tNone)) << "a file with nothing replaced is not rewritten";
    // The failed attempt must not create the file either.
    EXPECT_FALSE(FileExists(missing));
}

// An empty replacement is valid and deletes the find text, whereas a null one is refused as a
// wrong argument. The 40000 occurrences exceed 32767, the largest signed 16-bit number.
TEST(Engine, EmptyReplacementRemovesAndCountsPassThirtyTwoThousand)
{
    CTempDir dir;
    const std::string path = dir / "many.txt";
    std::string content;
    for (int i = 0; i < 40000; ++i)
        content += "ab,";
    WriteBytes(path, content);
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    const Outcome o = Process(engine, path, "ab", "");
    EXPECT_EQ(o.found, 40000);
    EXPECT_EQ(o.replaced, 40000);
    EXPECT_EQ(ReadBytes(path), std::string(40000, ','));
}

TEST(Engine, ContentPastSixteenMegabytesIsWrittenWhole)
{
    CTempDir dir;
    const std::string path = dir / "big.txt";
    std::string line = "0123456789 needle 0123456789012345678901234567890123456789\r\n";
    std::string content;
    // Whole lines are added until the size is reached. At 60 bytes a line that takes 297097 lines,
    // 17825820 bytes.
    while (content.size() < 17u * 1024 * 1024)
        content += line;
    WriteBytes(path, content);
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1022));
    const Outcome o = Process(engine, path, "needle", "a longer needle");
    // Divides without a remainder, because the content consists of whole lines, each with one
    // occurrence.
    const int lines = static_cast<int>(content.size() / line.size());
    EXPECT_EQ(o.found, lines);
    EXPECT_EQ(o.replaced, lines);
    EXPECT_EQ(o.remark, std::string("替换成功"));
    std::string expected;
    // "a longer needle" has 15 bytes against 6, so each line grows by 9.
    expected.reserve(content.size() + lines * 9);
    std::string newLine = "0123456789 a longer needle 0123456789012345678901234567890123456789\r\n";
    for (int i = 0; i < lines; ++i)
        expected += newLine;
    const std::string after = ReadBytes(path);
    EXPECT_EQ(after.size(), expected.size());
    EXPECT_TRUE(after == expected);
}

// The two failures show at different stages. A read-only file can be read and asked about, so the
// result is true, the counts are 1, and only the remark tells that nothing was written. A locked
// file fails at the open, before any question.
TEST(Engine, UnwritableFilesStayAsTheyWere)
{
    CTempDir dir;
    const std::string ro = dir / "readonly.txt", locked = dir / "locked.txt";
    WriteBytes(ro, "keep foo");
    WriteBytes(locked, "keep foo");
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    CReplaceEngine engine;
    {
        Driver driver;
        driver.Then(Driver::Click(1021));
        // A caller cannot rely on the result or the count of replacements alone: both look like
        // success here, and the remark holds the outcome of the write.
        const Outcome o = Process(engine, ro, "foo", "bar");
        EXPECT_TRUE(o.result);
        EXPECT_EQ(o.found, 1);
        EXPECT_EQ(o.replaced, 1);
        EXPECT_EQ(o.remark, std::string("不能写入文件"));
        EXPECT_EQ(ReadBytes(ro), "keep foo");
        EXPECT_EQ(GetFileAttributesA(ro.c_str()) & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    {
        // Another program holds the file open without sharing it.
        HANDLE h = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // CreateFile reports failure with INVALID_HANDLE_VALUE, not null. Without the lock the
        // next call would open the file and ask.
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const Outcome o = Process(engine, locked, "foo", "bar");
        // Closed before the content is read back, since the share mode of 0 would keep out that
        // read too.
        CloseHandle(h);
        EXPECT_FALSE(o.result);
        EXPECT_EQ(o.remark, std::string("不能打开文件"));
        EXPECT_EQ(ReadBytes(locked), "keep foo");
    }
    // Just the two files of the test.
    EXPECT_EQ(ListDir(dir.Path()).size(), 2u) << "no temporary file left behind";
}

TEST(Engine, RewriteKeepsAttributes)
{
    CTempDir dir;
    const std::string path = dir / "hidden.txt";
    WriteBytes(path, "a foo");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1021));
    EXPECT_EQ(Process(engine, path, "foo", "bar").remark, std::string("替换成功"));
    EXPECT_EQ(ReadBytes(path), "a bar");
    // Masked to the two bits under test, as the file may carry others, such as the archive bit.
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

namespace {
// A disk that fills up after a given number of bytes of the new file.
class DiskFull : public CFileFaults {
public:
    // The number of bytes that a single write may have.
    explicit DiskFull(UINT nRoom) : m_nRoom(nRoom) {}
    // A return of 0 lets the write go ahead; any other value is the system error it is to fail
    // with. nCount is passed by reference so that the write can be cut short.
    DWORD OnWrite(const CFile&, uint64_t, UINT& nCount) override
    {
        // The limit applies to each write by itself, as m_nRoom is not reduced. With 5000, a write
        // of 5000 bytes passes, and one of 6000 is cut to 5000 and fails.
        if (nCount <= m_nRoom)
            return 0;
        nCount = m_nRoom;
        return ERROR_DISK_FULL;
    }

private:
    UINT m_nRoom;
};
}

// Unlike a file that cannot be written at all, which ends in a remark, an error during the writing
// leaves ProcessFile as a CFileException. The old file must still be complete and the half-written
// new one gone.
TEST(Engine, AWriteErrorPartWayRaisesAndLeavesTheOldFile)
{
    CTempDir dir;
    const std::string path = dir / "w.txt";
    // Long enough for a write to exceed the 5000 bytes allowed below.
    const std::string content = "foo " + std::string(100000, 'z');
    WriteBytes(path, content);
    CReplaceEngine engine;
    Driver driver;
    driver.Then(Driver::Click(1021));
    DiskFull fault(5000);
    // Static, so it affects all CFile objects, including those the engine opens inside
    // ProcessFile.
    CFile::s_pFaults = &fault;
    // Without this flag a run that raised nothing would pass unnoticed, as the check in the
    // handler would not be reached.
    bool raised = false;
    try {
        Process(engine, path, "foo", "bar");
    } catch (const CFileException& e) {
        raised = true;
        EXPECT_EQ(e.m_dwOsError, static_cast<DWORD>(ERROR_DISK_FULL));
    }
    // Cleared before the fault object goes out of scope; otherwise the static pointer would be
    // left pointing at a dead object.
    CFile::s_pFaults = nullptr;
    EXPECT_TRUE(raised);
    EXPECT_TRUE(ReadBytes(path) == content);
    EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << "no temporary file left behind";
}

// The names hold characters that code page 936 lacks, so a path turned into narrow text on the way
// would no longer name the file. The test therefore calls ProcessFile with the wide path instead
// of using the narrow helper.
TEST(Engine, APathInAnyLanguageIsOpenedShownRewrittenAndNamedInErrors)
{
    CTempDir dir;
    const std::wstring folder = dir / std::wstring(L"폴더 \U0001F600");
    const std::wstring path = folder + L"\\한국어 \u0151.txt";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // Lists full wide paths, so that the result can be compared directly with the path of the one
    // file expected.
    auto FilesInFolder = [&] {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            // FindFirstFileW has already delivered the first entry, so it is handled before the
            // next one is fetched.
            do {
                // Also leaves out "." and "..", which are listed as directories.
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    names.push_back(folder + L"\\" + fd.cFileName);
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        return names;
    };

    // Asked about each occurrence, with the path as it is; rewritten in its place.
    WriteBytes(path, "1 foo 2 foo");
    {
        Driver driver;
        driver.Then(Driver::Click(1021));
        driver.Then(Driver::Click(1021));
        CReplaceEngine engine;
        int found = 0, replaced = 0;
        CString remark;
        EXPECT_TRUE(engine.ProcessFile(path.c_str(), "foo", "bar", found, replaced, remark));
        EXPECT_EQ(found, 2);
        EXPECT_EQ(replaced, 2);
        EXPECT_STREQ(remark, "替换成功");
        ASSERT_EQ(driver.Seen().size(), 2u);
        // The wide form is compared because the narrow one could not hold this name; Narrow only
        // serves the failure message.
        EXPECT_TRUE(driver.Seen()[0].wideFile == path) << "the question shows " << Narrow(driver.Seen()[0].wideFile);
        EXPECT_EQ(ReadBytes(path), "1 bar 2 bar");
        EXPECT_TRUE(FilesInFolder() == std::vector<std::wstring>{path}) << "no copy left beside it";
    }

    // A write error names the file as it is, in the exception and in the message a person reads.
    WriteBytes(path, "foo " + std::string(100000, 'z'));
    {
        Driver driver;
        driver.Then(Driver::Click(1021));
        CReplaceEngine engine;
        DiskFull fault(5000);
        CFile::s_pFaults = &fault;
        // Copied out in the handler, as the exception is gone after it. If nothing is raised both
        // stay empty and the comparison with the path fails.
        std::wstring named, message;
        try {
            int found = 0, replaced = 0;
            CString remark;
            engine.ProcessFile(path.c_str(), "foo", "bar", found, replaced, remark);
        } catch (const CFileException& e) {
            named = e.m_strFileName.GetString();
            message = e.GetErrorMessage().GetString();
        }
        CFile::s_pFaults = nullptr;
        EXPECT_TRUE(named == path) << Narrow(named);
        EXPECT_NE(message.find(path), std::wstring::npos) << Narrow(message);
        EXPECT_EQ(ReadBytes(path), "foo " + std::string(100000, 'z'));
        EXPECT_TRUE(FilesInFolder() == std::vector<std::wstring>{path}) << "no copy left beside it";
    }
}

// The order of the checks is made visible with a file that cannot be opened: a wrong argument is
// reported as such, and a file declined after cancel all leaves its outputs untouched.
TEST(Engine, ArgumentsAreCheckedBeforeTheOpenAndADeclinedFileIsNeverOpened)
{
    // Another program holds the file without sharing it: any remark but "不能打开文件" shows that the
    // engine did not try to open it.
    CTempDir dir;
    const std::string locked = dir / "locked.txt", first = dir / "first.txt";
    WriteBytes(locked, "a foo");
    WriteBytes(first, "a foo");
    // Held open through both parts of the test, since each draws its conclusion from the lock.
    HANDLE h = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CReplaceEngine engine;
    struct Case {
        const char* name;
        const char* find;
        const char* replace;
    } cases[] = {
        {"empty find text", "", "bar"},
        {"no find text", nullptr, "bar"},
        {"no replacement", "foo", nullptr},
    };
    for (const Case& c : cases) {
        int found = -1, replaced = -1;
        CString remark;
        EXPECT_FALSE(engine.ProcessFile(locked.c_str(), c.find, c.replace, found, replaced, remark)) << c.name;
        EXPECT_EQ(std::string(remark), "参数错误") << c.name;
    }
    {
        Driver driver;
        // Answered on the other file, which can be opened; this puts the engine into the state in
        // which it declines the locked one.
        driver.Then(Driver::Click(1024));
        EXPECT_EQ(Process(engine, first, "foo", "bar").remark, "没有替换");
        int found = 77, replaced = 88;
        CString remark("untouched");
        EXPECT_FALSE(engine.ProcessFile(locked.c_str(), "foo", "bar", found, replaced, remark));
        EXPECT_EQ(std::string(remark), "untouched") << "a file declined after 取消全部 is not opened";
        EXPECT_EQ(found, 77);
        EXPECT_EQ(replaced, 88);
    }
    // Released first, because reading the content back needs to open the file.
    CloseHandle(h);
    EXPECT_EQ(ReadBytes(locked), "a foo");
}

// The file is larger than twelve windows, so it cannot be checked in one piece. Each row checks
// the counts, the contexts shown, the folder at each question and the final bytes, with questions
// spread from the beginning of the file to its end.
TEST(Engine, ARunThatAsksGoesThroughAFileOfManyWindows)
{
    // The file in 20-byte pieces: lines, and pieces that hold the find text. Occurrences near the start,
    // at the start of the eighth read window, across the boundary of the tenth and eleventh (well past
    // what is held in memory at once), in a later window and in the last bytes.
    const std::string line = "第 1 行 abcdefghij\r\n", dots17(17, '.');
    // Twelve windows and ten more pieces, 200 bytes. Every piece has to be exactly 20 bytes long,
    // since the positions below are piece numbers times 20.
    const size_t nPieces = 12 * WINDOW / 20 + 10;
    std::vector<std::string> pieces(nPieces, line);
    // Piece numbers. 7 * WINDOW / 20 starts exactly at the eighth window, and 10 * WINDOW / 20 - 1
    // is the last piece of the tenth.
    const size_t at[] = {5, 7 * WINDOW / 20, 10 * WINDOW / 20 - 1, (11 * WINDOW + 5000) / 20, nPieces - 1};
    pieces[at[0]] = "foo" + dots17;
    // Twenty bytes of double-byte text without a line break, so the context before the next
    // occurrence must be taken whole from the window before it.
    pieces[at[1] - 1] = Repeat("中文", 5);
    pieces[at[1]] = "foo" + dots17;
    // "f" is the last byte of the tenth window, and "oo" opens the eleventh.
    pieces[at[2]] = std::string(19, '.') + "f";
    pieces[at[2] + 1] = "oo" + std::string(18, '.');
    pieces[at[3]] = "foo" + dots17;
    pieces[at[4]] = dots17 + "foo";
    std::string content;
    for (const std::string& p : pieces)
        content += p;
    // Checks the layout itself, so that a piece of the wrong length shows here and not as a
    // puzzling failure further down.
    ASSERT_EQ(content.find("foo", 10 * WINDOW - 1), 10 * WINDOW - 1);
    // Where each occurrence begins, and the texts around it as the question shows them.
    const size_t pos[] = {at[0] * 20, 7 * WINDOW, 10 * WINDOW - 1, at[3] * 20, content.size() - 3};
    // An occurrence at the start of a piece that follows a line shows just that line's feed before
    // it. For the third, the line feed and 19 dots fill the 20 bytes exactly. Behind most of them
    // 17 dots leave three bytes, a double-byte character and a space.
    const std::string befores[] = {"\n", Repeat("中文", 5), "\n" + std::string(19, '.'), "\n", "\n" + dots17};
    const std::string afters[] = {dots17 + "第 ", dots17 + "第 ", std::string(18, '.') + "第", dots17 + "第 ", ""};

    struct Case {
        const char* name;
        std::vector<int> answers;     // one button per question
        std::vector<bool> replaced;   // for each occurrence
        const char* remark;
    } cases[] = {
        {"next, next, replace, next, replace", {1020, 1020, 1021, 1020, 1021}, {false, false, true, false, true},
         "替换成功"},
        {"replace, then cancel all keeps the rest", {1021, 1024}, {true, false, false, false, false}, "替换成功"},
        {"cancel, next, then replace all", {1023, 1020, 1022}, {false, false, true, true, true}, "替换成功"},
        {"next everywhere", {1020, 1020, 1020, 1020, 1020}, {false, false, false, false, false}, "没有替换"},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        const std::string path = dir / "many windows.txt";
        WriteBytes(path, content);
        const FILETIME tBefore = WriteTime(path);
        Sleep(20);
        // The folder as each question finds it: a new file only once something was replaced.
        std::vector<size_t> entries;
        Driver driver;
        // The id is captured by value, because the action runs later, when the loop variable is
        // gone. The folder is listed before the click, while the question is still open.
        for (int id : c.answers)
            driver.Then([&, id](HWND h) {
                entries.push_back(ListDir(dir.Path()).size());
                Driver::Click(id)(h);
            });
        CReplaceEngine engine;
        // The replacement contains the find text itself; the counts and contexts would be wrong if
        // replaced text were searched again.
        const Outcome o = Process(engine, path, "foo", "foo-bar");
        const int nReplaced = static_cast<int>(std::count(c.replaced.begin(), c.replaced.end(), true));
        EXPECT_TRUE(o.result) << c.name;
        // Cancel all ends the search at its own question, so the count equals the questions asked.
        // In the other rows all five are found, also when replace all makes three questions
        // enough.
        EXPECT_EQ(o.found, c.answers.back() == 1024 ? static_cast<int>(c.answers.size()) : 5) << c.name;
        EXPECT_EQ(o.replaced, nReplaced) << c.name;
        EXPECT_EQ(o.remark, c.remark) << c.name;

        ASSERT_EQ(driver.Seen().size(), c.answers.size()) << c.name;
        // Tells whether an earlier question led to a replacement. It is updated after the check,
        // since a new file appears beside the old one only as a consequence of the answer.
        bool bAnyReplaced = false;
        for (size_t k = 0; k < c.answers.size(); ++k) {
            EXPECT_EQ(driver.Seen()[k].findContext, befores[k] + "foo" + afters[k]) << c.name << ", question " << k;
            EXPECT_EQ(driver.Seen()[k].replaceContext, befores[k] + "foo-bar" + afters[k]) << c.name << ", question " << k;
            EXPECT_EQ(entries[k], bAnyReplaced ? 2u : 1u) << c.name << ", question " << k;
            bAnyReplaced = bAnyReplaced || c.answers[k] == 1021 || c.answers[k] == 1022;
        }

        std::string expected = content;
        // From the back, because each replacement adds four bytes and would shift the positions
        // after it.
        for (size_t k = 5; k-- > 0;)
            if (c.replaced[k])
                expected.replace(pos[k], 3, "foo-bar");
        EXPECT_TRUE(ReadBytes(path) == expected) << c.name << ": the new content differs";
        if (nReplaced == 0) {
            EXPECT_TRUE(SameTime(WriteTime(path), tBefore)) << c.name << ": rewritten with nothing replaced";
        }
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << c.name << ": a temporary file was left behind";
    }
}

namespace {
// Looks at both files at each swap, and refuses the first few or says the system's own replace cannot
// be used.
class SwapWatch : public CFileFaults {
public:
    // The first nRefusals calls get dwError and later ones are let through; 0 means that the swaps
    // are only watched.
    SwapWatch(int nRefusals, DWORD dwError) : m_nRefusals(nRefusals), m_dwError(dwError) {}
    DWORD OnReplace(LPCWSTR lpszSource, LPCWSTR lpszTarget) override
    {
        // Read at the moment of the swap, when the new file and the old one both still exist under
        // their own names.
        m_target.push_back(GetFileAttributesW(lpszTarget));
        m_source.push_back(GetFileAttributesW(lpszSource));
        // The count drops with each call: with 1, the first call is refused and the second passes.
        return m_nRefusals-- > 0 ? m_dwError : 0;
    }
    int m_nRefusals;
    DWORD m_dwError;
    std::vector<DWORD> m_target, m_source;
};
}

// A single refusal is got over by trying again. When access is denied every time, the old content
// stays and the remark says so. ERROR_NOT_SUPPORTED every time still ends in a rewritten file, so
// the replacement then happens without the system's own replace.
TEST(Engine, HiddenAndSystemAttributesAreNeverAwayFromTheFile)
{
    // The new file has them before it takes the file's place, so no moment exists in which the file is
    // without them; where a swap is refused while the file has them, they come back whatever happens.
    const DWORD HS = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    struct Case {
        const char* name;
        int nRefusals;
        DWORD dwError;
        bool bRewritten;
    } cases[] = {
        {"the swap goes through", 0, 0, true},
        {"the first swap refused", 1, ERROR_ACCESS_DENIED, true},
        {"every swap refused", 99, ERROR_ACCESS_DENIED, false},
        {"the system's replace cannot be used", 99, ERROR_NOT_SUPPORTED, true},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        const std::string path = dir / "hidden.txt";
        WriteBytes(path, "a foo");
        SetFileAttributesA(path.c_str(), HS);
        // The complete set of attributes is taken, not just the two bits, and must be the same
        // again at the end in each case.
        const DWORD dwBefore = GetFileAttributesA(path.c_str());
        SwapWatch watch(c.nRefusals, c.dwError);
        CFile::s_pFaults = &watch;
        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1021));
        const Outcome o = Process(engine, path, "foo", "bar");
        CFile::s_pFaults = nullptr;
        EXPECT_EQ(o.remark, c.bRewritten ? "替换成功" : "不能写入文件") << c.name;
        EXPECT_EQ(ReadBytes(path), c.bRewritten ? "a bar" : "a foo") << c.name;
        EXPECT_EQ(GetFileAttributesA(path.c_str()), dwBefore) << c.name;
        // At least one swap must have been attempted, or there is no first entry to look at.
        ASSERT_FALSE(watch.m_target.empty()) << c.name;
        // Only the first attempt is held to this. Later attempts are recorded too but not checked;
        // for them it counts that the attributes are back at the end.
        EXPECT_EQ(watch.m_target[0] & HS, HS) << c.name << ": the file was without its attributes at the swap";
        EXPECT_EQ(watch.m_source[0] & HS, HS) << c.name << ": the new file came without the attributes";
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << c.name << ": a temporary file was left behind";
    }
}
