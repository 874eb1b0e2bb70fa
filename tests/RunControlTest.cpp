// A batch run in the real main dialog while the user watches it: rows and progress as files finish, the
// run stopped by the button, Esc or the close box, questions answered as before, and the job list and
// the texts kept as they are until the run is over. A gate on the disk holds the run inside one file, so
// the test knows where the run is when it looks.
#include "File.h"
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "worker/MQThread.h"
#include "JobListRows.h"
#include "RunGate.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <shobjidl.h>
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

// As in the program: the application object, whose main window the running dialog is.
CWinApp g_app;

const char BEFORE[] = "第一行 旧名字 和 旧名字\r\n第二行\r\n";
const char AFTER[] = "第一行 新的名字 和 新的名字\r\n第二行\r\n";

using CGate = CRunGate;

// Rows for the files, still showing an earlier run's results.
void AddRows(HWND h, const std::vector<std::string>& paths)
{
    for (size_t i = 0; i < paths.size(); ++i)
        AddRow(h, {std::to_string(i + 1), paths[i], "9", "9", "旧结果"});
}

// As the user starts a run: the rows there, the texts typed, the button pressed.
void StartRun(HWND h, const std::vector<std::string>& paths)
{
    AddRows(h, paths);
    Type(h, IDC_FIND, L"旧名字");
    Type(h, IDC_REPLACE, L"新的名字");
    SendMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
}

Row Done(const std::vector<std::string>& paths, int i)
{
    return {std::to_string(i + 1), paths[i], "2", "2", "替换成功"};
}

Row Empty(const std::vector<std::string>& paths, int i)
{
    return {std::to_string(i + 1), paths[i], "", "", ""};
}

// The rows of an earlier part of a run that were looked at while it went on.
bool RowsShown(HWND h, int nFrom, int nTo, const std::string& remark)
{
    for (int i = nFrom; i < nTo; ++i)
        if (CellText(List(h), i, 4) != remark)
            return false;
    return true;
}

bool g_bMenuSeen = false;

void CALLBACK CloseMenu(HWND, UINT, UINT_PTR, DWORD)
{
    if (OpenMenuWindow()) {
        g_bMenuSeen = true;
        EndMenu();
    }
}

// A right click on the first row: true when a menu came up. A menu that opens is seen and closed again,
// so that a wrong one cannot hold the test up.
bool RightClickShowsMenu(HWND h)
{
    g_bMenuSeen = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, CloseMenu);
    RightClick(h, ListPoint(h, 0));
    Driver::PumpUntil(h, [] { return false; }, 400);
    KillTimer(nullptr, timer);
    return g_bMenuSeen;
}

// A row's result cells as the list has drawn them on screen: the pixels inside the lines between cells,
// as far as the list's client area shows them.
std::vector<COLORREF> DrawnResult(HWND hList, int nItem)
{
    std::vector<COLORREF> pixels;
    HDC hdc = GetDC(hList);
    for (int nSubItem : {2, 3, 4}) {
        RECT rc = {};
        rc.left = LVIR_BOUNDS;
        rc.top = nSubItem;
        SendMessageA(hList, LVM_GETSUBITEMRECT, nItem, reinterpret_cast<LPARAM>(&rc));
        for (int y = rc.top + 1; y < rc.bottom - 1; ++y)
            for (int x = rc.left + 1; x < rc.right - 1; ++x)
                if (const COLORREF cr = GetPixel(hdc, x, y); cr != CLR_INVALID)
                    pixels.push_back(cr);
    }
    ReleaseDC(hList, hdc);
    return pixels;
}

bool Blank(const std::vector<COLORREF>& pixels)
{
    return !pixels.empty() && std::count(pixels.begin(), pixels.end(), pixels[0]) == static_cast<long>(pixels.size());
}

// The handle of the worker's thread, to look at after the object is gone.
HANDLE WorkerThread(CMainDlg& dlg)
{
    HANDLE h = nullptr;
    if (dlg.m_pThread)
        DuplicateHandle(GetCurrentProcess(), dlg.m_pThread->m_hThread, GetCurrentProcess(), &h, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    return h;
}
}

TEST(RunControl, StoppedPartWayLeavesTheRowsAndFilesNotReachedAsTheyWere)
{
    const int FILES = 40, HELD = 17;  // the run is held in file HELD when it is stopped
    const struct Case {
        const char* name;
        Driver::Action stop;
        bool bCloses;
    } cases[] = {
        {"the button", [](HWND h) { SendMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0); }, false},
        {"Esc", Driver::Key(VK_ESCAPE), false},
        {"the close box", Driver::CloseBox(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::vector<std::string> paths = MakeFiles(dir, FILES, BEFORE);
        CGate gate(paths[HELD]);
        std::vector<Row> stopped, again;
        std::vector<std::string> bytesAfterStop;
        size_t nNamesAfterStop = 0;
        std::string buttonAfterStop;
        bool bStillOpen = false;
        HANDLE hWorker = nullptr;

        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            hWorker = WorkerThread(dlg);
            StartRun(h, paths);
            ASSERT_TRUE(gate.WaitReached(h));
            c.stop(h);
            // The stop is taken before the held file goes on.
            Driver::PumpUntil(h, [] { return false; }, 300);
            gate.Open();
            WaitForRunEnd(h);
            stopped = Rows(h);
            for (const std::string& path : paths)
                bytesAfterStop.push_back(ReadBytes(path));
            nNamesAfterStop = ListDir(dir.Path()).size();
            buttonAfterStop = WindowText(GetDlgItem(h, IDC_EXECUTE));
            bStillOpen = IsWindowVisible(h) != FALSE;
            if (c.bCloses) {
                if (bStillOpen)
                    PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            RunToEnd(h);  // a second run: its first question comes at the first file not reached
            again = Rows(h);
            // After the run, Esc closes the dialog as it always has.
            Driver::Key(VK_ESCAPE)(h);
        });
        driver.Then(Driver::Click(IDC_REPLACE_ALL));  // the first question of the run
        if (!c.bCloses)
            driver.Then(Driver::Click(IDC_REPLACE_ALL));  // the first question of the second run
        EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
        EXPECT_EQ(driver.Pending(), 0u);

        std::vector<Row> expected;
        for (int i = 0; i < FILES; ++i)
            expected.push_back(i <= HELD ? Done(paths, i) : Empty(paths, i));
        EXPECT_EQ(Describe(stopped), Describe(expected)) << "the held file finished, none after it begun";
        EXPECT_EQ(buttonAfterStop, "执行替换(&E)");
        ASSERT_EQ(bytesAfterStop.size(), static_cast<size_t>(FILES));
        for (int i = 0; i < FILES; ++i)
            EXPECT_EQ(bytesAfterStop[i], i <= HELD ? AFTER : BEFORE) << paths[i];
        EXPECT_EQ(nNamesAfterStop, static_cast<size_t>(FILES)) << "no new file left behind";

        if (c.bCloses) {
            EXPECT_FALSE(bStillOpen) << "the window closes once the run has stopped";
            // The program ends as it does when closed between runs: the worker stopped and gone.
            EXPECT_EQ(dlg.m_pThread, nullptr);
            ASSERT_NE(hWorker, nullptr);
            EXPECT_EQ(WaitForSingleObject(hWorker, 0), WAIT_OBJECT_0);
        } else {
            EXPECT_TRUE(bStillOpen) << "the stop does not close the window";
            std::vector<Row> second;
            for (int i = 0; i < FILES; ++i)
                second.push_back(i <= HELD ? Row{std::to_string(i + 1), paths[i], "0", "0", "没有替换"} : Done(paths, i));
            EXPECT_EQ(Describe(again), Describe(second));
            for (int i = 0; i < FILES; ++i)
                EXPECT_EQ(ReadBytes(paths[i]), AFTER) << paths[i];
            EXPECT_EQ(ListDir(dir.Path()).size(), static_cast<size_t>(FILES));
        }
        if (hWorker)
            CloseHandle(hWorker);
    }
}

TEST(RunControl, RowsCaptionAndButtonShowTheRunWhileItGoes)
{
    const int FILES = 80, HELD = 50;  // past the rows the list shows at first
    CTempDir dir;
    const std::vector<std::string> paths = MakeFiles(dir, FILES, BEFORE);
    CGate gate(paths[HELD]);
    std::vector<Row> during, after;
    std::string captionDuring, buttonDuring, captionAfter, buttonAfter;
    int nTop = -1, nPerPage = 0, nPriorityDuring = 0, nPriorityAfter = 0;

    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        StartRun(h, paths);
        ASSERT_TRUE(gate.WaitReached(h));
        // The rows finished before the held file come up while it is held.
        EXPECT_TRUE(Driver::PumpUntil(h, [&] { return RowsShown(h, 0, HELD, "替换成功"); }, 30000));
        during = Rows(h);
        captionDuring = WindowText(h);
        buttonDuring = WindowText(GetDlgItem(h, IDC_EXECUTE));
        nTop = static_cast<int>(SendMessageA(List(h), LVM_GETTOPINDEX, 0, 0));
        nPerPage = static_cast<int>(SendMessageA(List(h), LVM_GETCOUNTPERPAGE, 0, 0));
        nPriorityDuring = GetThreadPriority(dlg.m_pThread->m_hThread);
        gate.Open();
        WaitForRunEnd(h);
        after = Rows(h);
        captionAfter = WindowText(h);
        buttonAfter = WindowText(GetDlgItem(h, IDC_EXECUTE));
        nPriorityAfter = GetThreadPriority(dlg.m_pThread->m_hThread);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);

    std::vector<Row> expected;
    for (int i = 0; i < FILES; ++i)
        expected.push_back(i < HELD    ? Done(paths, i)
                           : i == HELD ? Empty(paths, i)  // being worked on: its old result is gone
                                       : Row{std::to_string(i + 1), paths[i], "9", "9", "旧结果"});
    EXPECT_EQ(Describe(during), Describe(expected));
    EXPECT_EQ(captionDuring, "Marrowquill - 正在替换 50/80");
    EXPECT_EQ(buttonDuring, "停止(&S)");
    EXPECT_LT(nTop, FILES - nPerPage) << "the list had somewhere to scroll";
    EXPECT_TRUE(nTop <= HELD && HELD < nTop + nPerPage) << "the row being worked on is in view: top " << nTop;
    EXPECT_EQ(nPriorityDuring, THREAD_PRIORITY_NORMAL) << "the run is not left to idle time";

    expected.clear();
    for (int i = 0; i < FILES; ++i)
        expected.push_back(Done(paths, i));
    EXPECT_EQ(Describe(after), Describe(expected));
    EXPECT_EQ(captionAfter, "Marrowquill");
    EXPECT_EQ(buttonAfter, "执行替换(&E)");
    EXPECT_EQ(nPriorityAfter, THREAD_PRIORITY_IDLE) << "the worker idles again";
}

// The list's drawing is off while a showing changes its cells; what the user sees must still be each
// row as it now is, including rows that never leave the view.
TEST(RunControl, RowsInViewAreDrawnAgainAsTheirResultsChange)
{
    const int FILES = 6, HELD = 3;  // every row in view: nothing is drawn by a scroll
    const struct Case {
        const char* name;
        bool bStop;
    } cases[] = {{"while the run is held", false}, {"after a stop", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::vector<std::string> paths = MakeFiles(dir, FILES, BEFORE);
        CGate gate(paths[HELD]);
        std::vector<std::vector<COLORREF>> drawn;
        int nPerPage = 0;
        bool bVisible = false;

        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            StartRun(h, paths);
            ASSERT_TRUE(gate.WaitReached(h));
            EXPECT_TRUE(Driver::PumpUntil(h, [&] { return RowsShown(h, 0, HELD, "替换成功"); }, 30000));
            if (c.bStop) {
                SendMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
                Driver::PumpUntil(h, [] { return false; }, 300);
                gate.Open();
                WaitForRunEnd(h);
            }
            UpdateWindow(List(h));
            nPerPage = static_cast<int>(SendMessageA(List(h), LVM_GETCOUNTPERPAGE, 0, 0));
            for (int i = 0; i < FILES; ++i)
                drawn.push_back(DrawnResult(List(h), i));
            bVisible = IsWindowVisible(h) != FALSE;
            if (!c.bStop) {
                gate.Open();
                WaitForRunEnd(h);
            }
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        driver.Then(Driver::Click(IDC_REPLACE_ALL));
        RunModal(g_app, dlg);
        EXPECT_EQ(driver.Pending(), 0u);

        ASSERT_GE(nPerPage, FILES);
        ASSERT_EQ(drawn.size(), static_cast<size_t>(FILES));
        EXPECT_TRUE(bVisible) << "the dialog is still shown";
        // Done rows look alike, and unlike the rows still showing an earlier run's results.
        const int nLastDone = c.bStop ? HELD : HELD - 1;
        EXPECT_FALSE(Blank(drawn[0]));
        for (int i = 1; i <= nLastDone; ++i)
            EXPECT_EQ(drawn[i], drawn[0]) << "row " << i + 1 << " is drawn as done";
        for (int i = nLastDone + 1; i < FILES; ++i) {
            if (c.bStop || i == HELD) {
                EXPECT_TRUE(Blank(drawn[i])) << "row " << i + 1 << " is drawn empty";
            } else {
                EXPECT_FALSE(Blank(drawn[i])) << "row " << i + 1;
                EXPECT_NE(drawn[i], drawn[0]) << "row " << i + 1 << " is drawn with its earlier result";
            }
        }
    }
}

// Rows that finished while the window was busy are shown a slice at a time, the window answering in
// between, and all of them before the run is over.
TEST(RunControl, ManyRowsAtOnceAreShownInSlicesAndAllBeforeTheRunEnds)
{
    const int FILES = 300;  // with slices of no time, a slice is 64 rows
    CTempDir dir;
    const std::vector<std::string> paths = MakeFiles(dir, FILES, BEFORE);
    bool bWorkerDone = false;
    std::vector<int> rowsShown;  // at each look while the run went on
    std::vector<Row> after;
    std::string captionAfter;

    CMainDlg dlg;
    dlg.m_run.m_nShowSliceMilliseconds = 0;
    Driver driver;
    driver.Then([&](HWND h) {
        StartRun(h, paths);
        ASSERT_TRUE(Driver::PumpUntil(h, [&] { return driver.Pending() == 0; }, 30000)) << "the question";
        // The window is busy until the worker is done with every file.
        MSG msg;
        const DWORD dwStart = GetTickCount();
        while (!(bWorkerDone = PeekMessageA(&msg, h, CMQThread::WM_MQ_RUNEND, CMQThread::WM_MQ_RUNEND, PM_NOREMOVE)) &&
               GetTickCount() - dwStart < 60000)
            Sleep(10);
        Driver::PumpUntil(h, [&] {
            if (!RunGoing(h))
                return true;
            int n = 0;
            while (n < FILES && CellText(List(h), n, 4) == "替换成功")
                ++n;
            rowsShown.push_back(n);
            return false;
        }, 30000);
        after = Rows(h);
        captionAfter = WindowText(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);

    ASSERT_TRUE(bWorkerDone);
    const auto nPartial = std::count_if(rowsShown.begin(), rowsShown.end(), [](int n) { return n > 0 && n < FILES; });
    EXPECT_GE(nPartial, 2) << "the window answered between slices";
    std::vector<Row> expected;
    for (int i = 0; i < FILES; ++i)
        expected.push_back(Done(paths, i));
    EXPECT_EQ(Describe(after), Describe(expected));
    EXPECT_EQ(captionAfter, "Marrowquill");
}

// Drawing the rows must not show a dialog the program has hidden.
TEST(RunControl, AHiddenDialogStaysHiddenWhileItsRowsChange)
{
    const int FILES = 6, HELD = 3;
    CTempDir dir;
    const std::vector<std::string> paths = MakeFiles(dir, FILES, BEFORE);
    CGate gate(paths[HELD]);
    bool bShown = true, bHiddenAfterRun = false;
    std::vector<Row> after;

    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        StartRun(h, paths);
        ASSERT_TRUE(gate.WaitReached(h));
        ShowWindow(h, SW_HIDE);
        EXPECT_TRUE(Driver::PumpUntil(h, [&] { return RowsShown(h, 0, HELD, "替换成功"); }, 30000));
        bShown = IsWindowVisible(h) != FALSE;
        gate.Open();
        WaitForRunEnd(h);
        bHiddenAfterRun = !IsWindowVisible(h);
        after = Rows(h);
        ShowWindow(h, SW_SHOW);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);

    EXPECT_FALSE(bShown) << "showing the rows made the hidden dialog visible";
    EXPECT_TRUE(bHiddenAfterRun);
    std::vector<Row> expected;
    for (int i = 0; i < FILES; ++i)
        expected.push_back(Done(paths, i));
    EXPECT_EQ(Describe(after), Describe(expected));
}

TEST(RunControl, EscAndTheCloseBoxInAQuestionAnswerItNotTheRun)
{
    const struct Case {
        const char* name;
        Driver::Action answer;
    } cases[] = {
        {"Esc", Driver::Key(VK_ESCAPE)},
        {"the close box", Driver::CloseBox()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string a = dir / "a.txt", b = dir / "b.txt";
        WriteBytes(a, "foo");
        WriteBytes(b, "foo");
        std::vector<Row> rows;
        std::string caption;
        bool bOpen = false;

        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            AddRow(h, {"1", a, "", "", ""});
            AddRow(h, {"2", b, "", "", ""});
            Type(h, IDC_FIND, L"foo");
            Type(h, IDC_REPLACE, L"bar");
            RunToEnd(h);
            rows = Rows(h);
            caption = WindowText(h);
            bOpen = IsWindowVisible(h) != FALSE;
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        driver.Then(c.answer);                        // a.txt: 取消, this occurrence only
        driver.Then(Driver::Click(IDC_REPLACE_ONE));  // b.txt: the run went on to ask
        RunModal(g_app, dlg);
        EXPECT_EQ(driver.Pending(), 0u);
        EXPECT_EQ(driver.Seen().size(), 3u);
        EXPECT_EQ(Describe(rows), Describe({{"1", a, "1", "0", "没有替换"}, {"2", b, "1", "1", "替换成功"}}));
        EXPECT_TRUE(bOpen);
        EXPECT_EQ(caption, "Marrowquill");
        EXPECT_EQ(ReadBytes(a), "foo");
        EXPECT_EQ(ReadBytes(b), "bar");
    }
}

TEST(RunControl, NothingChangesTheRunsInputUntilItEnds)
{
    // The disk fails in the file after the held one, for the run that ends by a file error.
    class CFailAfter : public CGate {
    public:
        CFailAfter(std::string held, std::string bad) : CGate(std::move(held)), m_bad(std::move(bad)) {}
        DWORD OnRead(const CFile& file, uint64_t nPosition, UINT& nCount) override
        {
            if (m_bad == CString(file.GetFilePath()).GetString())
                return ERROR_CRC;
            return CGate::OnRead(file, nPosition, nCount);
        }

    private:
        std::string m_bad;
    };

    const int FILES = 6, HELD = 2;
    enum End { FINISHED, STOPPED, FILE_ERROR };
    const struct Case {
        const char* name;
        End end;
    } cases[] = {{"run finished", FINISHED}, {"run stopped", STOPPED}, {"run ended by a file error", FILE_ERROR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::vector<std::string> paths = MakeFiles(dir, FILES, BEFORE);
        CFailAfter gate(paths[HELD], c.end == FILE_ERROR ? paths[HELD + 1] : std::string());
        bool bMenuDuring = true, bMenuAfter = false, bOpenAfterEnter = false;
        std::wstring findDuring, replaceDuring, findAfter, replaceAfter, masksDuring, masksAfter;
        bool bBinaryDuring = true, bBinaryAfter = false;
        size_t nRowsDuring = 0;

        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            StartRun(h, paths);
            ASSERT_TRUE(gate.WaitReached(h));
            bMenuDuring = RightClickShowsMenu(h);
            nRowsDuring = Rows(h).size();
            Type(h, IDC_FIND, L"别的");
            Type(h, IDC_REPLACE, L"文字");
            Type(h, IDC_INCLUDE, L"*.md");
            Type(h, IDC_EXCLUDE, L".git");
            findDuring = BoxText(h, IDC_FIND);
            replaceDuring = BoxText(h, IDC_REPLACE);
            masksDuring = BoxText(h, IDC_INCLUDE) + L"|" + BoxText(h, IDC_EXCLUDE);
            // Disabled: neither the mouse nor the keyboard can reach it.
            bBinaryDuring = IsWindowEnabled(GetDlgItem(h, IDC_BINARY)) != FALSE;
            // Enter, which takes the texts and closes the dialog between runs, does nothing now.
            Driver::Key(VK_RETURN)(h);
            Driver::PumpUntil(h, [] { return false; }, 300);
            bOpenAfterEnter = IsWindowVisible(h) != FALSE;
            if (c.end == STOPPED)
                SendMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
            gate.Open();
            WaitForRunEnd(h);
            bMenuAfter = RightClickShowsMenu(h);
            Type(h, IDC_FIND, L"别的");
            Type(h, IDC_REPLACE, L"文字");
            findAfter = BoxText(h, IDC_FIND);
            replaceAfter = BoxText(h, IDC_REPLACE);
            Type(h, IDC_INCLUDE, L"*.md");
            masksAfter = BoxText(h, IDC_INCLUDE);
            Type(h, IDC_INCLUDE, L"*.*");
            SendDlgItemMessageA(h, IDC_BINARY, BM_CLICK, 0, 0);
            bBinaryAfter = IsDlgButtonChecked(h, IDC_BINARY) == BST_CHECKED;
            SendDlgItemMessageA(h, IDC_BINARY, BM_CLICK, 0, 0);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        driver.Then(Driver::Click(IDC_REPLACE_ALL));
        if (c.end == FILE_ERROR)
            driver.Then(Driver::Click(IDOK));  // the report of the file error
        RunModal(g_app, dlg);
        EXPECT_EQ(driver.Pending(), 0u);

        EXPECT_FALSE(bMenuDuring) << "no right-click menu during the run";
        EXPECT_EQ(nRowsDuring, static_cast<size_t>(FILES));
        EXPECT_EQ(findDuring, L"旧名字") << "the find box is read-only during the run";
        EXPECT_EQ(replaceDuring, L"新的名字") << "the replace box is read-only during the run";
        EXPECT_TRUE(bOpenAfterEnter) << "Enter does not close the window during the run";
        EXPECT_TRUE(bMenuAfter) << "the menu is back";
        EXPECT_EQ(findAfter, L"别的") << "the find box takes typing again";
        EXPECT_EQ(replaceAfter, L"文字") << "the replace box takes typing again";
        EXPECT_EQ(masksDuring, L"*.*|") << "the name boxes are read-only during the run";
        EXPECT_FALSE(bBinaryDuring) << "the binary box cannot be changed during the run";
        EXPECT_EQ(masksAfter, L"*.md") << "the name boxes take typing again";
        EXPECT_TRUE(bBinaryAfter) << "the binary box can be checked again";
        if (c.end == FILE_ERROR) {
            ASSERT_EQ(driver.Seen().size(), 3u);
            EXPECT_EQ(driver.Seen()[2].caption, CWinApp::GetAppTitle().GetString());
        }
    }
}

namespace {
// The taskbar button's progress as the program sets it, kept by a stand-in for the system's object.
class CTaskbarStandIn : public ITaskbarList3 {
public:
    struct CSetting {
        bool bValue;  // a value set; otherwise a state
        ULONGLONG nDone, nTotal;
        TBPFLAG state;
    };
    std::vector<CSetting> m_settings;
    LONG m_nRefs = 0;
    HRESULT m_hrInit = S_OK;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_ITaskbarList || riid == IID_ITaskbarList2 || riid == IID_ITaskbarList3) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_nRefs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_nRefs); }
    HRESULT STDMETHODCALLTYPE HrInit() override { return m_hrInit; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG nDone, ULONGLONG nTotal) override
    {
        m_settings.push_back({true, nDone, nTotal, TBPF_NOPROGRESS});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG state) override
    {
        m_settings.push_back({false, 0, 0, state});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }
};

CTaskbarStandIn* g_pTaskbar = nullptr;  // null: the system has no taskbar object to give
int g_nTaskbarAsked = 0;

HRESULT WINAPI StandInCoCreateInstance(REFCLSID rclsid, LPUNKNOWN, DWORD, REFIID riid, LPVOID* ppv)
{
    *ppv = nullptr;
    if (rclsid != CLSID_TaskbarList)
        return REGDB_E_CLASSNOTREG;
    ++g_nTaskbarAsked;
    if (!g_pTaskbar)
        return REGDB_E_CLASSNOTREG;
    return g_pTaskbar->QueryInterface(riid, ppv);
}
}

// The taskbar button follows the caption's progress where the system offers the object, and a run goes
// on as well where it does not, or where the object cannot be set up.
TEST(RunControl, TheTaskbarButtonShowsTheProgressWhereTheSystemOffersIt)
{
    const int FILES = 80, HELD = 50;
    enum Offer { OFFERED, NOT_OFFERED, REFUSES_INIT };
    const struct Case {
        const char* name;
        Offer offer;
    } cases[] = {{"offered", OFFERED}, {"no such object", NOT_OFFERED}, {"the object cannot be set up", REFUSES_INIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::vector<std::string> paths = MakeFiles(dir, FILES, BEFORE);
        CGate gate(paths[HELD]);
        CTaskbarStandIn taskbar;
        if (c.offer == REFUSES_INIT)
            taskbar.m_hrInit = E_FAIL;
        g_pTaskbar = c.offer == NOT_OFFERED ? nullptr : &taskbar;
        g_nTaskbarAsked = 0;
        CImportHook hook("ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(StandInCoCreateInstance));
        int nAskedBeforeRun = -1;
        size_t nSettingsBeforeRun = 0;
        std::vector<CTaskbarStandIn::CSetting> during;
        std::string captionDuring;
        std::vector<Row> after;

        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            AddRows(h, paths);
            Type(h, IDC_FIND, L"旧名字");
            Type(h, IDC_REPLACE, L"新的名字");
            // The window is up and waits for the user: the object is made now, not when the run starts.
            Driver::PumpUntil(h, [] { return g_nTaskbarAsked > 0; }, 5000);
            nAskedBeforeRun = g_nTaskbarAsked;
            nSettingsBeforeRun = taskbar.m_settings.size();
            SendMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
            ASSERT_TRUE(gate.WaitReached(h));
            EXPECT_TRUE(Driver::PumpUntil(h, [&] { return RowsShown(h, 0, HELD, "替换成功"); }, 30000));
            during = taskbar.m_settings;
            captionDuring = WindowText(h);
            gate.Open();
            WaitForRunEnd(h);
            after = Rows(h);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        driver.Then(Driver::Click(IDC_REPLACE_ALL));
        RunModal(g_app, dlg);
        g_pTaskbar = nullptr;
        EXPECT_EQ(driver.Pending(), 0u);

        EXPECT_EQ(nAskedBeforeRun, 1) << "the taskbar object is asked for once the window is up";
        EXPECT_EQ(g_nTaskbarAsked, 1) << "and only once";
        EXPECT_EQ(nSettingsBeforeRun, 0u);
        EXPECT_EQ(captionDuring, "Marrowquill - 正在替换 50/80");
        std::vector<Row> expected;
        for (int i = 0; i < FILES; ++i)
            expected.push_back(Done(paths, i));
        EXPECT_EQ(Describe(after), Describe(expected)) << "the run is done whatever the taskbar offers";
        EXPECT_EQ(taskbar.m_nRefs, 0) << "every reference to the object is given back";
        if (c.offer != OFFERED) {
            EXPECT_TRUE(taskbar.m_settings.empty());
            continue;
        }
        ASSERT_FALSE(during.empty());
        EXPECT_TRUE(during.back().bValue);
        EXPECT_EQ(during.back().nDone, static_cast<ULONGLONG>(HELD)) << "the same progress as the caption";
        EXPECT_EQ(during.back().nTotal, static_cast<ULONGLONG>(FILES));
        ASSERT_FALSE(taskbar.m_settings.empty());
        EXPECT_FALSE(taskbar.m_settings.back().bValue);
        EXPECT_EQ(taskbar.m_settings.back().state, TBPF_NOPROGRESS) << "the button shows no progress after the run";
    }
}

TEST(RunControl, ASearchShowsAndStopsLikeARunAndListsWhatItFound)
{
    const int FILES = 6, HELD = 2;
    const struct Case {
        const char* name;
        Driver::Action stop;
    } cases[] = {
        {"the button", [](HWND h) { SendMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0); }},
        {"Esc", Driver::Key(VK_ESCAPE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::vector<std::string> paths = MakeFiles(dir, FILES, BEFORE);
        CGate gate(paths[HELD]);
        std::vector<Row> stopped;
        std::string caption, button;
        bool bFindOnlyEnabled = true;
        HWND hResults = nullptr;
        int nListed = 0;

        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            AddRows(h, paths);
            Type(h, IDC_FIND, L"旧名字");
            Type(h, IDC_REPLACE, L"新的名字");
            SendMessageA(GetDlgItem(h, IDC_FINDONLY), BM_CLICK, 0, 0);
            ASSERT_TRUE(gate.WaitReached(h));
            Driver::PumpUntil(h, [&] { return CellText(List(h), HELD - 1, 4) == "仅查找"; }, 5000);
            caption = WindowText(h);
            button = WindowText(GetDlgItem(h, IDC_EXECUTE));
            bFindOnlyEnabled = IsWindowEnabled(GetDlgItem(h, IDC_FINDONLY)) != FALSE;
            c.stop(h);
            Driver::PumpUntil(h, [] { return false; }, 300);
            gate.Open();
            WaitForRunEnd(h);
            stopped = Rows(h);
            hResults = FindWindowW(nullptr, L"查找结果");
            if (hResults) {
                EXPECT_TRUE(GetWindow(hResults, GW_OWNER) == h);
                nListed = ListView_GetItemCount(GetDlgItem(hResults, IDC_RESULTS));
            }
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
        EXPECT_EQ(driver.Pending(), 0u);
        EXPECT_EQ(driver.Seen().size(), 1u) << "nothing is asked";

        EXPECT_EQ(caption, "Marrowquill - 正在查找 " + std::to_string(HELD) + "/" + std::to_string(FILES));
        EXPECT_EQ(button, "停止(&S)");
        EXPECT_FALSE(bFindOnlyEnabled);
        std::vector<Row> expected;
        for (int i = 0; i < FILES; ++i)
            expected.push_back(i <= HELD ? Row{std::to_string(i + 1), paths[i], "2", "", "仅查找"} : Empty(paths, i));
        EXPECT_EQ(Describe(stopped), Describe(expected)) << "the held file finished, none after it begun";
        for (const std::string& path : paths)
            EXPECT_EQ(ReadBytes(path), BEFORE) << path;
        EXPECT_EQ(ListDir(dir.Path()).size(), static_cast<size_t>(FILES));
        EXPECT_NE(hResults, nullptr) << "the occurrences found before the stop are listed";
        EXPECT_EQ(nListed, 2 * (HELD + 1));
    }
}
