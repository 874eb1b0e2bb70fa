// The job list filled from the shell and worked from the keyboard, in the real main dialog: keys typed
// through the system's input, files and folders dropped as a real HDROP, and Marrowquill.exe started
// with paths on its command line.
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "ProgramProcess.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

CWinApp g_app;

// Steps taken in order from a thread timer, which the dialog's and the menu's modal loops both run:
// each waits until its condition holds, then acts once. A step not reached in time fails the test
// and ends the dialog.
class CSteps {
public:
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    explicit CSteps(HWND& hDlg) : m_hDlg(hDlg)
    {
        s_pThis = this;
        m_timer = SetTimer(nullptr, 0, 20, OnTimer);
    }
    ~CSteps()
    {
        KillTimer(nullptr, m_timer);
        s_pThis = nullptr;
    }
    void Then(const std::string& what, std::function<bool()> ready, std::function<void()> act)
    {
        m_steps.push_back({what, std::move(ready), std::move(act)});
    }
    size_t Done() const { return m_next; }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD)
    {
        if (s_pThis)
            s_pThis->Poll();
    }
    void Poll()
    {
        if (m_bBusy || m_next >= m_steps.size())
            return;
        m_bBusy = true;
        Step& step = m_steps[m_next];
        if (step.ready()) {
            ++m_next;
            m_nWaits = 0;
            step.act();
        } else if (++m_nWaits > 1500) {  // 30 s
            ADD_FAILURE() << "never came: " << step.what;
            m_next = m_steps.size();
            EndMenu();
            if (m_hDlg)
                PostMessageA(m_hDlg, WM_COMMAND, IDCANCEL, 0);
        }
        m_bBusy = false;
    }

    static CSteps* s_pThis;
    HWND& m_hDlg;
    UINT_PTR m_timer = 0;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_nWaits = 0;
    bool m_bBusy = false;
};
CSteps* CSteps::s_pThis = nullptr;

// Keys as the keyboard gives them, through the system's input: the key state (Shift, Ctrl) is the
// system's own. Each name is pressed in order and released in reverse order.
void Chord(const std::vector<WORD>& keys)
{
    std::vector<INPUT> inputs;
    for (WORD vk : keys) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
        inputs.push_back(in);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *it;
        in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(*it, MAPVK_VK_TO_VSC));
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The dialog in front with the keyboard focus on its job list, row nFocus focused and the rows in
// selected selected.
void FocusList(HWND hDlg, int nFocus, const std::vector<int>& selected)
{
    SetForegroundWindow(hDlg);
    HWND hList = List(hDlg);
    SetFocus(hList);
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    for (int i : selected) {
        item.stateMask = item.state = LVIS_SELECTED;
        SendMessageA(hList, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
    }
    item.stateMask = item.state = LVIS_FOCUSED;
    SendMessageA(hList, LVM_SETITEMSTATE, nFocus, reinterpret_cast<LPARAM>(&item));
}

RECT RowRect(HWND hDlg, int nItem)
{
    RECT rc = {};
    rc.left = LVIR_BOUNDS;
    SendMessageA(List(hDlg), LVM_GETITEMRECT, nItem, reinterpret_cast<LPARAM>(&rc));
    MapWindowPoints(List(hDlg), nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

std::vector<Row> SixRows()
{
    std::vector<Row> rows;
    for (int i = 1; i <= 6; ++i)
        rows.push_back({std::to_string(i), "C:\\jobs\\file" + std::to_string(i) + ".txt", "", "", ""});
    return rows;
}

}  // namespace

TEST(Keyboard, ShiftF10AndTheMenuKeyOpenTheMenuAtTheFocusedRowNotAtTheMouse)
{
    const struct {
        const char* name;
        std::vector<WORD> keys;  // typed; with none, the dialog is sent the list's WM_CONTEXTMENU with lParam
        LPARAM lParam;
    } cases[] = {
        {"Shift+F10", {VK_SHIFT, VK_F10}, 0},
        {"the menu key", {VK_APPS}, 0},
        // What a 64-bit system sends for those keys: the halves -1 and -1, zero-extended, which is not -1.
        {"the position (-1, -1) as a 64-bit system sends it", {},
         static_cast<LPARAM>(static_cast<DWORD>(MAKELPARAM(-1, -1)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMainDlg dlg;
        HWND hDlg = nullptr;
        CDialogDriver driver;
        CSteps steps(hDlg);
        RECT rcRow = {}, rcMenu = {};
        POINT ptMouse = {};
        driver.Then([&](HWND h) {
            hDlg = h;
            for (const Row& row : SixRows())
                AddRow(h, row);
            // The mouse far from the row: the menu must not go there.
            RECT rcDlg;
            GetWindowRect(h, &rcDlg);
            ptMouse = {rcDlg.right - 20, rcDlg.top + 40};
            SetCursorPos(ptMouse.x, ptMouse.y);
            FocusList(h, 4, {4});
            rcRow = RowRect(h, 4);
            if (c.keys.empty())
                PostMessageA(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(List(h)), c.lParam);
            else
                Chord(c.keys);
        });
        steps.Then("the menu", [] { return OpenMenuWindow() != nullptr; }, [&] {
            GetWindowRect(OpenMenuWindow(), &rcMenu);
            EndMenu();
        });
        steps.Then("the menu closed", [] { return OpenMenuWindow() == nullptr; },
                   [&] { PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0); });
        RunModal(g_app, dlg);
        ASSERT_EQ(steps.Done(), 2u);
        // The menu's top-left corner is at the focused row: on its left part, just below its top.
        EXPECT_GE(rcMenu.top, rcRow.top) << "menu top " << rcMenu.top << ", row " << rcRow.top << "-" << rcRow.bottom;
        EXPECT_LE(rcMenu.top, rcRow.bottom + 2) << "menu top " << rcMenu.top << ", row " << rcRow.top << "-" << rcRow.bottom;
        EXPECT_GE(rcMenu.left, rcRow.left);
        EXPECT_LT(rcMenu.left, rcRow.left + 200);
        EXPECT_FALSE(rcMenu.left <= ptMouse.x && ptMouse.x < rcMenu.right && rcMenu.top <= ptMouse.y &&
                     ptMouse.y < rcMenu.bottom)
            << "the menu is not at the mouse";
    }
}

TEST(Keyboard, DeleteRemovesTheSelectedRowsAndRenumbersAsTheMenusDeleteDoes)
{
    CMainDlg dlg;
    HWND hDlg = nullptr;
    CDialogDriver driver;
    CSteps steps(hDlg);
    std::vector<Row> after;
    driver.Then([&](HWND h) {
        hDlg = h;
        for (const Row& row : SixRows())
            AddRow(h, row);
        FocusList(h, 3, {1, 3, 4});
        Chord({VK_DELETE});
    });
    steps.Then("three rows left", [&] { return ListView_GetItemCount(List(hDlg)) == 3; }, [&] {
        after = Rows(hDlg);
        PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    const std::vector<Row> expected = {
        {"1", "C:\\jobs\\file1.txt", "", "", ""},
        {"2", "C:\\jobs\\file3.txt", "", "", ""},
        {"3", "C:\\jobs\\file6.txt", "", "", ""},
    };
    EXPECT_EQ(Describe(after), Describe(expected));
}

TEST(Keyboard, CtrlASelectsEveryRow)
{
    CMainDlg dlg;
    HWND hDlg = nullptr;
    CDialogDriver driver;
    CSteps steps(hDlg);
    driver.Then([&](HWND h) {
        hDlg = h;
        for (const Row& row : SixRows())
            AddRow(h, row);
        FocusList(h, 2, {2});
        Chord({VK_CONTROL, 'A'});
    });
    std::vector<int> selected;
    steps.Then("every row selected", [&] { return Selected(hDlg).size() == 6; }, [&] {
        selected = Selected(hDlg);
        PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

namespace {

std::wstring Wide(const std::string& s)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> w(n > 0 ? n : 1);
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
    return w.data();
}

// A drop as the shell hands it over: a DROPFILES block in moveable global memory, the wide paths after
// it, each ended by a zero and the list by another. The receiver frees it with DragFinish.
HDROP MakeDrop(const std::vector<std::wstring>& paths)
{
    std::wstring list;
    for (const std::wstring& p : paths)
        list += p + L'\0';
    list += L'\0';
    HGLOBAL h = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* pDrop = static_cast<DROPFILES*>(GlobalLock(h));
    pDrop->pFiles = sizeof(DROPFILES);
    pDrop->pt = {40, 200};
    pDrop->fWide = TRUE;
    memcpy(reinterpret_cast<BYTE*>(pDrop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(h);
    return static_cast<HDROP>(h);
}

// The files "添加目录..." would list for a folder, in its order.
std::vector<std::string> FolderWalk(const std::string& folder)
{
    CMainDlg walker;
    CStringListW list(10);
    walker.EnumFiles(CStringW(Wide(folder).c_str()), &list, TRUE);
    std::vector<std::string> files;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CStringW& strFile = list.GetNext(pos);
        char sz[MAX_PATH * 2] = {};
        WideCharToMultiByte(CP_ACP, 0, strFile, -1, sz, sizeof sz, nullptr, nullptr);
        files.push_back(sz);
    }
    return files;
}

// Column 1 of every row as the list holds it, wide.
std::vector<std::wstring> WideFiles(HWND hDlg)
{
    std::vector<std::wstring> files;
    HWND hList = List(hDlg);
    const int n = static_cast<int>(SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        wchar_t buf[1024] = {};
        LVITEMW item = {};
        item.iSubItem = 1;
        item.pszText = buf;
        item.cchTextMax = 1024;
        SendMessageW(hList, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        files.emplace_back(buf);
    }
    return files;
}

std::vector<std::string> FileColumn(const std::vector<Row>& rows)
{
    std::vector<std::string> files;
    for (const Row& row : rows)
        files.push_back(row[1]);
    return files;
}

std::vector<std::string> Numbers(const std::vector<Row>& rows)
{
    std::vector<std::string> numbers;
    for (const Row& row : rows)
        numbers.push_back(row[0]);
    return numbers;
}

// Two files and a folder with files on two levels, names with spaces and Chinese.
struct Tree {
    CTempDir dir;
    std::string fileA, fileB, folder;
    std::wstring fileK;  // a name code page 936 cannot spell
    Tree()
    {
        fileK = Wide(dir.Path()) + L"\\\uD55C\uAE00 \uD30C\uC77C.txt";
        HANDLE h = CreateFileW(fileK.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        fileA = dir / "说明 A.txt";
        fileB = dir / "b.txt";
        folder = dir / "目录 one";
        WriteBytes(fileA, "a");
        WriteBytes(fileB, "b");
        MakeDir(folder);
        MakeDir(folder + "\\sub");
        WriteBytes(folder + "\\x.txt", "x");
        WriteBytes(folder + "\\sub\\y.txt", "y");
    }
};

}  // namespace

TEST(Drop, FilesAndAFolderBecomeRowsInTheOrderDroppedEachNamedAsItself)
{
    Tree tree;
    CMainDlg dlg;
    CDialogDriver driver;
    std::vector<Row> rows;
    std::vector<std::wstring> files;
    driver.Then([&](HWND h) {
        AddRow(h, {"1", "C:\\earlier.txt", "", "", ""});
        const std::vector<std::wstring> dropped = {Wide(tree.fileB), Wide(tree.folder), Wide(tree.fileA), tree.fileK};
        SendMessageA(h, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(dropped)), 0);
        rows = Rows(h);
        files = WideFiles(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);

    std::vector<std::wstring> expected = {L"C:\\earlier.txt", Wide(tree.fileB)};
    const std::vector<std::string> walked = FolderWalk(tree.folder);
    ASSERT_EQ(walked.size(), 2u);
    for (const std::string& f : walked)
        expected.push_back(Wide(f));
    expected.push_back(Wide(tree.fileA));
    expected.push_back(tree.fileK);
    EXPECT_TRUE(files == expected) << files.size() << " rows";
    EXPECT_EQ(Numbers(rows), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

TEST(Drop, TheDialogTakesDropsAndADropDuringARunIsRefused)
{
    Tree tree;
    WriteBytes(tree.fileB, "foo");
    CMainDlg dlg;
    CDialogDriver driver;
    std::vector<Row> rows;
    LONG_PTR exStyle = 0;
    driver.Then([&](HWND h) {
        exStyle = GetWindowLongPtrA(h, GWL_EXSTYLE);
        AddRow(h, {"1", tree.fileB, "", "", ""});
        SetWindowTextA(GetDlgItem(h, IDC_FIND), "foo");
        SetWindowTextA(GetDlgItem(h, IDC_REPLACE), "bar");
        PostMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
    });
    // The question for the occurrence: the run is going. A drop now changes nothing.
    driver.Then([&](HWND hConfirm) {
        HWND hMain = GetWindow(hConfirm, GW_OWNER);
        SendMessageA(hMain, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({Wide(tree.fileA)})), 0);
        rows = Rows(hMain);
        PostMessageA(GetDlgItem(hConfirm, IDC_CANCEL_ALL), BM_CLICK, 0, 0);
    });
    driver.Then([&](HWND h) { PostMessageA(h, WM_COMMAND, IDCANCEL, 0); });  // the main dialog again
    RunModal(g_app, dlg);
    EXPECT_TRUE(exStyle & WS_EX_ACCEPTFILES) << "the shell offers drops to the dialog";
    EXPECT_EQ(FileColumn(rows), (std::vector<std::string>{tree.fileB}));
}


TEST(CommandLine, FilesAFolderAndAMissingPathBecomeRowsAndTheRunReportsTheMissingOne)
{
    Tree tree;
    const std::string missing = tree.dir / "不在 这里.txt";
    // Quoted paths with spaces, one path relative to the program's current folder, and a missing one.
    const std::wstring args = L"\"" + Wide(tree.fileA) + L"\" \"" + Wide(tree.folder) + L"\" b.txt \"" + Wide(missing) +
                              L"\" \"" + tree.fileK + L"\"";
    CProgramProcess program(args, tree.dir.Path());
    ASSERT_NE(program.Window(), nullptr) << "no window captioned Marrowquill";

    std::vector<std::wstring> expected = {Wide(tree.fileA)};
    for (const std::string& f : FolderWalk(tree.folder))
        expected.push_back(Wide(f));
    expected.push_back(Wide(tree.fileB));
    expected.push_back(Wide(missing));
    expected.push_back(tree.fileK);
    std::vector<std::vector<std::wstring>> rows = program.Rows();
    std::vector<std::wstring> files, numbers;
    for (const auto& row : rows) {
        numbers.push_back(row[0]);
        files.push_back(row[1]);
    }
    EXPECT_TRUE(files == expected) << files.size() << " rows";
    EXPECT_TRUE(numbers == (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5", L"6"}));

    // A run over them: nothing to find in the files, and the missing path cannot be opened.
    HWND hMain = program.Window();
    SendMessageW(GetDlgItem(hMain, IDC_FIND), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"zzz"));
    SendMessageW(GetDlgItem(hMain, IDC_REPLACE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"yyy"));
    PostMessageW(GetDlgItem(hMain, IDC_EXECUTE), BM_CLICK, 0, 0);
    for (int i = 0; i < 600 && (rows = program.Rows()).size() == 6 && rows[5][4].empty(); ++i)
        Sleep(50);
    // Read again: rows are read one by one, and the showing that filled the last may have come after the
    // first was read.
    rows = program.Rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_TRUE(rows[4][4] == L"不能打开文件") << Narrow(rows[4][4]);
    EXPECT_TRUE(rows[0][4] == L"没有替换") << Narrow(rows[0][4]);
    EXPECT_TRUE(rows[5][4] == L"没有替换") << "the file the code page cannot name is opened as itself";
}

TEST(CommandLine, NoPathsNoRows)
{
    CTempDir dir;
    CProgramProcess program(L"", dir.Path());
    ASSERT_NE(program.Window(), nullptr);
    EXPECT_TRUE(program.Rows().empty());
}
