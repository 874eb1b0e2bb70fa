// The replacement table as the user meets it: the box and the button in the main dialog, runs over real
// files with the table, the table's dialog and its buttons, keys, paste, import and export, what is kept
// between starts, and the table named on the command line or handed over to the open window.
#include "WinApp.h"
#include "app/MainApp.h"
#include "app/PathHandOver.h"
#include "app/Settings.h"
#include "collect/PairTableFile.h"
#include "mainwnd/MainDlg.h"
#include "mainwnd/PairTableBox.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "ProgramProcess.h"
#include "ShellDialogs.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {
using Driver = CDialogDriver;
using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

// One application object serves the whole file. The tests that open CMainDlg in this process pass
// it to RunModal, while the command line test starts the program as a process of its own.
CWinApp g_app;

// Each test starts as a first start does, and leaves no table or choice behind for the others.
class PairTable : public testing::Test {
protected:
    void SetUp() override { Forget(); }
    void TearDown() override { Forget(); }

    // Runs on both sides of a test, so a test that stops halfway still leaves a first start for
    // the next. The results are ignored on purpose: a value or a kept file that is not there is
    // the state wanted. Other options, such as the regex box, are not reset here.
    static void Forget()
    {
        for (const wchar_t* name : {L"UsePairTable", L"PairTablePath"})
            RegDeleteKeyValueW(HKEY_CURRENT_USER, CSettings::KEY, name);
        DeleteFileW(CPairTableBox::KeptFile().c_str());
    }
};

HWND PairList(HWND hTable)
{
    return GetDlgItem(hTable, IDC_PAIRS);
}

// Reads the pairs back from the list's own cells, first column find and second column replace, so
// the tests compare what the user sees and not what the dialog holds in memory. Rows come in list
// order, which the tests of moving and pasting rely on.
Pairs ListedPairs(HWND hTable)
{
    Pairs pairs;
    const HWND hList = PairList(hTable);
    const int n = static_cast<int>(SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        pairs.emplace_back(CellTextW(hList, i, 0), CellTextW(hList, i, 1));
    return pairs;
}

// The 找到 and 替换 columns, "found/replaced" a row; empty when the list has no such columns.
std::vector<std::string> ListedCounts(HWND hTable)
{
    std::vector<std::string> counts;
    const HWND hList = PairList(hTable);
    const HWND hHeader = reinterpret_cast<HWND>(SendMessageW(hList, LVM_GETHEADER, 0, 0));
    // Columns 0 and 1 are the pair, 2 and 3 the counts, so fewer than four columns means there are
    // no counts to read. An empty result therefore differs from a table with counts of zero, which
    // gives "0/0" a row.
    if (SendMessageW(hHeader, HDM_GETITEMCOUNT, 0, 0) < 4)
        return counts;
    const int n = static_cast<int>(SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        counts.push_back(CellText(hList, i, 2) + "/" + CellText(hList, i, 3));
    return counts;
}

// Turns pairs into one text with a bracketed line for each, so a failed comparison prints both
// tables readably. The brackets make an empty replacement or a blank at the end of a text visible.
std::string Describe(const Pairs& pairs)
{
    std::string s;
    for (const auto& pair : pairs)
        s += "\n  [" + Utf8Text(pair.first) + "] -> [" + Utf8Text(pair.second) + "]";
    return s;
}

std::vector<int> SelectedRows(HWND hList)
{
    std::vector<int> rows;
    // The search begins after the row given, so -1 lets row 0 be found, and each hit is the start
    // of the next search. The message returns -1 when no selected row is left, which ends the
    // loop.
    for (int i = -1; (i = static_cast<int>(SendMessageW(hList, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;)
        rows.push_back(i);
    return rows;
}

void SelectRows(HWND hList, const std::vector<int>& rows)
{
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Row -1 stands for all rows. With a state of 0 under this mask the call clears the old
    // selection and focus first; without it the rows chosen below would only be added to what was
    // selected. Empty rows thus just clear the list.
    SendMessageW(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    for (int i : rows) {
        // A list has one focused row, so the focus goes to the first row named and the others are
        // merely selected.
        item.state = LVIS_SELECTED | (i == rows.front() ? LVIS_FOCUSED : 0);
        SendMessageW(hList, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
    }
}

// Sends the click, so the handler has finished when this returns, including any modal dialog it
// opened. Code after a Press can check the outcome at once; where a step has to return before the
// next dialog is played, the click is posted instead.
void Press(HWND hDlg, int nID)
{
    SendMessageW(GetDlgItem(hDlg, nID), BM_CLICK, 0, 0);
}

// A key on the list with Ctrl held or not, through the list's own keyboard handling.
void ListKey(HWND hList, UINT vk, bool bControl = false)
{
    SetFocus(hList);
    // The list learns about Ctrl from the thread's key state and not from the key message, so the
    // state is written before the key is sent. 0x80 is the bit for a key held down. This works
    // because the list belongs to the calling thread.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = bControl ? 0x80 : 0;
    SetKeyboardState(keys);
    SendMessageW(hList, WM_KEYDOWN, vk, 1);
    // The two top bits mark a key that was down and is now going up; the low 1 is the repeat
    // count.
    SendMessageW(hList, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001));
    // Ctrl is put back to up, or later keys and clicks in this thread would be taken as Ctrl
    // combinations.
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

// Puts text on the real clipboard of the session, replacing what was there. A failed ASSERT leaves
// only this helper, not the test that called it.
void SetClipboard(HWND hOwner, const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(hOwner));
    EmptyClipboard();
    // The clipboard takes movable memory, and CF_UNICODETEXT ends at a null character, hence the
    // size + 1 here and in the copy. For "甲" that is 2 characters, 4 bytes.
    const HGLOBAL hData = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    wmemcpy(static_cast<wchar_t*>(GlobalLock(hData)), text.c_str(), text.size() + 1);
    GlobalUnlock(hData);
    // From here the system owns the memory, so it is not freed in this function.
    SetClipboardData(CF_UNICODETEXT, hData);
    CloseClipboard();
}

// The pair dialog filled and confirmed with OK.
Driver::Action EnterPair(const std::wstring& find, const std::wstring& replace)
{
    // The texts are captured by value because the action runs later, inside RunModal, when the
    // caller's temporaries are gone. OK is posted so that the action has returned before the
    // dialog closes or puts up a message of its own.
    return [find, replace](HWND h) {
        SetDlgItemTextW(h, IDC_FIND, find.c_str());
        SetDlgItemTextW(h, IDC_REPLACE, replace.c_str());
        PostMessageW(GetDlgItem(h, IDOK), BM_CLICK, 0, 0);
    };
}

// Used for buttons that open or close a dialog: the step ends first, and the dialog that follows
// is met by the next step in the queue.
Driver::Action PostClick(int nID)
{
    return [nID](HWND h) { PostMessageW(GetDlgItem(h, nID), BM_CLICK, 0, 0); };
}

void WriteTable(const std::wstring& path, const Pairs& pairs)
{
    CPairTableFile file;
    ASSERT_EQ(file.Write(path.c_str(), pairs), CPairTableFile::OK);
}

// Uses EXPECT and not ASSERT because ASSERT needs a function that returns nothing. After a failed
// read the caller still gets a table to compare.
Pairs ReadTable(const std::wstring& path)
{
    CPairTableFile file;
    Pairs pairs;
    EXPECT_EQ(file.Read(path.c_str(), pairs), CPairTableFile::OK);
    return pairs;
}

bool Checked(HWND h, int nID)
{
    return IsDlgButtonChecked(h, nID) == BST_CHECKED;
}

// The focus belongs to the active window, so the dialog is activated first if another window has
// that place; it then gives the focus back to the control that had it. The result is 0 when no
// control of this dialog has the focus.
int FocusID(HWND hDlg)
{
    if (GetActiveWindow() != hDlg)
        SetActiveWindow(hDlg);
    HWND hFocus = GetFocus();
    return hFocus && IsChild(hDlg, hFocus) ? GetDlgCtrlID(hFocus) : 0;
}

// Each find text is the other's replacement. Replacing pair by pair would turn 猫 into 狗 and then
// back into 猫; only one pass that looks at the original text swaps the two words.
const Pairs SWAP = {{L"猫", L"狗"}, {L"狗", L"猫"}};
}

TEST_F(PairTable, TheBoxAndTheButtonComeAfterTheOtherControlsAndTheBoxDisablesTheTexts)
{
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        const HWND hBox = GetDlgItem(h, IDC_USE_PAIRS), hButton = GetDlgItem(h, IDC_PAIRS_BUTTON);
        ASSERT_NE(hBox, nullptr);
        ASSERT_NE(hButton, nullptr);
        // The order of sibling windows is also the tab order of a dialog, so these two checks fix
        // where the keyboard gets to the box and the button.
        EXPECT_EQ(GetWindow(GetDlgItem(h, IDC_BINARY), GW_HWNDNEXT), hBox) << "after the last control there was";
        EXPECT_EQ(GetWindow(hBox, GW_HWNDNEXT), hButton);
        EXPECT_EQ(WindowText(hBox), "使用替换表(&M)");
        EXPECT_EQ(WindowText(hButton), "替换表(&B)…");
        EXPECT_EQ(WideWindowText(GetDlgItem(h, IDC_PAIRS_COUNT)), L"共 0 组");
        EXPECT_TRUE((GetWindowLongW(hBox, GWL_STYLE) & WS_TABSTOP) && (GetWindowLongW(hButton, GWL_STYLE) & WS_TABSTOP));
        EXPECT_FALSE(Checked(h, IDC_USE_PAIRS)) << "unchecked at first";
        // No control covers another.
        std::vector<std::pair<int, RECT>> rects;
        for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT rc;
            GetWindowRect(c, &rc);
            rects.emplace_back(GetDlgCtrlID(c), rc);
        }
        // Each of the three controls is held against all direct children of the dialog, itself
        // left out by its ID. The rectangles are all in screen coordinates, and edges that merely
        // touch are not an overlap.
        for (int nNew : {IDC_USE_PAIRS, IDC_PAIRS_BUTTON, IDC_PAIRS_COUNT})
            for (const auto& other : rects) {
                if (other.first == nNew)
                    continue;
                RECT rcNew, rcBoth;
                GetWindowRect(GetDlgItem(h, nNew), &rcNew);
                EXPECT_FALSE(IntersectRect(&rcBoth, &rcNew, &other.second)) << nNew << " covers " << other.first;
            }
        Press(h, IDC_USE_PAIRS);
        EXPECT_TRUE(Checked(h, IDC_USE_PAIRS));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_FIND)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_REPLACE)));
        Press(h, IDC_USE_PAIRS);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_FIND)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_REPLACE)));
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    // Checked after each modal run: a step left in the queue means that an expected dialog did not
    // come up, and the values such a step should have collected would be the initial ones.
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST_F(PairTable, ARunWithTheTableSwapsTwoWordsAcrossFilesAndTheTableShowsItsCounts)
{
    CTempDir dir;
    const std::string a = dir / "a.txt", b = dir / "b.txt";
    WriteBytes(a, "猫 和 狗，狗 和 猫\r\n");
    WriteBytes(b, "狗 追 猫\r\n");
    const std::wstring table = dir / std::wstring(L"表.txt");
    WriteTable(table, SWAP);
    std::vector<Row> rows;
    std::vector<std::string> counts;
    Pairs shown;
    CMainDlg dlg;
    // Takes the place of a table named at the start, so it has to be set before RunModal.
    dlg.m_strStartPairs = table;
    Driver driver;
    driver.Then([&](HWND h) {
        // The table may not be in place yet when the first step runs. The checked box shows that
        // it is, and starting the run earlier could meet an empty table.
        Driver::PumpUntil(h, [&] { return Checked(h, IDC_USE_PAIRS); }, 10000);
        AddRow(h, {"1", a, "", "", ""});
        AddRow(h, {"2", b, "", "", ""});
        // The boxes' texts are not the run's.
        SetDlgItemTextW(h, IDC_FIND, L"和");
        // The run asks before it writes, and the next step answers that question with
        // IDC_REPLACE_ALL.
        PostMessageW(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    driver.Then([&](HWND h) {
        // The run goes on after the question is answered; rows and table counts read before its
        // end could be those of a half done run.
        WaitForRunEnd(h);
        rows = Rows(h);
        PostMessageW(GetDlgItem(h, IDC_PAIRS_BUTTON), BM_CLICK, 0, 0);
    });
    driver.Then([&](HWND hTable) {
        shown = ListedPairs(hTable);
        counts = ListedCounts(hTable);
        PostMessageW(hTable, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then([](HWND h) { PostMessageW(h, WM_COMMAND, IDCANCEL, 0); });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    // The first file holds each word twice, so 4 found and 4 replaced; the second holds each once,
    // so 2 and 2. Had 和 from the box been searched for, the first file would show 2 and the second
    // 0.
    EXPECT_EQ(Describe(rows), Describe({{"1", a, "4", "4", "替换成功"}, {"2", b, "2", "2", "替换成功"}}));
    EXPECT_EQ(ReadBytes(a), "狗 和 猫，猫 和 狗\r\n");
    EXPECT_EQ(ReadBytes(b), "猫 追 狗\r\n");
    EXPECT_EQ(Describe(shown), Describe(SWAP));
    // These counts are sums over both files for each pair: 猫 is found 2 + 1 times and so is 狗.
    EXPECT_EQ(counts, (std::vector<std::string>{"3/3", "3/3"}));
}

TEST_F(PairTable, ASearchWithTheTableCountsAndFillsTheFoundColumn)
{
    CTempDir dir;
    const std::string a = dir / "a.txt";
    WriteBytes(a, "猫 和 狗 和 猫\r\n");
    const std::wstring table = dir / std::wstring(L"表.txt");
    // 狗 is in the file but only as a replacement, so it must not be counted; 鱼 is a find text that
    // the file lacks, which gives a row of zeros.
    WriteTable(table, {{L"猫", L"狗"}, {L"鱼", L"鸟"}});
    std::vector<Row> rows;
    std::vector<std::string> counts;
    CMainDlg dlg;
    dlg.m_strStartPairs = table;
    Driver driver;
    bool bSearched = false;
    driver.Then([&](HWND h) {
        Driver::PumpUntil(h, [&] { return Checked(h, IDC_USE_PAIRS); }, 10000);
        AddRow(h, {"1", a, "", "", ""});
        // A search puts no question before it starts, so the click can be sent directly and the
        // end awaited in the same step.
        Press(h, IDC_FINDONLY);
        WaitForRunEnd(h);
        rows = Rows(h);
        bSearched = true;
        // The list of what was found is not what this test looks at.
        dlg.m_findResults.Close();
        PostMessageW(GetDlgItem(h, IDC_PAIRS_BUTTON), BM_CLICK, 0, 0);
    });
    driver.Then([&](HWND hTable) {
        counts = ListedCounts(hTable);
        PostMessageW(hTable, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then([](HWND h) { PostMessageW(h, WM_COMMAND, IDCANCEL, 0); });
    RunModal(g_app, dlg);
    EXPECT_TRUE(bSearched);
    EXPECT_EQ(driver.Pending(), 0u);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "2");
    EXPECT_EQ(ReadBytes(a), "猫 和 狗 和 猫\r\n");
    // 猫 occurs twice and nothing is replaced by a search, hence "2/0"; the row for 鱼 reads "0/0"
    // and is not left blank.
    EXPECT_EQ(counts, (std::vector<std::string>{"2/0", "0/0"}));
}

TEST_F(PairTable, ARunWithAnEmptyTableIsRefusedWithTheFocusOnTheButton)
{
    CTempDir dir;
    const std::string a = dir / "a.txt";
    WriteBytes(a, "猫\r\n");
    int nFocus = 0;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        AddRow(h, {"1", a, "", "", ""});
        // Both texts are filled in, so the empty table is the one thing left to refuse. They are
        // typed before the box is checked because the checked box disables them.
        Type(h, IDC_FIND, L"猫");
        Type(h, IDC_REPLACE, L"狗");
        Press(h, IDC_USE_PAIRS);
        // Sent and not posted: the message opens inside this call, the second step closes it, and
        // only then is the focus read.
        Press(h, IDC_EXECUTE);
        nFocus = FocusID(h);
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDOK));
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    // Seen holds one entry for each dialog a step met: the main dialog is 0 and the message is 1.
    // A third entry would be the question that begins a run.
    ASSERT_EQ(driver.Seen().size(), 2u) << "the message, and no question";
    EXPECT_EQ(driver.Seen()[1].text, "替换表是空的：请先用“替换表”按钮加入要查找和替换的文本。");
    EXPECT_EQ(nFocus, IDC_PAIRS_BUTTON);
    EXPECT_EQ(ReadBytes(a), "猫\r\n");
}

// The indexes into Seen below follow the order of the steps from 0: the message about the missing
// find text is 5 and the pair dialog opened for editing is 10. A step added or taken out in
// between shifts them.
TEST_F(PairTable, TheDialogAddsEditsDeletesMovesAndSelectsAll)
{
    Pairs afterAdding, afterMoving, atEnd;
    std::vector<int> allSelected;
    std::wstring countShown;
    CMainDlg dlg;
    Driver driver;
    driver.Then([](HWND h) { PostMessageW(GetDlgItem(h, IDC_PAIRS_BUTTON), BM_CLICK, 0, 0); });
    driver.Then(PostClick(IDC_PAIR_ADD));
    driver.Then(EnterPair(L"甲", L"乙"));
    driver.Then(PostClick(IDC_PAIR_ADD));
    driver.Then(EnterPair(L"", L"没有查找文本"));
    driver.Then(Driver::Click(IDOK));  // the message: a pair needs a find text
    driver.Then(EnterPair(L"\U0001F600丙", L"丁\t,\"")); // the pair dialog, still up
    driver.Then(PostClick(IDC_PAIR_ADD));
    driver.Then(EnterPair(L"三", L""));
    driver.Then([&](HWND hTable) {
        afterAdding = ListedPairs(hTable);
        const HWND hList = PairList(hTable);
        // The rows are 甲, 😀丙, 三. Moving row 2 up gives 甲, 三, 😀丙, and moving row 0 down then gives
        // 三, 甲, 😀丙. The second move also shows that the first has already taken effect.
        SelectRows(hList, {2});
        Press(hTable, IDC_PAIR_UP);
        SelectRows(hList, {0});
        Press(hTable, IDC_PAIR_DOWN);
        afterMoving = ListedPairs(hTable);
        Press(hTable, IDC_PAIR_ALL);
        allSelected = SelectedRows(hList);
        // Select all left three rows selected, so the selection is narrowed to one row before
        // editing. Row 2 is 😀丙 after the moves.
        SelectRows(hList, {2});
        PostMessageW(GetDlgItem(hTable, IDC_PAIR_EDIT), BM_CLICK, 0, 0);
    });
    driver.Then(EnterPair(L"丙丙", L"丁丁"));
    driver.Then([&](HWND hTable) {
        const HWND hList = PairList(hTable);
        // Row 0 is 三 by now; deleting it leaves 甲 and the edited 丙丙, the two pairs that both
        // counts must show.
        SelectRows(hList, {0});
        ListKey(hList, VK_DELETE);
        atEnd = ListedPairs(hTable);
        countShown = WideWindowText(GetDlgItem(hTable, IDC_PAIR_NOTE));
        PostMessageW(GetDlgItem(hTable, IDOK), BM_CLICK, 0, 0);
    });
    std::wstring countInMain;
    driver.Then([&](HWND h) {
        countInMain = WideWindowText(GetDlgItem(h, IDC_PAIRS_COUNT));
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    ASSERT_GE(driver.Seen().size(), 7u);
    EXPECT_EQ(driver.Seen()[5].wideText, L"查找文本不能为空。");
    // The tab, the comma and the quote are marks of the file formats, but typed in the pair dialog
    // they are plain text and must come back unchanged. The pair with an empty replacement is a
    // valid one.
    EXPECT_EQ(Describe(afterAdding), Describe({{L"甲", L"乙"}, {L"\U0001F600丙", L"丁\t,\""}, {L"三", L""}}));
    EXPECT_EQ(Describe(afterMoving), Describe({{L"三", L""}, {L"甲", L"乙"}, {L"\U0001F600丙", L"丁\t,\""}}));
    EXPECT_EQ(allSelected, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(driver.Seen()[10].findContextWide, L"\U0001F600丙") << "the pair dialog opens on the pair edited";
    EXPECT_EQ(Describe(atEnd), Describe({{L"甲", L"乙"}, {L"丙丙", L"丁丁"}}));
    EXPECT_EQ(countShown, L"共 2 组");
    EXPECT_EQ(countInMain, L"共 2 组");
}

TEST_F(PairTable, CtrlVAppendsTabSeparatedLinesAsPairs)
{
    Pairs pasted;
    std::vector<int> selected;
    CMainDlg dlg;
    Driver driver;
    driver.Then([](HWND h) { PostMessageW(GetDlgItem(h, IDC_PAIRS_BUTTON), BM_CLICK, 0, 0); });
    driver.Then(PostClick(IDC_PAIR_ADD));
    driver.Then(EnterPair(L"旧", L"新"));
    driver.Then([&](HWND hTable) {
        // Two columns from a spreadsheet: a third is not the table's, a line without a find text is not a pair.
        SetClipboard(hTable, L"한국어\t조선말\r\n\t没有查找\r\n甲\t乙\t备注\r\n只有查找\n\U0001F600\t\U0001F642\r\n");
        // The message about the line passed over opens while this key is being handled, so the
        // next step plays inside this call.
        ListKey(PairList(hTable), 'V', true);
    });
    driver.Then(Driver::Click(IDOK));  // one line passed over
    driver.Then([&](HWND hTable) {
        pasted = ListedPairs(hTable);
        selected = SelectedRows(PairList(hTable));
        PostMessageW(GetDlgItem(hTable, IDOK), BM_CLICK, 0, 0);
    });
    driver.Then([](HWND h) { PostMessageW(h, WM_COMMAND, IDCANCEL, 0); });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    ASSERT_GE(driver.Seen().size(), 5u);
    EXPECT_EQ(driver.Seen()[4].wideText, L"有 1 行的查找文本为空，没有加入。");
    // Of five pasted lines four become pairs. The line without a tab gets an empty replacement,
    // the third column 备注 is dropped, and a bare line feed ends a line just as CR LF does. The
    // pair already there stays first.
    const Pairs expected = {{L"旧", L"新"}, {L"한국어", L"조선말"}, {L"甲", L"乙"}, {L"只有查找", L""},
                            {L"\U0001F600", L"\U0001F642"}};
    EXPECT_EQ(Describe(pasted), Describe(expected));
    // Row 0 is the older pair 旧, so the four new ones are rows 1 to 4.
    EXPECT_EQ(selected, (std::vector<int>{1, 2, 3, 4})) << "the pasted pairs are selected";
}

TEST_F(PairTable, ExportThenImportGivesTheSameTableAndARefusedImportChangesNothing)
{
    CTempDir dir;
    // Every pair is a hard case for a CSV file: a comma and quotes, a tab and a line break inside
    // a text, an empty replacement with a character outside the basic plane, and Korean. A writer
    // that left out quoting would split or join cells here.
    const Pairs table = {{L"a,b", L"\"引号\""}, {L"制表\t符", L"换\r\n行"}, {L"\U0001F600", L""}, {L"한", L"국"}};
    const std::wstring source = dir / std::wstring(L"源.csv"), exported = dir / std::wstring(L"导出.csv");
    const std::wstring bad = dir / std::wstring(L"坏.txt"), repeats = dir / std::wstring(L"重复.txt");
    WriteTable(source, table);
    // The first line is a good pair and the second has no tab. A reader that loaded as it went
    // would leave 甲 in the list, which the check after the refusal would notice.
    WriteBytes(bad, Utf8Text(L"甲\t乙\r\n丙\r\n"));
    WriteBytes(repeats, Utf8Text(L"甲\t乙\r\n丙\t丁\r\n甲\t戊\r\n"));
    Pairs afterImport, afterRefusal, afterReimport, afterRepeats;
    CMainDlg dlg;
    Driver driver;
    driver.Then([](HWND h) { PostMessageW(GetDlgItem(h, IDC_PAIRS_BUTTON), BM_CLICK, 0, 0); });
    driver.Then(PostClick(IDC_PAIR_IMPORT));
    driver.Then(OpenFile(source));
    driver.Then([&](HWND hTable) {
        afterImport = ListedPairs(hTable);
        PostMessageW(GetDlgItem(hTable, IDC_PAIR_EXPORT), BM_CLICK, 0, 0);
    });
    driver.Then(OpenFile(exported));
    driver.Then(PostClick(IDC_PAIR_IMPORT));
    driver.Then(OpenFile(bad));
    driver.Then(Driver::Click(IDOK));  // the refusal
    driver.Then([&](HWND hTable) {
        afterRefusal = ListedPairs(hTable);
        PostMessageW(GetDlgItem(hTable, IDC_PAIR_IMPORT), BM_CLICK, 0, 0);
    });
    driver.Then(OpenFile(exported));
    driver.Then([&](HWND hTable) {
        afterReimport = ListedPairs(hTable);
        PostMessageW(GetDlgItem(hTable, IDC_PAIR_IMPORT), BM_CLICK, 0, 0);
    });
    driver.Then(OpenFile(repeats));
    driver.Then(Driver::Click(IDOK));  // the repeats, after loading
    driver.Then([&](HWND hTable) {
        afterRepeats = ListedPairs(hTable);
        PostMessageW(hTable, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then([](HWND h) { PostMessageW(h, WM_COMMAND, IDCANCEL, 0); });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_EQ(Describe(afterImport), Describe(table));
    // The file is read here by CPairTableFile directly, so a fault in the dialog's import cannot
    // hide one in its export.
    EXPECT_EQ(Describe(ReadTable(exported)), Describe(table)) << "the exported file holds the table";
    ASSERT_GE(driver.Seen().size(), 14u);
    EXPECT_EQ(driver.Seen()[7].wideText, L"第 2 行没有制表符。");
    EXPECT_EQ(Describe(afterRefusal), Describe(table)) << "a refused file loads nothing";
    // The list still held the four pairs when they were imported again. Four and not eight show
    // that an import replaces the table and does not append to it.
    EXPECT_EQ(Describe(afterReimport), Describe(table));
    EXPECT_EQ(driver.Seen()[12].wideText, CPairTableFile::RepeatsMessage({3}));
    EXPECT_EQ(Describe(afterRepeats), Describe({{L"甲", L"乙"}, {L"丙", L"丁"}, {L"甲", L"戊"}}));
}

TEST_F(PairTable, TheTableTheBoxAndTheLastFileAreKeptAcrossARestart)
{
    CTempDir dir;
    const Pairs table = {{L"旧,名", L"新\"名\""}, {L"\U0001F600", L"\U0001F642"}};
    const std::wstring source = dir / std::wstring(L"表.csv");
    WriteTable(source, table);
    {
        // The first dialog lives in a block of its own, so it is gone before the second is built
        // and stands for the earlier start.
        CMainDlg dlg;
        Driver driver;
        driver.Then([](HWND h) {
            Press(h, IDC_USE_PAIRS);
            PostMessageW(GetDlgItem(h, IDC_PAIRS_BUTTON), BM_CLICK, 0, 0);
        });
        driver.Then(PostClick(IDC_PAIR_IMPORT));
        driver.Then(OpenFile(source));
        // The table's dialog is closed with OK, which takes over the imported pairs.
        driver.Then(PostClick(IDOK));
        driver.Then([](HWND h) { PostMessageW(h, WM_COMMAND, IDCANCEL, 0); });
        RunModal(g_app, dlg);
        EXPECT_EQ(driver.Pending(), 0u);
    }
    // With the source gone the second start can get the pairs only from what the program kept
    // itself.
    DeleteFileW(source.c_str());
    // Lies in the folder of the file imported last, and is later opened by its name alone.
    WriteTable(dir / std::wstring(L"另一个.txt"), {{L"另", L"一个"}});
    // Both start as the opposite of what is expected, so a step that did not run cannot pass for a
    // success.
    bool bChecked = false, bFindEnabled = true;
    std::wstring countShown;
    Pairs shown, imported;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        bChecked = Checked(h, IDC_USE_PAIRS);
        bFindEnabled = IsWindowEnabled(GetDlgItem(h, IDC_FIND)) != FALSE;
        countShown = WideWindowText(GetDlgItem(h, IDC_PAIRS_COUNT));
        PostMessageW(GetDlgItem(h, IDC_PAIRS_BUTTON), BM_CLICK, 0, 0);
    });
    driver.Then([&](HWND hTable) {
        shown = ListedPairs(hTable);
        PostMessageW(GetDlgItem(hTable, IDC_PAIR_IMPORT), BM_CLICK, 0, 0);
    });
    // The file dialog opens in the folder of the last file: a name alone is found there.
    driver.Then(OpenFile(std::wstring(L"另一个.txt")));
    driver.Then([&](HWND hTable) {
        imported = ListedPairs(hTable);
        PostMessageW(hTable, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then([](HWND h) { PostMessageW(h, WM_COMMAND, IDCANCEL, 0); });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_TRUE(bChecked);
    EXPECT_FALSE(bFindEnabled);
    EXPECT_EQ(countShown, L"共 2 组");
    EXPECT_EQ(Describe(shown), Describe(table)) << "the table kept, though its file is gone";
    EXPECT_EQ(Describe(imported), Describe({{L"另", L"一个"}}));
}

TEST_F(PairTable, TheCommandLineNamesATableAmongThePaths)
{
    CTempDir dir;
    const std::string a = dir / "a.txt";
    WriteBytes(a, "猫\r\n");
    // The blank in the name of the good table tests that the quotes after /pairs: hold the path
    // together.
    const std::wstring good = dir / std::wstring(L"表 一.txt"), bad = dir / std::wstring(L"坏.txt");
    WriteTable(good, SWAP);
    WriteBytes(bad, Utf8Text(L"猫\t狗\r\n丙\r\n"));
    const struct Case {
        const char* name;
        std::wstring args;
        bool bChecked;
        std::wstring count, message;
    } cases[] = {
        {"before the paths", L"/pairs:\"" + good + L"\" \"" + Widen(a) + L"\"", true, L"共 2 组", L""},
        {"among the paths, any case", L"\"" + Widen(a) + L"\" /PAIRS:\"" + good + L"\"", true, L"共 2 组", L""},
        {"refused", L"/pairs:\"" + bad + L"\" \"" + Widen(a) + L"\"", false, L"共 0 组",
         L"替换表 " + bad + L" 不能读入：" + CPairTableFile::Message(CPairTableFile::NO_TAB, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test, and so one SetUp. Without this the refused case could start
        // with the table and the checked box kept from the case before it.
        Forget();
        CProgramProcess start(c.args, dir.Path());
        const HWND h = start.Window();
        ASSERT_NE(h, nullptr);
        HWND hMessage = nullptr;
        if (!c.message.empty()) {
            // The message belongs to another process and comes in its own time, so it is polled
            // for up to 200 times 50 ms, ten seconds. 0xFFFF is the ID of the text in a message
            // box.
            for (int i = 0; i < 200 && !(hMessage = start.DialogWith(0xFFFF)); ++i)
                Sleep(50);
            ASSERT_NE(hMessage, nullptr) << "no message";
            EXPECT_EQ(WideWindowText(GetDlgItem(hMessage, 0xFFFF)), c.message);
            PostMessageW(hMessage, WM_COMMAND, IDOK, 0);
        }
        // The count is polled for the same reason. For the refused table it is 0 from the start,
        // so the wait ends at once and the check proves only that nothing was loaded.
        for (int i = 0; i < 200 && WideWindowText(GetDlgItem(h, IDC_PAIRS_COUNT)) != c.count; ++i)
            Sleep(50);
        EXPECT_EQ(WideWindowText(GetDlgItem(h, IDC_PAIRS_COUNT)), c.count);
        EXPECT_EQ(Checked(h, IDC_USE_PAIRS), c.bChecked);
        const auto rows = start.Rows();
        // A refused table does not stop the start: the path beside it still becomes the one row.
        ASSERT_EQ(rows.size(), 1u) << "the table's file is no row";
        EXPECT_EQ(rows[0][1], Widen(a));
    }
}

TEST_F(PairTable, AStartHandsItsTableToTheOpenWindow)
{
    CTempDir dir;
    const std::string a = dir / "a.txt";
    WriteBytes(a, "猫\r\n");
    WriteTable(dir / std::wstring(L"表.txt"), SWAP);
    // Made for the file of the real program, so the process started below finds this test in the
    // part of the window already open. It is declared before dlg, which keeps a pointer to it.
    CPathHandOver handOver(CProgramProcess::ProgramFile());
    ASSERT_EQ(handOver.HandOver({}), CPathHandOver::SERVE) << "another window of this user is open";
    bool bChecked = false;
    std::wstring countShown;
    std::vector<Row> rows;
    DWORD dwExit = STILL_ACTIVE;
    CMainDlg dlg;
    dlg.m_pHandOver = &handOver;
    Driver driver;
    driver.Then([&](HWND h) {
        // A relative name, made full where it was given.
        CProgramProcess start(L"/pairs:表.txt a.txt", dir.Path(), CProgramProcess::FOR_NOTHING);
        // Messages are pumped during the wait, so this window can take what the other process
        // hands over. The end of that process does not yet mean that the table and the row are in
        // place, hence the second wait.
        Driver::PumpUntil(h, [&] { return start.WaitForEnd(0); }, 60000);
        dwExit = start.ExitCode();
        Driver::PumpUntil(h, [&] { return Checked(h, IDC_USE_PAIRS) && Rows(h).size() == 1; }, 10000);
        bChecked = Checked(h, IDC_USE_PAIRS);
        countShown = WideWindowText(GetDlgItem(h, IDC_PAIRS_COUNT));
        rows = Rows(h);
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_EQ(dwExit, 0u);
    EXPECT_TRUE(bChecked);
    EXPECT_EQ(countShown, L"共 2 组");
    ASSERT_EQ(rows.size(), 1u);
    // The name given was only a.txt; the full path in the row shows that it was completed against
    // the folder of the started process.
    EXPECT_EQ(rows[0][1], a);
}

// With the regex option every pair is a pattern with its own groups; a pair that is no pattern is named
// before the run, which then does not start.
TEST_F(PairTable, WithTheRegexOptionEachPairIsAPatternAndABadOneIsNamedBeforeTheRun)
{
    const struct Case {
        const char* name;
        Pairs table;
        std::string message;  // its start; empty: the run goes
        std::string after;
    } cases[] = {
        {"groups of their own", {{L"(\\d+)-(\\d+)", L"$2-$1"}, {L"(狗)", L"[$1]"}}, "", "34-12 [狗]\r\n"},
        {"the second pair no pattern", {{L"(\\d+)", L"<$1>"}, {L"狗(", L"x"}}, "替换表第 2 组的查找文本在第 ", "12-34 狗\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string a = dir / "a.txt";
        // 狗 in code page 936 is no UTF-8 (猫 would be).
        WriteBytes(a, "12-34 狗\r\n");
        const std::wstring table = dir / std::wstring(L"表.txt");
        WriteTable(table, c.table);
        int nFocus = 0;
        CMainDlg dlg;
        dlg.m_strStartPairs = table;
        Driver driver;
        driver.Then([&](HWND h) {
            Driver::PumpUntil(h, [&] { return Checked(h, IDC_USE_PAIRS); }, 10000);
            AddRow(h, {"1", a, "", "", ""});
            // Pressing toggles the box, and each branch presses it again before closing. Forget
            // does not reset this option, so the test puts it back itself.
            Press(h, IDC_REGEX);
            if (c.message.empty()) {
                PostMessageW(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
                return;
            }
            // As the message opens and is closed inside this call, the focus read next is the one
            // left after the refusal.
            Press(h, IDC_EXECUTE);
            nFocus = FocusID(h);
            Press(h, IDC_REGEX);
            PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
        });
        if (c.message.empty()) {
            driver.Then(Driver::Click(IDC_REPLACE_ALL));
            driver.Then([&](HWND h) {
                WaitForRunEnd(h);
                Press(h, IDC_REGEX);
                PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
            });
        } else {
            driver.Then(Driver::Click(IDOK));
        }
        RunModal(g_app, dlg);
        EXPECT_EQ(driver.Pending(), 0u);
        EXPECT_EQ(ReadBytes(a), c.after);
        if (!c.message.empty()) {
            ASSERT_EQ(driver.Seen().size(), 2u) << "the message, and no question";
            // Only the start is compared, up to where the message goes on to give the position of
            // the error in the pattern.
            EXPECT_EQ(driver.Seen()[1].text.substr(0, c.message.size()), c.message);
            EXPECT_EQ(nFocus, IDC_PAIRS_BUTTON);
        }
    }
}
