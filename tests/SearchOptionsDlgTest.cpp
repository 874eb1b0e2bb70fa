// The search options as the user meets them in the main dialog: their boxes, a run with them, a pattern
// refused before the run, the choices kept between starts, and the boxes left alone during a run.
#include "WinApp.h"
#include "app/Settings.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

CWinApp g_app;

// The order is shared with the fields of Checks and with the two arrays in SetChecks, where one
// index picks both the state and the box to click.
const int OPTION_IDS[] = {IDC_MATCHCASE, IDC_WHOLEWORD, IDC_REGEX};
const wchar_t* const OPTION_SETTINGS[] = {L"MatchCase", L"WholeWord", L"Regex"};

// Each test starts as a first start does, and leaves no choice behind for the other test programs.
class SearchOptionsDlg : public testing::Test {
protected:
    void SetUp() override { ForgetChoices(); }
    void TearDown() override { ForgetChoices(); }

    static void ForgetChoices()
    {
        // The result is ignored on purpose: on a first start the values aren't there, and a failed
        // delete of a missing value leaves just the state wanted.
        for (const wchar_t* name : OPTION_SETTINGS)
            RegDeleteKeyValueW(HKEY_CURRENT_USER, CSettings::KEY, name);
    }
};

struct Checks {
    bool bMatchCase, bWholeWord, bRegex;
};

Checks Checked(HWND h)
{
    return {IsDlgButtonChecked(h, IDC_MATCHCASE) == BST_CHECKED, IsDlgButtonChecked(h, IDC_WHOLEWORD) == BST_CHECKED,
            IsDlgButtonChecked(h, IDC_REGEX) == BST_CHECKED};
}

std::string ChecksText(const Checks& c)
{
    // Gives each option a fixed place, with a dash where it is off, so that {true, false, false}
    // reads "case - -" in a failure message.
    return std::string(c.bMatchCase ? "case" : "-") + (c.bWholeWord ? " word" : " -") + (c.bRegex ? " regex" : " -");
}

// Clicks the boxes whose state differs from the one wanted, as the user would.
void SetChecks(HWND h, const Checks& wanted)
{
    const Checks now = Checked(h);
    const bool bNow[] = {now.bMatchCase, now.bWholeWord, now.bRegex};
    const bool bWanted[] = {wanted.bMatchCase, wanted.bWholeWord, wanted.bRegex};
    for (int i = 0; i < 3; ++i) {
        // A click flips a box, so one that already has the wanted state must be left alone. The
        // states were read before the first click.
        if (bNow[i] != bWanted[i])
            SendMessageA(GetDlgItem(h, OPTION_IDS[i]), BM_CLICK, 0, 0);
    }
}

std::pair<DWORD, DWORD> Selection(HWND h, int nID)
{
    // EM_GETSEL gives the first selected position and the one after the last, so {2, 3} is the
    // third character alone and equal numbers are a bare caret. With an ID the dialog doesn't
    // have, both stay 0.
    DWORD nStart = 0, nEnd = 0;
    SendMessageW(GetDlgItem(h, nID), EM_GETSEL, reinterpret_cast<WPARAM>(&nStart), reinterpret_cast<LPARAM>(&nEnd));
    return {nStart, nEnd};
}

int FocusID(HWND hDlg)
{
    // GetFocus sees only the calling thread's focus, and the window may have lost activation to
    // other programs on the desktop. The result is 0 when the focus lies outside the dialog.
    if (GetActiveWindow() != hDlg)
        SetActiveWindow(hDlg);
    HWND hFocus = GetFocus();
    return hFocus && IsChild(hDlg, hFocus) ? GetDlgCtrlID(hFocus) : 0;
}
}

TEST_F(SearchOptionsDlg, ThreeBoxesAfterTheListMatchCaseAloneChecked)
{
    const struct {
        int nID;
        const char* text;
    } boxes[] = {{IDC_MATCHCASE, "区分大小写(&C)"}, {IDC_WHOLEWORD, "全字匹配(&W)"}, {IDC_REGEX, "正则表达式(&R)"}};
    CMainDlg dlg;
    Driver driver;
    // The steps queued on the driver are used up in order, one for each dialog that opens: the
    // first gets the main window, the next the question or message that follows it.
    driver.Then([&](HWND h) {
        // The tab order: the six controls of the dialog, then the boxes.
        HWND hPrev = List(h);
        for (const auto& box : boxes) {
            HWND hBox = GetDlgItem(h, box.nID);
            ASSERT_NE(hBox, nullptr) << box.text;
            // GW_HWNDNEXT walks the sibling order, which is also the tab order. As hPrev moves on
            // with each box, the three must follow the list directly, in this order, with nothing
            // between them.
            EXPECT_EQ(GetWindow(hPrev, GW_HWNDNEXT), hBox) << box.text;
            EXPECT_EQ(WindowText(hBox), box.text);
            EXPECT_TRUE(IsWindowEnabled(hBox)) << box.text;
            hPrev = hBox;
        }
        EXPECT_EQ(ChecksText(Checked(h)), "case - -");
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    // A step that never ran would take its expectations with it unnoticed, so an empty queue is
    // part of the result.
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST_F(SearchOptionsDlg, ARunMatchesWithTheOptionsChecked)
{
    // In the whole word case, "cat" counts at the start and before the full stop but not inside
    // "category", hence 2. With all three options, V4 matches because case is ignored, while vv3
    // doesn't because its second v follows a letter, hence 3.
    const struct Case {
        const char* name;
        Checks checks;
        std::wstring find, replace, before, after;
        const char* found;  // the row's count
    } cases[] = {
        {"defaults", {true, false, false}, L"Version", L"Release", L"Version version VERSION",
         L"Release version VERSION", "1"},
        {"match case off", {false, false, false}, L"Version", L"Release", L"Version version VERSION",
         L"Release Release Release", "3"},
        {"whole word", {true, true, false}, L"cat", L"dog", L"cat category cat.", L"dog category dog.", "2"},
        {"whole word, Chinese letters", {true, true, false}, L"中文", L"汉语", L"中文 中文字 (中文)",
         L"汉语 中文字 (汉语)", "2"},
        {"regex with groups", {true, false, true}, L"(\\d{4})-(\\d\\d)-(\\d\\d)", L"$3/$2/$1",
         L"从 2024-12-15 到 2025-01-02", L"从 15/12/2024 到 02/01/2025", "2"},
        {"all three", {false, true, true}, L"v(\\d+)", L"V$1", L"v1 x v22 vv3 V4", L"V1 x V22 vv3 V4", "3"},
    };
    // The stored choices are forgotten only around the whole test, not between cases, so a dialog
    // may open with the boxes of the case before. SetChecks copes, as it starts from what the
    // boxes show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string file = dir / "f.txt";
        WriteBytes(file, Narrow(c.before));
        std::vector<Row> rows;
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            AddRow(h, {"1", file, "", "", ""});
            SetChecks(h, c.checks);
            Type(h, IDC_FIND, c.find);
            Type(h, IDC_REPLACE, c.replace);
            RunToEnd(h);
            rows = Rows(h);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        // One answer is enough for every occurrence, since each case has a single file. It is
        // queued before RunModal because the question comes up while the first step is still
        // inside RunToEnd.
        driver.Then(Driver::Click(IDC_REPLACE_ALL));
        RunModal(g_app, dlg);
        EXPECT_EQ(driver.Pending(), 0u);
        EXPECT_EQ(Describe(rows), Describe({{"1", file, c.found, c.found, "替换成功"}}));
        EXPECT_EQ(ReadBytes(file), Narrow(c.after));
    }
}

TEST_F(SearchOptionsDlg, APatternThatCannotRunIsRefusedWithItsPlaceSelected)
{
    // Messages count characters from 1, selections from 0. In "ab)c" the parenthesis is at offset
    // 2, so the message says 3 and the selection is {2, 3}. "a(b" fails after its last character,
    // which leaves a caret at {3, 3}. In "<$1$2>" the pattern has no second group, and the second
    // dollar sign, at offset 3, is selected.
    const struct Case {
        const char* name;
        std::wstring find, replace;
        std::string message;
        int nFocus;
        std::pair<DWORD, DWORD> selection;
        bool bFindOnly;  // 仅查找 with the regex option lists what each occurrence would become
    } cases[] = {
        {"unmatched closing parenthesis", L"ab)c", L"x", "查找文本的第 3 个字符处有误：unmatched closing parenthesis",
         IDC_FIND, {2, 3}, false},
        {"missing closing parenthesis", L"a(b", L"x", "查找文本在末尾（第 3 个字符之后）有误：missing closing parenthesis",
         IDC_FIND, {3, 3}, false},
        {"missing group", L"(a)", L"<$1$2>", "替换文本的第 4 个字符处有误：unknown substring", IDC_REPLACE, {3, 4}, false},
        {"missing group, find only", L"(a)", L"<$1$2>", "替换文本的第 4 个字符处有误：unknown substring", IDC_REPLACE,
         {3, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string file = dir / "f.txt";
        WriteBytes(file, "ab)c a(b (a)");
        std::vector<Row> rows;
        int nFocus = 0;
        std::pair<DWORD, DWORD> selection;
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            // The status starts with a text of its own, so that a run which cleared or rewrote the
            // row before the refusal would show up in the comparison below.
            AddRow(h, {"1", file, "", "", "旧"});
            SetChecks(h, {true, false, true});
            Type(h, IDC_FIND, c.find);
            Type(h, IDC_REPLACE, c.replace);
            if (c.bFindOnly)
                SendMessageA(GetDlgItem(h, IDC_FINDONLY), BM_CLICK, 0, 0);
            else
                RunToEnd(h);
            nFocus = FocusID(h);
            // Read from whichever control has the focus, and before the dialog closes: the
            // IDCANCEL below is posted, so it is handled only after this step has returned.
            selection = Selection(h, nFocus);
            rows = Rows(h);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        driver.Then(Driver::Click(IDOK));
        RunModal(g_app, dlg);
        EXPECT_EQ(driver.Pending(), 0u);
        const std::vector<DialogSeen>& seen = driver.Seen();
        // The main dialog is counted as the first one seen, so the message is at index 1.
        ASSERT_EQ(seen.size(), 2u) << "the message, and no question";
        EXPECT_EQ(seen[1].caption, "Marrowquill");
        EXPECT_EQ(seen[1].text, c.message);
        EXPECT_EQ(nFocus, c.nFocus);
        EXPECT_EQ(selection, c.selection);
        EXPECT_EQ(Describe(rows), Describe({{"1", file, "", "", "旧"}})) << "the row is left as it was";
        EXPECT_EQ(ReadBytes(file), "ab)c a(b (a)");
    }
}

// A replacement the file's code page lacks stops nothing before the search: it matters only where an
// occurrence is found, and then only with the regex option, which shows what each would become. Nothing
// in the file is found here: a search that failed for it would show no count.
TEST_F(SearchOptionsDlg, ASearchGoesAheadWithAReplacementTheCodePageLacks)
{
    const struct Case {
        const char* name;
        Checks checks;
        std::wstring find;
        std::string message;  // empty: the search runs
        std::vector<Row> rows;
    } cases[] = {
        {"regex", {true, false, true}, L"q+", "", {{"1", "", "0", "", "仅查找"}}},
        {"plain text", {true, false, false}, L"qq", "", {{"1", "", "0", "", "仅查找"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string file = dir / "f.txt";
        // The text has no q, so both patterns find nothing: the count is 0 and the replaced column
        // stays empty.
        WriteBytes(file, "abc");
        std::vector<Row> rows;
        int nFocus = 0;
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            AddRow(h, {"1", file, "", "", "旧"});
            SetChecks(h, c.checks);
            Type(h, IDC_FIND, c.find);
            Type(h, IDC_REPLACE, L"\u0E01$0");
            SendMessageA(GetDlgItem(h, IDC_FINDONLY), BM_CLICK, 0, 0);
            WaitForRunEnd(h);
            nFocus = FocusID(h);
            rows = Rows(h);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        if (!c.message.empty())
            driver.Then(Driver::Click(IDOK));
        RunModal(g_app, dlg);
        EXPECT_EQ(driver.Pending(), 0u);
        std::vector<Row> expected = c.rows;
        // The table can't hold the path, which is known only once this case's temporary directory
        // exists.
        expected[0][1] = file;
        EXPECT_EQ(Describe(rows), Describe(expected));
        if (c.message.empty()) {
            EXPECT_EQ(driver.Seen().size(), 1u) << "no message";
            continue;
        }
        ASSERT_EQ(driver.Seen().size(), 2u);
        EXPECT_EQ(driver.Seen()[1].text, c.message);
        EXPECT_EQ(nFocus, IDC_REPLACE);
    }
}

TEST_F(SearchOptionsDlg, TheChoicesAreThereAtTheNextStart)
{
    // The first choice differs from the defaults and each later one from the one before, so a
    // start that showed the defaults or a stale choice would fail. The last equals the defaults
    // but follows a start with every box off, so it too has to be stored.
    const Checks choices[] = {{false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
    for (const Checks& wanted : choices) {
        SCOPED_TRACE(ChecksText(wanted));
        {
            // The inner block destroys this dialog and its driver before the second pair is made,
            // so the choice can't be carried over in the dialog object.
            CMainDlg dlg;
            Driver driver;
            driver.Then([&](HWND h) {
                SetChecks(h, wanted);
                PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
            });
            RunModal(g_app, dlg);
        }
        std::string shown;
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            shown = ChecksText(Checked(h));
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        RunModal(g_app, dlg);
        EXPECT_EQ(shown, ChecksText(wanted));
    }
}

TEST_F(SearchOptionsDlg, TheBoxesCannotChangeDuringARunAndAreKeptAsItStarts)
{
    CTempDir dir;
    const std::string file = dir / "f.txt";
    WriteBytes(file, "Foo foo");
    // Kept for the second step, which is handed the question's window and not the main one that
    // owns the boxes.
    HWND hMain = nullptr;
    std::vector<bool> enabledDuring, enabledAfter;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        hMain = h;
        AddRow(h, {"1", file, "", "", ""});
        // With case matching off, "foo" also finds "Foo", so the "bar bar" expected at the end
        // shows that the run used these boxes and not the defaults.
        SetChecks(h, {false, false, false});
        // Kept again as the run starts, whatever became of what the clicks kept.
        ForgetChoices();
        Type(h, IDC_FIND, L"foo");
        Type(h, IDC_REPLACE, L"bar");
        RunToEnd(h);
        for (int nID : OPTION_IDS)
            enabledAfter.push_back(IsWindowEnabled(GetDlgItem(h, nID)) != FALSE);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    // With the first question up: no click can reach the boxes.
    driver.Then([&](HWND hAsk) {
        // IsWindowEnabled looks at the box's own state and not its parent's, so a main window
        // disabled behind the modal question isn't enough to pass: each box must itself be
        // disabled.
        for (int nID : OPTION_IDS)
            enabledDuring.push_back(IsWindowEnabled(GetDlgItem(hMain, nID)) != FALSE);
        // Click makes a step, called here at once with the question's window. The states have to
        // be read first, as this answer lets the run go on to its end.
        Driver::Click(IDC_REPLACE_ALL)(hAsk);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_EQ(enabledDuring, std::vector<bool>(3, false));
    EXPECT_EQ(enabledAfter, std::vector<bool>(3, true));
    EXPECT_EQ(ReadBytes(file), "bar bar");
    // The 7 is a fallback that no box could store, so a missing value can't pass for an option
    // that is off. The zeros were written after ForgetChoices, thus by the start of the run.
    for (const wchar_t* name : OPTION_SETTINGS)
        EXPECT_EQ(CSettings::GetInt(name, 7), 0u) << Narrow(name);
}
