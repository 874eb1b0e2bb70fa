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
    if (GetActiveWindow() != hDlg)
        SetActiveWindow(hDlg);
    HWND hFocus = GetFocus();
    return hFocus && IsChild(hDlg, hFocus) ? GetDlgCtrlID(hFocus) : 0;
}

std::wstring Repeat(const std::wstring& s, int n)
{
    std::wstring r;
    while (n-- > 0)
        r += s;
    return r;
}

// While it lives, the worker thread cannot be started.
class CNoThreads {
public:
    CNoThreads() { CWinThread::s_dwCreateFault = ERROR_NOT_ENOUGH_MEMORY; }
    ~CNoThreads() { CWinThread::s_dwCreateFault = 0; }
};
}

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
            EXPECT_EQ(SendMessageA(GetDlgItem(h, nID), EM_GETLIMITTEXT, 0, 0), 100) << nID;
        }

        HWND hList = List(h);
        const struct {
            const char* title;
            int width;
        } columns[] = {{"编号", 40}, {"文件", 300}, {"查找", 40}, {"替换", 40}, {"备注", 100}};
        HWND hHeader = reinterpret_cast<HWND>(SendMessageA(hList, LVM_GETHEADER, 0, 0));
        EXPECT_EQ(SendMessageA(hHeader, HDM_GETITEMCOUNT, 0, 0), 5);
        for (int i = 0; i < 5; ++i) {
            char title[64] = {};
            LVCOLUMNA column = {};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.pszText = title;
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
        EXPECT_EQ(dwEx & (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES), DWORD(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
        EXPECT_EQ(GetWindowLongA(hList, GWL_STYLE) & LVS_SINGLESEL, 0) << "several rows may be selected";
        EXPECT_EQ(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0), 0);

        const HICON hBig = reinterpret_cast<HICON>(SendMessageA(h, WM_GETICON, ICON_BIG, 0));
        EXPECT_NE(hBig, nullptr);
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(h, WM_GETICON, ICON_SMALL, 0)), hBig);
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(h, WM_QUERYDRAGICON, 0, 0)), hBig)
            << "the minimised window is dragged with the program icon";

        // The worker idles on its own thread at idle priority.
        ASSERT_NE(dlg.m_pThread, nullptr);
        EXPECT_EQ(GetThreadPriority(dlg.m_pThread->m_hThread), THREAD_PRIORITY_IDLE);
        DWORD dwExitCode = 0;
        GetExitCodeThread(dlg.m_pThread->m_hThread, &dwExitCode);
        EXPECT_EQ(dwExitCode, STILL_ACTIVE);
        EXPECT_EQ(SuspendThread(dlg.m_pThread->m_hThread), 0u) << "it was resumed";
        ResumeThread(dlg.m_pThread->m_hThread);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST(MainDlg, BatchRunWritesEachRowsResult)
{
    CTempDir dir;
    const std::string a = dir / "a.txt", ro = dir / "ro.txt", none = dir / "none.txt", missing = dir / "missing.txt",
                      c = dir / "c.txt", d = dir / "d.txt";
    WriteBytes(a, "foo bar foo");
    WriteBytes(ro, "foo");
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    WriteBytes(none, "nothing here");
    WriteBytes(c, "foo foo");
    WriteBytes(d, "foo");
    // Rows still showing an earlier run's results, which a run clears row by row.
    const std::vector<Row> before = {
        {"1", a, "", "", ""},         {"2", ro, "", "", ""}, {"3", none, "", "", ""},
        {"4", missing, "", "", ""}, {"5", c, "", "", ""},  {"6", d, "9", "9", "旧结果"},
    };
    std::vector<std::vector<Row>> after;

    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        for (const Row& r : before)
            AddRow(h, r);
        Type(h, IDC_FIND, L"foo");
        Type(h, IDC_REPLACE, L"baz");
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
    ASSERT_EQ(seen.size(), 1 + std::size(asked));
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
        DWORD OnRead(const CFile& file, uint64_t, UINT&) override
        {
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
        CFile::s_pFaults = &faults;
        RunToEnd(h);
        CFile::s_pFaults = nullptr;
        rows = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDOK));  // the framework's report of the file error
    RunModal(g_app, dlg);
    CFile::s_pFaults = nullptr;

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
    } cases[] = {
        {"no worker", false, 1, L"foo", L"bar", "System error.", "Marrowquill", 0, false, false},
        {"empty list", true, 0, L"foo", L"bar", "", "", IDC_FIND, false, false},
        {"empty find text", true, 1, L"", L"bar", "", "", IDC_FIND, false, false},
        {"find equals replace", true, 1, L"foo", L"foo", "相同的查找文本与替换文本。", "Marrowquill", IDC_FIND, false,
         false},
        {"differ only in case", true, 1, L"foo", L"FOO", "", "", 0, true, true},
        {"emoji in the find text", true, 1, L"foo\U0001F600", L"bar", "查找文本中含有系统代码页不能表示的字符。",
         "Marrowquill", IDC_FIND, false, false},
        {"Thai letter in the replace text", true, 1, L"foo", L"\u0E01", "替换文本中含有系统代码页不能表示的字符。",
         "Marrowquill", IDC_REPLACE, false, false},
        {"100-byte find text", true, 1, fifty, L"bar", "", "", 0, true, false},
        {"100-byte replace text", true, 1, L"foo", fifty, "", "", 0, true, true},
        {"102-byte find text", true, 1, fiftyOne, L"bar", lengthMessage, CWinApp::GetAppTitle().GetString(),
         IDC_FIND, false, false},
        {"102-byte replace text", true, 1, L"foo", fiftyOne, lengthMessage, CWinApp::GetAppTitle().GetString(),
         IDC_REPLACE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string file = dir / "f.txt";
        WriteBytes(file, "foo");
        std::vector<Row> rows;
        int nFocus = -1;
        std::wstring find, replace;
        bool bWorker = false;

        CNoThreads* pNoThreads = c.bWorker ? nullptr : new CNoThreads;
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            bWorker = dlg.m_pThread != nullptr;
            for (int i = 0; i < c.nRows; ++i)
                AddRow(h, {std::to_string(i + 1), file, "", "", "旧"});
            Type(h, IDC_FIND, c.find);
            Type(h, IDC_REPLACE, c.replace);
            find = BoxText(h, IDC_FIND);
            replace = BoxText(h, IDC_REPLACE);
            RunToEnd(h);
            nFocus = FocusID(h);
            rows = Rows(h);
            EXPECT_EQ(BoxText(h, IDC_FIND), find) << "the find box is left as it was";
            EXPECT_EQ(BoxText(h, IDC_REPLACE), replace) << "the replace box is left as it was";
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        if (!c.message.empty())
            driver.Then(Driver::Click(IDOK));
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
        } else if (!c.bRuns) {
            EXPECT_EQ(seen.size(), 1u) << "no message";
        }
        if (c.nFocus) {
            EXPECT_EQ(nFocus, c.nFocus);
        }
        EXPECT_EQ(rows.size(), static_cast<size_t>(c.nRows));
        if (c.nRows && !rows.empty()) {
            EXPECT_EQ(rows[0][4], c.bRuns ? "没有替换" : "旧") << "a refused run leaves the rows as they were";
        }
        EXPECT_EQ(ReadBytes(file), "foo");
    }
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
        HMENU hMenu = GetSystemMenu(h, FALSE);
        const int n = GetMenuItemCount(hMenu);
        ASSERT_GE(n, 2);
        MENUITEMINFOA info = {};
        char text[128] = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text;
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
        while ((hChild = FindWindowExA(h, hChild, "Static", nullptr)) != nullptr) {
            GetWindowTextA(hChild, buf, sizeof buf);
            texts.push_back(buf);
        }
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
    EXPECT_EQ(nLastID, 16u);
    EXPECT_EQ(strAboutStatic1, "关于 Marrowquill");
    EXPECT_EQ(strAboutStatic2, "Marrowquill 1.0 版");
    EXPECT_EQ(findAfter, L"foo");
}

TEST(MainDlg, EnterEscAndTheCloseBoxEndTheDialog)
{
    const std::wstring fiftyOne = Repeat(L"汉", 51);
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
            DuplicateHandle(GetCurrentProcess(), dlg.m_pThread->m_hThread, GetCurrentProcess(), &hThread, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
            Type(h, IDC_FIND, c.find);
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
            EXPECT_STREQ(dlg.m_strFind, "foo") << "OK takes the texts";
        }
        // The worker was stopped as the window went, and its thread has ended.
        EXPECT_EQ(dlg.m_pThread, nullptr);
        ASSERT_NE(hThread, nullptr);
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
            const BOOL bResult = CMainDlg::OnInitDialog();
            if (m_pThread)
                DuplicateHandle(GetCurrentProcess(), m_pThread->m_hThread, GetCurrentProcess(), &m_hWorker, 0, FALSE,
                                DUPLICATE_SAME_ACCESS);
            EndDialog(IDCANCEL);
            return bResult;
        }
    };
    CQuickDlg dlg;
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(dlg.m_pThread, nullptr);
    ASSERT_NE(dlg.m_hWorker, nullptr);
    EXPECT_EQ(WaitForSingleObject(dlg.m_hWorker, 0), WAIT_OBJECT_0) << "the thread has ended";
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
        EXPECT_EQ(dlg.m_pThread->m_hThread, hThread);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST(MainDlg, WithoutAWorkerTheDialogStillWorks)
{
    CNoThreads noThreads;
    CMainDlg dlg;
    Driver driver;
    std::string seenText;
    driver.Then([&](HWND h) {
        EXPECT_EQ(dlg.m_pThread, nullptr);
        Type(h, IDC_FIND, L"foo");
        PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(RunModal(g_app, dlg), IDOK);
    EXPECT_STREQ(dlg.m_strFind, "foo");
}

TEST(MainDlg, DoubleClickOnTheListDoesNothing)
{
    CMainDlg dlg;
    Driver driver;
    std::vector<Row> before, after;
    driver.Then([&](HWND h) {
        AddRow(h, {"1", "C:\\x.txt", "1", "2", "替换成功"});
        before = Rows(h);
        HWND hList = List(h);
        NMITEMACTIVATE nm = {};
        nm.hdr.hwndFrom = hList;
        nm.hdr.idFrom = IDC_JOBLIST;
        nm.hdr.code = NM_DBLCLK;
        nm.iItem = 0;
        SendMessageA(h, WM_NOTIFY, IDC_JOBLIST, reinterpret_cast<LPARAM>(&nm));
        after = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(Describe(after), Describe(before));
    EXPECT_EQ(driver.Seen().size(), 1u) << "no dialog came up";
}
