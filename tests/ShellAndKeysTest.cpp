// The job list filled from the shell and worked from the keyboard, in the real main dialog: keys typed
// through the system's input, files and folders dropped as a real HDROP, and Marrowquill.exe started
// with paths on its command line.
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <commctrl.h>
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

BOOL CALLBACK CollectMenuWindow(HWND h, LPARAM lParam)
{
    char cls[16] = {};
    GetClassNameA(h, cls, sizeof cls);
    if (strcmp(cls, "#32768") == 0 && IsWindowVisible(h)) {
        *reinterpret_cast<HWND*>(lParam) = h;
        return FALSE;
    }
    return TRUE;
}

HWND OpenMenuWindow()
{
    HWND h = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), CollectMenuWindow, reinterpret_cast<LPARAM>(&h));
    return h;
}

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

std::vector<int> Selected(HWND hDlg)
{
    std::vector<int> rows;
    HWND hList = List(hDlg);
    for (int i = -1; (i = static_cast<int>(SendMessageA(hList, LVM_GETNEXTITEM, i, LVNI_SELECTED))) != -1;)
        rows.push_back(i);
    return rows;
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
        std::vector<WORD> keys;
    } cases[] = {
        {"Shift+F10", {VK_SHIFT, VK_F10}},
        {"the menu key", {VK_APPS}},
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
