// The main dialog as the user meets it: run modally, its boxes typed into, its button pressed, the
// confirmations and messages answered through their own controls, its rows read back.
#include "File.h"
#include "WinApp.h"
#include "WinThread.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "worker/MQThread.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

// As in the program: the application object, whose main window the running dialog is.
CWinApp g_app;

// The control that has the focus in the dialog: the one it shows when it is the active window. Another
// program's window (a test running beside this one) may have taken the activation, and with it the focus.
int FocusID(HWND hDlg)
{
    // GetActiveWindow, SetActiveWindow and GetFocus work on the calling thread's own message
    // queue, so this belongs on the thread that runs the dialog. Activating a dialog makes it put
    // the focus back on the control that had it last, which is why the focus is read after this
    // step.
    if (GetActiveWindow() != hDlg)
        SetActiveWindow(hDlg);
    HWND hFocus = GetFocus();
    // Gives 0 when nothing has the focus or when it is outside the dialog, so a caller comparing
    // with a control's ID gets a mismatch rather than the ID of some other window's control.
    return hFocus && IsChild(hDlg, hFocus) ? GetDlgCtrlID(hFocus) : 0;
}

// Counts copies of s, not characters: 25 copies of one emoji make a string of 50 wchar_t, because
// Windows stores such a character as two UTF-16 units. A count of zero or less gives an empty
// string.
std::wstring Repeat(const std::wstring& s, int n)
{
    std::wstring r;
    while (n-- > 0)
        r += s;
    return r;
}

// An icon as it looks: drawn at 32 x 32 over a background no icon of ours uses.
std::vector<DWORD> IconPixels(HICON hIcon)
{
    BITMAPINFO bmi = {};
    // The negative height puts the top row first in memory. At 32 bits a pixel the rows need no
    // padding, so the bitmap is 32 * 32 * 4 = 4096 bytes, exactly the size of the vector copied in
    // and out below.
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* pBits = nullptr;
    HDC hdc = CreateCompatibleDC(nullptr);
    // The pixel memory behind pBits belongs to the bitmap and goes with it, so the result has to
    // be copied out before DeleteObject.
    HBITMAP hBitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    const HGDIOBJ hOld = SelectObject(hdc, hBitmap);
    // The same fill goes under each icon, so its transparent parts come out alike in two drawings
    // and the vectors can be compared with ==.
    std::vector<DWORD> pixels(32 * 32, 0x00FF00FF);
    memcpy(pBits, pixels.data(), pixels.size() * 4);
    DrawIconEx(hdc, 0, 0, hIcon, 32, 32, 0, nullptr, DI_NORMAL);
    // GDI may hold drawing calls back in a batch. Without the flush, the direct read of the
    // bitmap's memory below could still find the background instead of the icon.
    GdiFlush();
    memcpy(pixels.data(), pBits, pixels.size() * 4);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(hdc, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hdc);
    return pixels;
}

// While it lives, the worker thread cannot be started.
class CNoThreads {
public:
    // The fault is a static of CWinThread, so it holds for the whole process and not for one
    // dialog. An object of this class has to exist before the dialog opens, since that is when the
    // worker is started.
    CNoThreads() { CWinThread::s_dwCreateFault = ERROR_NOT_ENOUGH_MEMORY; }
    // Sets 0 and not the value found on construction, so the lifetimes of two such objects must
    // not overlap.
    ~CNoThreads() { CWinThread::s_dwCreateFault = 0; }
};
}

// The checks run inside an action, while the dialog is up in its modal loop. The action ends by
// posting the command that closes the dialog, and RunModal then returns its result to the test.
TEST(MainDlg, OpensWithItsControlsColumnsAndWorker)
{
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        EXPECT_EQ(WindowText(h), "Marrowquill");
        EXPECT_EQ(FocusID(h), IDC_FIND) << "the first control that takes the focus";
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_EXECUTE)), "执行替换(&E)");
        for (int nID : {IDC_FIND, IDC_REPLACE}) {
            EXPECT_EQ(WindowText(GetDlgItem(h, nID)), "") << nID;
            // The box's own limit counts characters, while the dialog's check counts bytes in the
            // code page. So 51 Chinese characters fit in the box and are still refused as 102
            // bytes, which InputIsCheckedBeforeTheRun relies on.
            EXPECT_EQ(SendMessageA(GetDlgItem(h, nID), EM_GETLIMITTEXT, 0, 0), 100) << nID;
        }

        HWND hList = List(h);
        const struct {
            const char* title;
            int width;
        } columns[] = {{"编号", 40}, {"文件", 300}, {"查找", 40}, {"替换", 40}, {"备注", 100}};
        // The list view keeps its columns in a header control of its own, and the number of items
        // in that header is the number of columns.
        HWND hHeader = reinterpret_cast<HWND>(SendMessageA(hList, LVM_GETHEADER, 0, 0));
        EXPECT_EQ(SendMessageA(hHeader, HDM_GETITEMCOUNT, 0, 0), 5);
        for (int i = 0; i < 5; ++i) {
            char title[64] = {};
            LVCOLUMNA column = {};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.pszText = title;
            // The control copies the title into the buffer pszText points to, and this size bounds
            // the copy. Both have to be set again for each column because the structure is made
            // anew in the loop.
            column.cchTextMax = sizeof title;
            ASSERT_TRUE(SendMessageA(hList, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column))) << i;
            EXPECT_STREQ(title, columns[i].title) << "column " << i;
            EXPECT_EQ(column.cx, columns[i].width) << "column " << i;
            // The list view keeps its first column left-aligned whatever it was given.
            if (i > 0) {
                EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT) << "column " << i;
            }
        }
        const DWORD dwEx = static_cast<DWORD>(SendMessageA(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        // Masking with the two styles leaves any other extended style out of the comparison.
        EXPECT_EQ(dwEx & (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES), DWORD(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
        EXPECT_EQ(GetWindowLongA(hList, GWL_STYLE) & LVS_SINGLESEL, 0) << "several rows may be selected";
        EXPECT_EQ(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0), 0);

        const HICON hBig = reinterpret_cast<HICON>(SendMessageA(h, WM_GETICON, ICON_BIG, 0));
        ASSERT_NE(hBig, nullptr);
        // Pixels are compared because two handles can differ and still show the same picture.
        // LoadIconA returns a shared icon, so there is nothing to destroy afterwards.
        EXPECT_EQ(IconPixels(hBig), IconPixels(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))))
            << "the window shows the program's icon 128";
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(h, WM_GETICON, ICON_SMALL, 0)), hBig);
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(h, WM_QUERYDRAGICON, 0, 0)), hBig)
            << "the minimised window is dragged with the program icon";

        // The worker idles on its own thread at idle priority.
        ASSERT_NE(dlg.m_pThread, nullptr);
        EXPECT_EQ(GetThreadPriority(dlg.m_pThread->m_hThread), THREAD_PRIORITY_IDLE);
        DWORD dwExitCode = 0;
        GetExitCodeThread(dlg.m_pThread->m_hThread, &dwExitCode);
        // GetExitCodeThread reports STILL_ACTIVE for a thread that has not ended.
        EXPECT_EQ(dwExitCode, STILL_ACTIVE);
        // SuspendThread returns the count from before the call, so 0 means the thread was running.
        // The call itself raises the count to 1, and without the ResumeThread after it the worker
        // would stay suspended and could not finish when the dialog stops it.
        EXPECT_EQ(SuspendThread(dlg.m_pThread->m_hThread), 0u) << "it was resumed";
        ResumeThread(dlg.m_pThread->m_hThread);
        // Posted, not sent, so that this action returns before the dialog handles the command and
        // starts to close.
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    // Expectations written inside an action count for nothing if the action never ran. Zero
    // pending actions shows that the dialog was met and the checks above were made.
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST(MainDlg, BatchRunWritesEachRowsResult)
{
    CTempDir dir;
    const std::string a = dir / "a.txt", ro = dir / "ro.txt", none = dir / "none.txt", missing = dir / "missing.txt",
                      c = dir / "c.txt", d = dir / "d.txt";
    WriteBytes(a, "foo bar foo");
    WriteBytes(ro, "foo");
    // A read-only file can still be opened, searched and asked about, and the run fails at the
    // writing. That is why its row shows the counts 1 and 1 beside the remark that it could not be
    // written.
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    WriteBytes(none, "nothing here");
    WriteBytes(c, "foo foo");
    WriteBytes(d, "foo");
    // Rows still showing an earlier run's results, which a run clears row by row.
    const std::vector<Row> before = {
        {"1", a, "", "", ""},         {"2", ro, "", "", ""}, {"3", none, "", "", ""},
        {"4", missing, "", "", ""}, {"5", c, "", "", ""},  {"6", d, "9", "9", "旧结果"},
    };
    // One copy of the rows for each run, taken before the next run overwrites the cells.
    std::vector<std::vector<Row>> after;

    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        for (const Row& r : before)
            AddRow(h, r);
        Type(h, IDC_FIND, L"foo");
        Type(h, IDC_REPLACE, L"baz");
        // The first action stays active through all three runs. The confirmations come up inside
        // this call and take the actions queued below one by one, so the queue must follow the
        // exact order of the questions.
        RunToEnd(h);  // run 1: the confirmations are answered while it waits, by the actions below
        after.push_back(Rows(h));
        RunToEnd(h);  // run 2, after Cancel all
        after.push_back(Rows(h));
        RunToEnd(h);  // run 3, after Replace all
        after.push_back(Rows(h));
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    // Run 1.
    driver.Then(Driver::Click(IDC_REPLACE_ONE));  // a.txt, first foo
    driver.Then(Driver::Click(IDC_NEXT));         // a.txt, second foo
    driver.Then(Driver::Click(IDC_REPLACE_ONE));  // ro.txt
    driver.Then(Driver::Click(IDC_CANCEL_ALL));   // c.txt, first foo: the rest of the run is declined
    // Run 2: asks again from the start.
    driver.Then(Driver::Click(IDC_REPLACE_ALL));  // a.txt: then no more questions in this run
    // Run 3: asks again after Replace all.
    driver.Then(Driver::Click(IDC_CANCEL_ONE));   // ro.txt
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);

    // Run 1 accepts one of two in a.txt (2 found, 1 replaced) and stops at the first question for
    // c.txt, so c.txt counts 1 found although it holds two, and d.txt has its old 9, 9 cleared
    // without being searched. Run 2 replaces the remaining foo in a.txt, two in c.txt and one in
    // d.txt. By run 3 only ro.txt still holds foo, and declining it gives 1 found, 0 replaced.
    const std::vector<std::vector<Row>> expected = {
        {
            {"1", a, "2", "1", "替换成功"},
            {"2", ro, "1", "1", "不能写入文件"},
            {"3", none, "0", "0", "没有替换"},
            {"4", missing, "", "", "不能打开文件"},
            {"5", c, "1", "0", "没有替换"},
            {"6", d, "", "", ""},
        },
        {
            {"1", a, "1", "1", "替换成功"},
            {"2", ro, "1", "1", "不能写入文件"},
            {"3", none, "0", "0", "没有替换"},
            {"4", missing, "", "", "不能打开文件"},
            {"5", c, "2", "2", "替换成功"},
            {"6", d, "1", "1", "替换成功"},
        },
        {
            {"1", a, "0", "0", "没有替换"},
            {"2", ro, "1", "0", "没有替换"},
            {"3", none, "0", "0", "没有替换"},
            {"4", missing, "", "", "不能打开文件"},
            {"5", c, "0", "0", "没有替换"},
            {"6", d, "0", "0", "没有替换"},
        },
    };
    // The loop below indexes after by run, so a missing snapshot has to end the test here.
    ASSERT_EQ(after.size(), expected.size());
    for (size_t run = 0; run < expected.size(); ++run)
        EXPECT_EQ(Describe(after[run]), Describe(expected[run])) << "after run " << run + 1;

    // Which file each confirmation showed, and the occurrence in its context.
    const struct {
        std::string file;
        const char* findContext;
        const char* replaceContext;
    } asked[] = {
        {a, "foo bar foo", "baz bar foo"}, {a, "foo bar foo", "foo bar baz"}, {ro, "foo", "baz"},
        {c, "foo foo", "baz foo"},         {a, "baz bar foo", "baz bar baz"}, {ro, "foo", "baz"},
    };
    const std::vector<DialogSeen>& seen = driver.Seen();
    // Entry 0 is the main dialog and the six confirmations follow, seven in all. The main dialog
    // is not met a second time because its action is still running when each confirmation closes.
    ASSERT_EQ(seen.size(), 1 + std::size(asked));
    // The second question for a.txt shows "foo bar foo" again although the first foo was already
    // accepted: each context shows the text as it was read, with just the occurrence in question
    // changed. In run 2 the file has been written, so its context starts with "baz".
    for (size_t i = 0; i < std::size(asked); ++i) {
        EXPECT_EQ(seen[i + 1].caption, "替换") << "confirmation " << i + 1;
        EXPECT_EQ(seen[i + 1].file, asked[i].file) << "confirmation " << i + 1;
        EXPECT_EQ(seen[i + 1].findContext, asked[i].findContext) << "confirmation " << i + 1;
        EXPECT_EQ(seen[i + 1].replaceContext, asked[i].replaceContext) << "confirmation " << i + 1;
    }

    EXPECT_EQ(ReadBytes(a), "baz bar baz");
    EXPECT_EQ(ReadBytes(ro), "foo") << "a read-only file keeps its content";
    EXPECT_EQ(ReadBytes(none), "nothing here");
    EXPECT_EQ(ReadBytes(c), "baz baz");
    EXPECT_EQ(ReadBytes(d), "baz");
    EXPECT_FALSE(FileExists(missing));
}

TEST(MainDlg, FileErrorEndsTheRunAtItsRow)
{
    // The disk fails while the second file is read.
    class CFailSecond : public CFileFaults {
    public:
        explicit CFailSecond(std::string path) : m_path(std::move(path)) {}
        // The returned value is the error the read fails with, and 0 lets the read go through. The
        // offset and the size are ignored, so the first read of the chosen file already fails.
        DWORD OnRead(const CFile& file, uint64_t, UINT&) override
        {
            // A std::string compared with a character pointer compares the text. The temporary
            // CString lives until the end of the whole expression, so the pointer from GetString
            // is still valid during the comparison.
            return m_path == CString(file.GetFilePath()).GetString() ? ERROR_CRC : 0;
        }

    private:
        std::string m_path;
    };

    CTempDir dir;
    const std::string first = dir / "first.txt", bad = dir / "bad.txt", last = dir / "last.txt";
    WriteBytes(first, "nothing");
    WriteBytes(bad, "foo");
    WriteBytes(last, "foo");
    std::vector<Row> rows;
    CFailSecond faults(bad);

    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        AddRow(h, {"1", first, "", "", ""});
        AddRow(h, {"2", bad, "7", "7", "旧"});
        AddRow(h, {"3", last, "8", "8", "旧"});
        Type(h, IDC_FIND, L"foo");
        Type(h, IDC_REPLACE, L"bar");
        // The faults are put in just for the run, through a static pointer that CFile objects
        // share. The object they point to has to outlive the run, which is why it is declared
        // before the dialog.
        CFile::s_pFaults = &faults;
        RunToEnd(h);
        CFile::s_pFaults = nullptr;
        rows = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDOK));  // the framework's report of the file error
    RunModal(g_app, dlg);
    // The action has already cleared this if it got that far. Clearing it here as well keeps the
    // static from pointing at a local object after the test has ended.
    CFile::s_pFaults = nullptr;

    // The second row loses its old 7, 7 and remark because a row is cleared before its file is
    // read. The third keeps 8, 8 because the run never reaches it.
    const std::vector<Row> expected = {
        {"1", first, "0", "0", "没有替换"},
        {"2", bad, "", "", ""},
        {"3", last, "8", "8", "旧"},
    };
    EXPECT_EQ(Describe(rows), Describe(expected));
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Seen()[1].caption, CWinApp::GetAppTitle().GetString());
    EXPECT_EQ(ReadBytes(bad), "foo");
    EXPECT_EQ(ReadBytes(last), "foo");
}

TEST(MainDlg, InputIsCheckedBeforeTheRun)
{
    const std::wstring fifty = Repeat(L"汉", 50);  // 100 bytes in code page 936
    const std::wstring fiftyOne = Repeat(L"汉", 51);
    const std::string lengthMessage = "“请填入不多于100个的字符。”";
    // One row describes one press of the button. A case has a message, runs, or is refused
    // silently with the focus moved to a box, and bAsks has a meaning only together with bRuns.
    // "foo" against "FOO" runs, so the check for equal texts regards case.
    const struct Case {
        const char* name;
        bool bWorker;
        int nRows;
        std::wstring find;
        std::wstring replace;
        std::string message;  // empty: none
        std::string caption;
        int nFocus;           // where the focus is afterwards; 0: not looked at
        bool bRuns;           // the run goes ahead; the file holds "foo" and nothing else
        bool bAsks;           // and asks about "foo" (answered Next)
        // Cases that leave this out take the default. The Thai letter gives its own, because there
        // the replacement, not the search, is what the file's encoding cannot hold.
        std::string remark = "没有替换";  // the row's, where it runs
    } cases[] = {
        {"no worker", false, 1, L"foo", L"bar", "System error.", "Marrowquill", 0, false, false},
        {"empty list", true, 0, L"foo", L"bar", "", "", IDC_FIND, false, false},
        {"empty find text", true, 1, L"", L"bar", "", "", IDC_FIND, false, false},
        {"find equals replace", true, 1, L"foo", L"foo", "相同的查找文本与替换文本。", "Marrowquill", IDC_FIND, false,
         false},
        {"differ only in case", true, 1, L"foo", L"FOO", "", "", 0, true, true},
        // The file is read in code page 936, which holds neither: no question, and the file as it was.
        {"emoji in the find text", true, 1, L"foo\U0001F600", L"bar", "", "", 0, true, false},
        {"Thai letter in the replace text", true, 1, L"foo", L"\u0E01", "", "", 0, true, false,
         "编码不能表示替换文本"},
        {"100-byte find text", true, 1, fifty, L"bar", "", "", 0, true, false},
        {"100-byte replace text", true, 1, L"foo", fifty, "", "", 0, true, true},
        {"102-byte find text", true, 1, fiftyOne, L"bar", lengthMessage, CWinApp::GetAppTitle().GetString(),
         IDC_FIND, false, false},
        {"102-byte replace text", true, 1, L"foo", fiftyOne, lengthMessage, CWinApp::GetAppTitle().GetString(),
         IDC_REPLACE, false, false},
        // A character 936 lacks counts two bytes for each UTF-16 unit.
        {"25 emoji, 100 bytes", true, 1, Repeat(L"\U0001F600", 25), L"bar", "", "", 0, true, false},
        {"24 emoji and 5 bytes more", true, 1, Repeat(L"\U0001F600", 24) + L"汉\uD55Ca", L"bar", lengthMessage,
         CWinApp::GetAppTitle().GetString(), IDC_FIND, false, false},
        // Without a worker or rows the boxes are not read: no length or code page message comes first.
        {"no worker, find text over the limit", false, 1, fiftyOne, L"bar", "System error.", "Marrowquill", 0, false,
         false},
        {"empty list, find text over the limit", true, 0, fiftyOne, L"bar", "", "", IDC_FIND, false, false},
        {"empty list, emoji in the find text", true, 0, L"foo\U0001F600", L"bar", "", "", IDC_FIND, false, false},
    };
    // Each case gets its own directory, file and dialog, so nothing carries over. The two emoji
    // cases lie on either side of the limit: an emoji is two UTF-16 units of two bytes each, so 25
    // make 100 bytes and pass, while 24 make 96 and the added 2 + 2 + 1 bytes bring 101, which is
    // refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string file = dir / "f.txt";
        WriteBytes(file, "foo");
        std::vector<Row> rows;
        // Neither a control's ID nor the 0 that FocusID returns for no focus, so an action that
        // never ran is not taken for a result.
        int nFocus = -1;
        std::wstring find, replace;
        bool bWorker = false;

        // Made before the dialog opens and deleted after RunModal returns, so that the fault is in
        // force when the worker would be started. A pointer serves because most cases need no such
        // object.
        CNoThreads* pNoThreads = c.bWorker ? nullptr : new CNoThreads;
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            bWorker = dlg.m_pThread != nullptr;
            for (int i = 0; i < c.nRows; ++i)
                AddRow(h, {std::to_string(i + 1), file, "", "", "旧"});
            Type(h, IDC_FIND, c.find);
            Type(h, IDC_REPLACE, c.replace);
            // Read back between the typing and the run. The same copy serves two checks: after the
            // run, that the dialog did not alter the boxes, and at the end, that the boxes took
            // the whole text without cutting it.
            find = BoxText(h, IDC_FIND);
            replace = BoxText(h, IDC_REPLACE);
            // This returns for a refused run too. A message box or a question comes up while it
            // waits and is answered by the action queued for it below.
            RunToEnd(h);
            nFocus = FocusID(h);
            rows = Rows(h);
            EXPECT_EQ(BoxText(h, IDC_FIND), find) << "the find box is left as it was";
            EXPECT_EQ(BoxText(h, IDC_REPLACE), replace) << "the replace box is left as it was";
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        MessageBoxLook look;
        if (!c.message.empty()) {
            driver.Then([&](HWND h) {
                // The look has to be taken before the click, since the box and its controls are
                // gone once OK is pressed.
                look = LookOf(h);
                Driver::Click(IDOK)(h);
            });
        }
        // No case has both a message and a question, so at most one action follows the main one
        // and the order of these two blocks does not matter.
        if (c.bAsks)
            driver.Then(Driver::Click(IDC_NEXT));
        RunModal(g_app, dlg);
        delete pNoThreads;

        EXPECT_EQ(find, c.find) << "what was typed is what the box holds";
        EXPECT_EQ(replace, c.replace);
        EXPECT_EQ(bWorker, c.bWorker);
        EXPECT_EQ(driver.Pending(), 0u);
        const std::vector<DialogSeen>& seen = driver.Seen();
        if (!c.message.empty()) {
            EXPECT_EQ(seen.size(), 2u) << "the message";
            if (seen.size() >= 2) {
                EXPECT_EQ(seen[1].text, c.message);
                EXPECT_EQ(seen[1].caption, c.caption);
            }
            EXPECT_EQ(look.buttons, std::vector<int>{IDOK}) << "OK only";
            // The length check is the framework's own warning; the program's messages carry no icon.
            EXPECT_EQ(look.bIcon, c.message == lengthMessage);
        } else if (!c.bRuns) {
            EXPECT_EQ(seen.size(), 1u) << "no message";
        }
        if (c.nFocus) {
            EXPECT_EQ(nFocus, c.nFocus);
        }
        EXPECT_EQ(rows.size(), static_cast<size_t>(c.nRows));
        // EXPECT_EQ lets the test go on after a wrong count, so rows must be seen to hold
        // something before its first element is used.
        if (c.nRows && !rows.empty()) {
            EXPECT_EQ(rows[0][4], c.bRuns ? c.remark : "旧") << "a refused run leaves the rows as they were";
        }
        // Holds for the running cases too: the find text is not in the file, the replacement
        // cannot be written in its encoding, or the question is answered with Next.
        EXPECT_EQ(ReadBytes(file), "foo");
        // The order of the dialog's checks shows here: worker first, then rows, then the texts.
        // Stopping at either of the first two leaves both members as they were constructed, even
        // when a box holds a text over the limit.
        if (!c.bWorker || c.nRows == 0) {
            EXPECT_STREQ(dlg.m_strFind, L"") << "the find box was not read";
            EXPECT_STREQ(dlg.m_strReplace, L"") << "the replace box was not read";
        }
    }
}

// Typed on the keyboard, a character code page 936 lacks reaches the files as the character it is: a UTF-8
// file has it searched and written, and the 936 file beside it is never searched for "?" or given one.
TEST(MainDlg, ACharacterTheCodePageLacksTypedOnTheKeyboardIsSearchedAsItIs)
{
    // Each text has one character that code page 936 lacks, and each UTF-8 file holds one match.
    // The files also contain literal question marks, so a character lost to "?" on the way would
    // show as a wrong match or a wrong result.
    const struct Case {
        const char* name;
        std::wstring find, replace;
        std::wstring utf8, utf8After;  // the UTF-8 file before and after
        std::string gbkRemark;
    } cases[] = {
        {"Korean in the find text", L"foo\uD55C", L"bar", L"foo\uD55C ?foo", L"bar ?foo", "没有替换"},
        {"an emoji in the replace text", L"foo", L"b\U0001F600r", L"中 foo", L"中 b\U0001F600r", "编码不能表示替换文本"},
        {"a Latin letter in the find text", L"\u0151foo", L"bar", L"\u0151foo?", L"bar?", "没有替换"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string gbk = dir / "gbk.txt", utf8 = dir / "utf8.txt";
        // Holds both "foo?" and "?foo". A find text whose Korean or Latin letter had turned into
        // "?" would match here, and the row would no longer say 0 found.
        WriteBytes(gbk, "foo? ?foo");
        WriteBytes(utf8, Utf8Text(c.utf8));
        std::wstring find, replace;
        bool bWideFind = false, bWideReplace = false;
        std::vector<Row> rows;
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            // An ANSI edit box receives its characters in the system code page and loses those
            // outside it. A wide one receives UTF-16.
            bWideFind = IsWindowUnicode(GetDlgItem(h, IDC_FIND)) != FALSE;
            bWideReplace = IsWindowUnicode(GetDlgItem(h, IDC_REPLACE)) != FALSE;
            AddRow(h, {"1", gbk, "", "", ""});
            AddRow(h, {"2", utf8, "", "", ""});
            TypeOnKeyboard(h, IDC_FIND, c.find);
            TypeOnKeyboard(h, IDC_REPLACE, c.replace);
            // Once the dialog's loop has made characters of the keys; a guard ends the wait on a box that
            // shows something else.
            ClickWhen(GetDlgItem(h, IDC_EXECUTE), [h, &c, &find, &replace, nTicks = 0]() mutable {
                // This condition is tried after the action has returned, so h is captured by
                // value, while c, find and replace are locals of the loop body or the table that
                // live until RunModal is done. The lambda is mutable because it counts its own
                // tries.
                find = BoxText(h, IDC_FIND);
                replace = BoxText(h, IDC_REPLACE);
                // The count goes up just when the texts do not match. After more than 250 tries
                // the button is pressed anyway, so wrongly received keys show as a failed
                // comparison below and not as an endless wait.
                return (find == c.find && replace == c.replace) || ++nTicks > 250;
            });
        });
        driver.Then(Driver::Click(IDC_REPLACE_ALL));
        driver.Then([&](HWND h) {
            // The question was met after the first action had ended, so the driver meets the main
            // dialog again as a third window. The run may still be going on then, and the rows are
            // read after its end.
            WaitForRunEnd(h);
            rows = Rows(h);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        RunModal(g_app, dlg);
        EXPECT_EQ(driver.Pending(), 0u) << "one question, for the UTF-8 file";
        EXPECT_TRUE(bWideFind && bWideReplace) << "the boxes are wide windows";
        EXPECT_TRUE(find == c.find && replace == c.replace) << "the boxes hold what was typed, not \"?\"";
        ASSERT_EQ(driver.Seen().size(), 3u) << "the window, the question, the window again";
        EXPECT_NE(driver.Seen()[1].findContextWide.find(c.find), std::wstring::npos) << "shown as typed";
        EXPECT_NE(driver.Seen()[1].replaceContextWide.find(c.replace), std::wstring::npos) << "shown as typed";
        // A find text that 936 lacks is simply not found, so the counts are 0 and 0. A replacement
        // that 936 lacks stops that file with an error remark, and its count cells stay empty.
        const bool bGbkCounts = c.gbkRemark == "没有替换";
        EXPECT_EQ(Describe(rows), Describe({{"1", gbk, bGbkCounts ? "0" : "", bGbkCounts ? "0" : "", c.gbkRemark},
                                           {"2", utf8, "1", "1", "替换成功"}}));
        EXPECT_EQ(ReadBytes(gbk), "foo? ?foo") << "no \"?\" searched for or put in";
        EXPECT_EQ(ReadBytes(utf8), Utf8Text(c.utf8After));
    }
}

TEST(MainDlg, ItsDialogsAndTheirControlsAreWideWindows)
{
    CTempDir dir;
    const std::string file = dir / "f.txt";
    WriteBytes(file, "foo");
    // Each dialog as it came up: whether it and every control in it are wide windows.
    std::vector<std::pair<std::string, std::string>> narrow;
    std::vector<std::string> dialogs;
    // Gathers the names of narrow windows instead of failing at the first, so that one failure
    // lists them all. A control is named by its class and ID, since many have no text of their
    // own.
    auto Check = [&](HWND h) {
        dialogs.push_back(WindowText(h));
        if (!IsWindowUnicode(h))
            narrow.push_back({WindowText(h), "the dialog"});
        // Walks the direct children of the dialog in their stacking order and ends when GetWindow
        // returns null. Windows nested inside a control, such as the list's header, are not
        // visited.
        for (HWND hChild = GetWindow(h, GW_CHILD); hChild; hChild = GetWindow(hChild, GW_HWNDNEXT)) {
            char cls[64] = {};
            GetClassNameA(hChild, cls, sizeof cls);
            if (!IsWindowUnicode(hChild))
                narrow.push_back({WindowText(h), std::string(cls) + " " + std::to_string(GetDlgCtrlID(hChild))});
        }
    };
    bool bListWide = false;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        Check(h);
        // The list asks its parent which form its notifications take.
        bListWide = SendMessageW(List(h), WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(h), NF_REQUERY) == NFR_UNICODE;
        AddRow(h, {"1", file, "", "", ""});
        Type(h, IDC_FIND, L"foo");
        Type(h, IDC_REPLACE, L"bar");
        // Posted so that this action ends first. The about box then takes the second action, and
        // the main dialog, met again after it, takes the third and starts the run.
        PostMessageW(h, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    });
    driver.Then([&](HWND h) {
        Check(h);
        Driver::Click(IDOK)(h);
    });
    // The question is answered while the run is waited for; the dialog is not met again after the wait.
    driver.Then([&](HWND h) {
        RunToEnd(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then([&](HWND h) {
        Check(h);
        Driver::Click(IDC_NEXT)(h);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    // Four actions ran but Check was called in three of them: the second meeting with the main
    // dialog does not record it again.
    ASSERT_EQ(dialogs.size(), 3u) << "the main dialog, the about box, the confirmation";
    EXPECT_EQ(dialogs[0], "Marrowquill");
    EXPECT_EQ(dialogs[1], "关于 Marrowquill");
    EXPECT_EQ(dialogs[2], "替换");
    std::string s;
    for (const auto& n : narrow)
        s += n.first + ": " + n.second + "; ";
    EXPECT_EQ(s, "") << "ANSI windows";
    EXPECT_TRUE(bListWide) << "the job list sends its notifications in wide form";
}

TEST(MainDlg, SystemMenuEndsWithTheAboutEntry)
{
    std::string strLastText;
    UINT nLastType = 0, nBeforeType = 0, nLastID = 0;
    std::string strAboutStatic1, strAboutStatic2;
    std::wstring findAfter;

    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        Type(h, IDC_FIND, L"foo");
        // With FALSE this returns the window's own copy of the system menu, including what the
        // program added. TRUE would throw that copy away and restore the standard menu.
        HMENU hMenu = GetSystemMenu(h, FALSE);
        const int n = GetMenuItemCount(hMenu);
        // The last two positions, n - 1 and n - 2, are read below, so fewer than two entries would
        // give a negative position.
        ASSERT_GE(n, 2);
        MENUITEMINFOA info = {};
        char text[128] = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text;
        // TRUE makes the second argument a position and not a command ID. The call also overwrites
        // cch with the length of the text, and the structure is cleared before it is used again.
        GetMenuItemInfoA(hMenu, n - 1, TRUE, &info);
        strLastText = text;
        nLastType = info.fType;
        nLastID = info.wID;
        info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        GetMenuItemInfoA(hMenu, n - 2, TRUE, &info);
        nBeforeType = info.fType;
        // Choosing the entry, as the menu sends it.
        PostMessageA(h, WM_SYSCOMMAND, nLastID, 0);
    });
    driver.Then([&](HWND h) {
        // The about box: read what it shows, then close it with its button.
        strAboutStatic1 = WindowText(h);
        char buf[128] = {};
        HWND hChild = nullptr;
        std::vector<std::string> texts;
        // Each call continues after the child found last, beginning with the first child when
        // hChild is null, and ends the loop with null when no further static control is left.
        while ((hChild = FindWindowExA(h, hChild, "Static", nullptr)) != nullptr) {
            GetWindowTextA(hChild, buf, sizeof buf);
            texts.push_back(buf);
        }
        // The version line is the second static control, so its place among the dialog's controls
        // matters to this test.
        strAboutStatic2 = texts.size() >= 2 ? texts[1] : "";
        EXPECT_TRUE(IsWindowEnabled(h));
        Driver::Click(IDOK)(h);
    });
    driver.Then([&](HWND h) {
        // Back in the main dialog, unchanged.
        findAfter = BoxText(h, IDC_FIND);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_EQ(nBeforeType & MFT_SEPARATOR, UINT(MFT_SEPARATOR)) << "a separator before the entry";
    EXPECT_EQ(nLastType, UINT(MFT_STRING));
    EXPECT_EQ(strLastText, "关于 Marrowquill(&A)...");
    // 16 is 0x10, with its low four bits clear. Windows uses those bits of a WM_SYSCOMMAND value
    // for itself, so an ID in the system menu must not depend on them.
    EXPECT_EQ(nLastID, 16u);
    EXPECT_EQ(strAboutStatic1, "关于 Marrowquill");
    EXPECT_EQ(strAboutStatic2, "Marrowquill 1.0 版");
    EXPECT_EQ(findAfter, L"foo");
}

TEST(MainDlg, EnterEscAndTheCloseBoxEndTheDialog)
{
    const std::wstring fiftyOne = Repeat(L"汉", 51);
    // The two cancelling ways out do not check the length, so a text over the limit does not hold
    // them up. Enter does check it: the dialog refuses, shows the message and stays open, and the
    // Esc queued after that is why this case ends with IDCANCEL.
    const struct Case {
        const char* name;
        int nFocus;               // the box the key is pressed in
        std::wstring find;
        Driver::Action action;
        INT_PTR nResult;
        bool bLengthMessage;      // the length check refuses first; then Esc ends the dialog
    } cases[] = {
        {"Enter in the find box", IDC_FIND, L"foo", Driver::Key(VK_RETURN), IDOK, false},
        {"Enter in the replace box", IDC_REPLACE, L"foo", Driver::Key(VK_RETURN), IDOK, false},
        {"Esc", IDC_FIND, L"foo", Driver::Key(VK_ESCAPE), IDCANCEL, false},
        {"close box", IDC_FIND, L"foo", Driver::CloseBox(), IDCANCEL, false},
        {"Esc with a text over the limit", IDC_FIND, fiftyOne, Driver::Key(VK_ESCAPE), IDCANCEL, false},
        {"close box with a text over the limit", IDC_FIND, fiftyOne, Driver::CloseBox(), IDCANCEL, false},
        {"Enter with a text over the limit", IDC_FIND, fiftyOne, Driver::Key(VK_RETURN), IDCANCEL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMainDlg dlg;
        Driver driver;
        HANDLE hThread = nullptr;
        driver.Then([&](HWND h) {
            ASSERT_NE(dlg.m_pThread, nullptr);
            // The dialog drops its thread object as it closes. A duplicate handle keeps the
            // thread's state readable after RunModal returns, and this test has to close it
            // itself.
            DuplicateHandle(GetCurrentProcess(), dlg.m_pThread->m_hThread, GetCurrentProcess(), &hThread, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
            Type(h, IDC_FIND, c.find);
            // The key action needs the focus in the box under test, and the typing before it does
            // not settle which box has it.
            SetFocus(GetDlgItem(h, c.nFocus));
            c.action(h);
        });
        if (c.bLengthMessage) {
            driver.Then(Driver::Click(IDOK));
            // The dialog stays open after the refused OK; the driver meets it again.
            driver.Then(Driver::Key(VK_ESCAPE));
        }
        EXPECT_EQ(RunModal(g_app, dlg), c.nResult);
        EXPECT_EQ(driver.Pending(), 0u);
        const size_t nSeen = c.bLengthMessage ? 3u : 1u;
        ASSERT_EQ(driver.Seen().size(), nSeen);
        if (c.bLengthMessage) {
            EXPECT_EQ(driver.Seen()[1].text, "“请填入不多于100个的字符。”");
        }
        if (c.nResult == IDOK) {
            EXPECT_STREQ(dlg.m_strFind, L"foo") << "OK takes the texts";
        }
        // The worker was stopped as the window went, and its thread has ended.
        EXPECT_EQ(dlg.m_pThread, nullptr);
        ASSERT_NE(hThread, nullptr);
        // A timeout of 0 does not wait, it just looks. The thread must already have ended when
        // RunModal returns, not some time later.
        EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_OBJECT_0);
        CloseHandle(hThread);
    }
}

TEST(MainDlg, ClosedRightAfterItOpenedStopsTheWorker)
{
    // Closes itself as soon as it is up: the worker may not yet have polled once.
    class CQuickDlg : public CMainDlg {
    public:
        HANDLE m_hWorker = nullptr;
        BOOL OnInitDialog() override
        {
            // The base class starts the worker here, so its thread handle can be duplicated only
            // after this call and has to be duplicated before the dialog ends.
            const BOOL bResult = CMainDlg::OnInitDialog();
            if (m_pThread)
                DuplicateHandle(GetCurrentProcess(), m_pThread->m_hThread, GetCurrentProcess(), &m_hWorker, 0, FALSE,
                                DUPLICATE_SAME_ACCESS);
            // Ending the dialog during its initialisation makes DoModal return without a user's
            // action, so this test needs no driver.
            EndDialog(IDCANCEL);
            return bResult;
        }
    };
    CQuickDlg dlg;
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(dlg.m_pThread, nullptr);
    ASSERT_NE(dlg.m_hWorker, nullptr);
    EXPECT_EQ(WaitForSingleObject(dlg.m_hWorker, 0), WAIT_OBJECT_0) << "the thread has ended";
    // Starts from the value that means still running, so a failed call below cannot pass for an
    // exit code of 0.
    DWORD dwExitCode = STILL_ACTIVE;
    GetExitCodeThread(dlg.m_hWorker, &dwExitCode);
    EXPECT_EQ(dwExitCode, 0u);
    CloseHandle(dlg.m_hWorker);
}

TEST(MainDlg, StartWorkerWhileOneRunsChangesNothing)
{
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        CMQThread* pThread = dlg.m_pThread;
        ASSERT_NE(pThread, nullptr);
        HANDLE hThread = pThread->m_hThread;
        EXPECT_FALSE(dlg.StartWorker());
        EXPECT_EQ(dlg.m_pThread, pThread);
        // Comparing the object alone would miss a second thread started inside the same object, so
        // the thread handle is compared as well.
        EXPECT_EQ(dlg.m_pThread->m_hThread, hThread);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST(MainDlg, WithoutAWorkerTheDialogStillWorks)
{
    // Declared before the dialog, so it is in force when the dialog opens and is destroyed after
    // it.
    CNoThreads noThreads;
    CMainDlg dlg;
    Driver driver;
    std::string seenText;
    driver.Then([&](HWND h) {
        EXPECT_EQ(dlg.m_pThread, nullptr);
        Type(h, IDC_FIND, L"foo");
        PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    // OK still reads the boxes and closes the dialog, because the worker is needed for a run and
    // not for leaving.
    EXPECT_EQ(RunModal(g_app, dlg), IDOK);
    EXPECT_STREQ(dlg.m_strFind, L"foo");
}

TEST(MainDlg, DoubleClickOnTheListDoesNothing)
{
    CMainDlg dlg;
    Driver driver;
    std::vector<Row> before, after;
    driver.Then([&](HWND h) {
        // The cells are filled with values so that a handler clearing or rewriting the row would
        // show in the comparison.
        AddRow(h, {"1", "C:\\x.txt", "1", "2", "替换成功"});
        before = Rows(h);
        HWND hList = List(h);
        NMITEMACTIVATE nm = {};
        nm.hdr.hwndFrom = hList;
        nm.hdr.idFrom = IDC_JOBLIST;
        nm.hdr.code = NM_DBLCLK;
        nm.iItem = 0;
        // The notification is built as the list view would send it to its parent. SendMessage
        // returns after the handler has run, so the rows read next already show any effect.
        SendMessageA(h, WM_NOTIFY, IDC_JOBLIST, reinterpret_cast<LPARAM>(&nm));
        after = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(Describe(after), Describe(before));
    EXPECT_EQ(driver.Seen().size(), 1u) << "no dialog came up";
}

namespace {
// Each priority given to a thread while the hook is in, and what that thread was doing then.
struct PriorityCall {
    DWORD dwThreadId;
    int nPriority;
    DWORD dwSuspendCount;  // before the call
    bool bEnded;
};
// A hooked function gets no context of its own, so the record and the real function's address have
// to be globals.
std::vector<PriorityCall> g_priorityCalls;
BOOL(WINAPI* g_pfnSetThreadPriority)(HANDLE, int) = nullptr;

// Stands in for SetThreadPriority and passes the call on unchanged after recording it. It must not
// be given the calling thread, which would suspend itself on the next line.
BOOL WINAPI RecordingSetThreadPriority(HANDLE hThread, int nPriority)
{
    const DWORD dwSuspendCount = SuspendThread(hThread);
    // SuspendThread returns -1 when it fails, and the count has then not been raised. Resuming in
    // that case would lower a count this function never touched.
    if (dwSuspendCount != static_cast<DWORD>(-1))
        ResumeThread(hThread);
    g_priorityCalls.push_back(
        {GetThreadId(hThread), nPriority, dwSuspendCount, WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0});
    return g_pfnSetThreadPriority(hThread, nPriority);
}
}

TEST(MainDlg, TheWorkerIsIdleBeforeItRunsAndRaisedBeforeItIsWaitedFor)
{
    DWORD dwWorker = 0;
    g_priorityCalls.clear();
    {
        // The inner block ends the hook after the dialog is gone, so both the start and the stop
        // of the worker are recorded.
        CImportHook hook("kernel32.dll", "SetThreadPriority", reinterpret_cast<void*>(RecordingSetThreadPriority));
        // Has to be set before the dialog opens, because the recording function calls through this
        // pointer.
        g_pfnSetThreadPriority = hook.Real<BOOL(WINAPI*)(HANDLE, int)>();
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            ASSERT_NE(dlg.m_pThread, nullptr);
            // The thread's ID is kept because the dialog's handle is closed when the worker goes.
            // It also picks the worker's calls out of those made for other threads.
            dwWorker = GetThreadId(dlg.m_pThread->m_hThread);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        RunModal(g_app, dlg);
    }
    std::vector<PriorityCall> calls;
    for (const PriorityCall& call : g_priorityCalls)
        if (call.dwThreadId == dwWorker)
            calls.push_back(call);
    ASSERT_EQ(calls.size(), 2u) << "one priority as it starts, one as it is stopped";
    EXPECT_EQ(calls[0].nPriority, THREAD_PRIORITY_IDLE);
    // A count of 1 means the thread was created suspended and had not been resumed. Setting the
    // priority after the resume would let it run for a moment at the normal one.
    EXPECT_EQ(calls[0].dwSuspendCount, 1u) << "still suspended: nothing of it has run yet";
    EXPECT_EQ(calls[1].nPriority, THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_FALSE(calls[1].bEnded) << "raised while it still runs, so that it can finish while it is waited for";
}

namespace {
struct IconDrawn {
    HDC hdc;
    int x, y;
    HICON hIcon;
};
std::vector<IconDrawn> g_iconsDrawn;
BOOL(WINAPI* g_pfnDrawIcon)(HDC, int, int, HICON) = nullptr;

BOOL WINAPI RecordingDrawIcon(HDC hdc, int x, int y, HICON hIcon)
{
    g_iconsDrawn.push_back({hdc, x, y, hIcon});
    return g_pfnDrawIcon(hdc, x, y, hIcon);
}

// The device contexts the dialog was asked to erase an icon's background on.
std::vector<HDC> g_iconErased;
WNDPROC g_pfnDialogProc = nullptr;

LRESULT CALLBACK WatchingDialogProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    // For this message wParam carries the device context the background is to be erased on.
    if (message == WM_ICONERASEBKGND)
        g_iconErased.push_back(reinterpret_cast<HDC>(wParam));
    // SetWindowLongPtr may return a special handle instead of a plain function address, so the old
    // procedure has to be called through CallWindowProc and not directly.
    return CallWindowProcA(g_pfnDialogProc, h, message, wParam, lParam);
}
}

TEST(MainDlg, MinimisedItPaintsItsIconInTheMiddleOfItsClientArea)
{
    CImportHook hook("user32.dll", "DrawIcon", reinterpret_cast<void*>(RecordingDrawIcon));
    g_pfnDrawIcon = hook.Real<BOOL(WINAPI*)(HDC, int, int, HICON)>();
    std::vector<IconDrawn> minimised, restored;
    std::vector<HDC> erased;
    RECT rcClient = {};
    HICON hWindowIcon = nullptr;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        hWindowIcon = reinterpret_cast<HICON>(SendMessageA(h, WM_GETICON, ICON_BIG, 0));
        // The watching procedure goes in before the window is minimised and is taken out again
        // before the dialog closes, so the window's end runs through its own procedure.
        g_pfnDialogProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchingDialogProc)));
        ShowWindow(h, SW_MINIMIZE);
        EXPECT_TRUE(IsIconic(h));
        GetClientRect(h, &rcClient);
        // Minimising may itself have caused a paint. Clearing both records leaves just what the
        // message sent below brings about.
        g_iconsDrawn.clear();
        g_iconErased.clear();
        // The paint the system asks for; Wine gives a minimised window no client area to invalidate.
        SendMessageA(h, WM_PAINT, 0, 0);
        minimised = g_iconsDrawn;
        erased = g_iconErased;
        ShowWindow(h, SW_RESTORE);
        g_iconsDrawn.clear();
        SendMessageA(h, WM_PAINT, 0, 0);
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        restored = g_iconsDrawn;
        SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pfnDialogProc));
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    ASSERT_EQ(minimised.size(), 1u) << "the minimised window draws its icon once";
    const int cx = rcClient.right - rcClient.left, cy = rcClient.bottom - rcClient.top;
    // The + 1 rounds an odd remainder up. A client 160 wide with a 32 wide icon gives (160 - 32 +
    // 1) / 2 = 64, and one 161 wide gives 65. With a client of width 0 the result is (0 - 32 + 1)
    // / 2 = -15, as integer division cuts toward zero.
    EXPECT_EQ(minimised[0].x, (cx - GetSystemMetrics(SM_CXICON) + 1) / 2) << "centred across a client " << cx << " wide";
    EXPECT_EQ(minimised[0].y, (cy - GetSystemMetrics(SM_CYICON) + 1) / 2) << "centred down a client " << cy << " high";
    EXPECT_EQ(minimised[0].hIcon, hWindowIcon) << "the program's icon";
    // Comparing with a vector of one element asks for exactly one erase message, carrying the
    // device context the icon was drawn on.
    EXPECT_EQ(erased, std::vector<HDC>{minimised[0].hdc}) << "its background erased first, on the same paint";
    EXPECT_TRUE(restored.empty()) << "a window that is not minimised leaves painting to the system";
}

TEST(MainDlg, TheAboutEntryIsKnownWhateverItsLowFourBitsAndDisablesTheMainWindow)
{
    // With the low four bits masked off, 0x13 and 0x1F both become 0x10, the about entry. 0x20
    // stays 0x20 and must open nothing.
    const struct Case {
        UINT nID;
        bool bAbout;
    } cases[] = {{0x10, true}, {0x13, true}, {0x1F, true}, {0x20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nID);
        bool bMainEnabled = true;
        HWND hOwner = nullptr, hMain = nullptr;
        size_t nSeenBefore = 0, nSeenAfter = 0;
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            hMain = h;
            nSeenBefore = driver.Seen().size();
            // As the system menu sends it; the about box runs and is answered inside.
            SendMessageA(h, WM_SYSCOMMAND, c.nID, 0);
            // SendMessage returns once the command has been handled, which includes the about box
            // being closed. The difference between the two counts is therefore the number of
            // dialogs that came up during this one command.
            nSeenAfter = driver.Seen().size();
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        // Queued just for the IDs that open the box. In the other case an action left over would
        // fail the check for pending ones.
        if (c.bAbout) {
            driver.Then([&](HWND h) {
                // Read while the box is up, because the main window is enabled again when the box
                // closes.
                bMainEnabled = IsWindowEnabled(hMain) != FALSE;
                hOwner = GetWindow(h, GW_OWNER);
                Driver::Click(IDOK)(h);
            });
        }
        RunModal(g_app, dlg);
        EXPECT_EQ(driver.Pending(), 0u);
        EXPECT_EQ(nSeenAfter - nSeenBefore, c.bAbout ? 1u : 0u) << "the about box came up";
        if (c.bAbout) {
            EXPECT_EQ(driver.Seen().at(1).caption, "关于 Marrowquill");
            EXPECT_EQ(hOwner, hMain) << "the main window owns the about box";
            EXPECT_FALSE(bMainEnabled) << "and takes no input while it is up";
        }
    }
}

TEST(MainDlg, TheConfirmationIsOwnedByTheDisabledMainWindowAndStartsOnThePath)
{
    CTempDir dir;
    const std::string file = dir / "a.txt";
    WriteBytes(file, "foo");
    HWND hMain = nullptr, hOwner = nullptr;
    bool bMainEnabled = true;
    int nFocus = 0;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        hMain = h;
        AddRow(h, {"1", file, "", "", ""});
        Type(h, IDC_FIND, L"foo");
        Type(h, IDC_REPLACE, L"bar");
        RunToEnd(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then([&](HWND h) {
        // Owner, enabled state and focus exist in this form only while the confirmation is open,
        // so they are stored here and compared after RunModal.
        hOwner = GetWindow(h, GW_OWNER);
        bMainEnabled = IsWindowEnabled(hMain) != FALSE;
        nFocus = FocusID(h);
        Driver::Click(IDC_NEXT)(h);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_EQ(driver.Seen()[1].caption, "替换");
    EXPECT_EQ(hOwner, hMain) << "the main window owns the confirmation";
    EXPECT_FALSE(bMainEnabled) << "and takes no input while it is up";
    EXPECT_EQ(nFocus, IDC_FILE) << "the focus starts on the path, the first control with a tab stop";
}

TEST(MainDlg, AFinishedRunLeavesTheFocusWhereItWas)
{
    CTempDir dir;
    const std::string file = dir / "a.txt";
    WriteBytes(file, "foo");
    std::vector<Row> rows;
    int nFocus = 0;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        AddRow(h, {"1", file, "", "", ""});
        Type(h, IDC_FIND, L"foo");
        Type(h, IDC_REPLACE, L"bar");
        // The button pressed from the keyboard: the focus on it, then the space bar.
        HWND hButton = GetDlgItem(h, IDC_EXECUTE);
        SetFocus(hButton);
        // The low word of lParam is a repeat count of 1 and the next byte, 0x39, is the space
        // bar's scan code. The key-up value sets the top two bits as well, for a key that was down
        // and is now released. A button acts as it is released, so both messages are needed.
        PostMessageA(hButton, WM_KEYDOWN, VK_SPACE, 0x00390001);
        PostMessageA(hButton, WM_KEYUP, VK_SPACE, 0xC0390001);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ONE));
    driver.Then([&](HWND h) {
        // Back at the main dialog: once the row shows the run's result, the run has finished.
        for (int i = 0; i < 3000 && Rows(h).at(0)[4].empty(); ++i) {
            // Handling messages between the sleeps keeps the dialog alive during the wait. The
            // 3000 rounds of 10 ms limit it to about 30 seconds, after which the comparison of the
            // rows reports what is missing.
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            Sleep(10);
        }
        rows = Rows(h);
        nFocus = FocusID(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_EQ(Describe(rows), Describe({{"1", file, "1", "1", "替换成功"}}));
    EXPECT_EQ(nFocus, IDC_EXECUTE) << "the run moves the focus nowhere";
    EXPECT_EQ(ReadBytes(file), "bar");
}

TEST(MainDlg, TheSystemsHandlingOfTheWindowsEndComesBeforeTheWorkerIsStopped)
{
    // Sees, as the window goes, whether the worker was still there when the system's handling ran.
    class CWatchedDlg : public CMainDlg {
    public:
        bool m_bDefaultRan = false;
        bool m_bWorkerAtDefault = false;
        HANDLE m_hWorker = nullptr;
        // Starts as true, the value the test rejects, so that it fails if the handler never sees
        // WM_DESTROY.
        bool m_bWorkerEndedAtDefault = true;
        LRESULT Default() override
        {
            // Looks at the worker before the base class passes the message to the system. If the
            // dialog stopped the worker first, the pointer would already be null here and the
            // thread ended.
            if (m_current.message == WM_DESTROY) {
                m_bDefaultRan = true;
                m_bWorkerAtDefault = m_pThread != nullptr;
                m_bWorkerEndedAtDefault = WaitForSingleObject(m_hWorker, 0) == WAIT_OBJECT_0;
            }
            return CMainDlg::Default();
        }
    };
    CWatchedDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        ASSERT_NE(dlg.m_pThread, nullptr);
        // Duplicated while the dialog is still open, because Default waits on this handle when
        // WM_DESTROY arrives and the test uses it once more after the dialog's own thread object
        // is gone.
        DuplicateHandle(GetCurrentProcess(), dlg.m_pThread->m_hThread, GetCurrentProcess(), &dlg.m_hWorker, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_TRUE(dlg.m_bDefaultRan) << "the system's handling of WM_DESTROY runs";
    EXPECT_TRUE(dlg.m_bWorkerAtDefault) << "while the worker is still there";
    EXPECT_FALSE(dlg.m_bWorkerEndedAtDefault) << "and its thread still runs";
    EXPECT_EQ(dlg.m_pThread, nullptr) << "then the worker is stopped";
    ASSERT_NE(dlg.m_hWorker, nullptr);
    EXPECT_EQ(WaitForSingleObject(dlg.m_hWorker, 0), WAIT_OBJECT_0);
    CloseHandle(dlg.m_hWorker);
}
