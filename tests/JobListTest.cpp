// The job list's right-click menu in the real main dialog: the mouse clicks the list, the owner-drawn
// menu is read and answered with keys, the real file-open dialog and folder picker are filled in and
// confirmed through their own controls, and the rows are read back.
#include "WinApp.h"
#include "WinThread.h"
#include "app/Settings.h"
#include "mainwnd/MainDlg.h"
#include "menuxp/MenuXP.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "ShellDialogs.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

// The one application object, handed to RunModal by each test for its own dialog.
CWinApp g_app;

// Adds rows to the selection: state and mask both hold the selected bit alone, so focus and rows
// already selected stay as they are. Indices count from 0, so {0, 2} picks the rows numbered 1 and
// 3. An empty vector sends nothing.
void Select(HWND hDlg, const std::vector<int>& rows)
{
    HWND hList = List(hDlg);
    for (int i : rows) {
        LVITEMA item = {};
        item.state = item.stateMask = LVIS_SELECTED;
        SendMessageA(hList, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
    }
}

// While it lives, the worker thread cannot be started.
class CNoThreads {
public:
    // The fault is a static of CWinThread, so it holds for whatever thread is created while this
    // object lives. Declare the object before the dialog: the dialog then finds it in force, and
    // it is lifted after the dialog is gone, so later tests get their worker again.
    CNoThreads() { CWinThread::s_dwCreateFault = ERROR_NOT_ENOUGH_MEMORY; }
    ~CNoThreads() { CWinThread::s_dwCreateFault = 0; }
};

// Takes the popup's own window, not the dialog that opened it. The menu window answers MN_GETHMENU
// with the handle of the menu it shows, which the other helpers need for counts, states and
// rectangles.
HMENU MenuOf(HWND hMenuWnd)
{
    return reinterpret_cast<HMENU>(SendMessageA(hMenuWnd, MN_GETHMENU, 0, 0));
}

// Keys reach the menu's own loop through this thread's queue.
void PressKeys(HWND hTo, const std::vector<UINT>& keys)
{
    for (UINT vk : keys) {
        // The scan code belongs in bits 16 to 23 of the key message's lParam, and the low word is
        // the repeat count, here 1. The key-up also sets bits 30 and 31, for a key that was down
        // and is being released. The messages are posted, so this returns before the menu has
        // handled them.
        const LPARAM lScan = static_cast<LPARAM>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC)) << 16;
        PostMessageA(hTo, WM_KEYDOWN, vk, lScan | 1);
        PostMessageA(hTo, WM_KEYUP, vk, lScan | 0xC0000001);
    }
}

// The entry the menu shows highlighted, or -1.
int HighlightedEntry(HWND hMenuWnd)
{
    // Positions count the separators too, so the entry below the first separator is 4, not 3. If
    // the count fails it is -1, the loop does not run, and the answer is the same as for a menu
    // without a highlight.
    HMENU hMenu = MenuOf(hMenuWnd);
    const int n = GetMenuItemCount(hMenu);
    for (int i = 0; i < n; ++i)
        if (GetMenuState(hMenu, i, MF_BYPOSITION) & MF_HILITE)
            return i;
    return -1;
}

// True once every entry of the menu window shows some ink: the menu's own loop has painted it.
bool MenuPainted(HWND hMenuWnd)
{
    HMENU hMenu = MenuOf(hMenuWnd);
    const int n = GetMenuItemCount(hMenu);
    HDC hdc = GetDC(hMenuWnd);
    // A menu that is empty or cannot be counted is not taken for painted. After that, the first
    // entry without enough ink ends the loop.
    bool bPainted = n > 0;
    for (int i = 0; i < n && bPainted; ++i) {
        RECT rc;
        // With no window given, a popup item's rectangle comes back in screen coordinates. It is
        // mapped into the menu window as two points, its two corners, because GetPixel below works
        // in that window's client area.
        GetMenuItemRect(nullptr, hMenu, i, &rc);
        MapWindowPoints(nullptr, hMenuWnd, reinterpret_cast<POINT*>(&rc), 2);
        // The entry's corner pixel stands for its background, and whatever differs from it is ink.
        // An entry not yet drawn is one flat colour and counts 0; more than 5 differing pixels are
        // needed. A highlighted entry passes as well, since its corner already has the highlight's
        // colour.
        const COLORREF crBack = GetPixel(hdc, rc.left, rc.top);
        int nInk = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                nInk += GetPixel(hdc, x, y) != crBack;
        bPainted = nInk > 5;
    }
    ReleaseDC(hMenuWnd, hdc);
    return bPainted;
}

// The menu's entries by position; the separator between 删除 and 保存列表 takes no highlight.
const std::vector<int> MENU_ENTRY_POSITIONS = {0, 1, 2, 4, 5};
// The system reports a separator as grayed.
const bool SEPARATOR_GRAYED = true;

// The user at the screen: does each step once what it waits for shows up (the main dialog, an open
// menu, a new dialog over the main one), from a thread timer that the modal loops run. Whatever
// shows up unasked is a failure, and is closed so that the test ends.
class CUser {
public:
    using Act = std::function<void(HWND)>;

    // A thread timer carries no object pointer to its callback, so the static pointer is set first
    // and the timer started after it. That allows one CUser at a time. Declare it after the dialog
    // and after the variables its acts capture by reference, so that the timer stops before any of
    // them goes away.
    CUser()
    {
        s_pThis = this;
        m_timer = SetTimer(nullptr, 0, 20, OnTimer);
    }
    // The timer is stopped before the pointer is cleared, and OnTimer still tests the pointer
    // before using it.
    ~CUser()
    {
        KillTimer(nullptr, m_timer);
        s_pThis = nullptr;
    }

    // The act runs inside a timer tick. When it right-clicks the list, that call does not come
    // back until the menu and what it led to are finished, so the later steps run in nested ticks
    // while this act waits on the stack. That is why it can read the rows on the next line.
    void AtMain(Act act) { m_steps.push_back({MAIN, "the main dialog", nullptr, std::move(act)}); }
    // ready: a condition on the menu window besides its being open.
    void AtMenu(const std::string& what, Act act, std::function<bool(HWND)> ready = nullptr)
    {
        m_steps.push_back({MENU, what, std::move(ready), std::move(act)});
    }
    // The step takes whichever new dialog comes up next. The name given here is used in the
    // message about waiting in vain and is not compared with the caption, so a test that cares
    // which dialog it was must look at its controls or at DialogsSeen().
    void AtDialog(const std::string& what, Act act) { m_steps.push_back({DIALOG, what, nullptr, std::move(act)}); }

    // Ready once the open menu is painted and its highlight is on entry nEntry (-1: none), pressing
    // vkArrow until it is. An arrow is pressed again rather than counted: Wine takes the highlight off
    // again on the mouse move it makes up as the menu appears under the cursor.
    std::function<bool(HWND)> ArrowTo(int nEntry, UINT vkArrow)
    {
        // Asked once per tick, it presses at most one arrow and looks at the effect on the next
        // tick. For ArrowTo(0, VK_DOWN) the first tick finds -1 and presses Down, and a later one
        // finds 0 and lets the act run. The paint check comes first, so no key is sent to a menu
        // that is still appearing.
        return [this, nEntry, vkArrow](HWND hMenuWnd) {
            if (!MenuPainted(hMenuWnd))
                return false;
            if (HighlightedEntry(hMenuWnd) == nEntry)
                return true;
            PressKeys(m_hMain, {vkArrow});
            return false;
        };
    }

    // Keys in the menu: the arrows bring the highlight to an entry, passing over the separator, a
    // last Return or Esc acts.
    void Keys(const std::string& what, const std::vector<UINT>& keys)
    {
        // The key list is turned into a target and not replayed. {VK_UP, VK_UP, VK_RETURN} moves
        // nIndex from -1 to 4 and then 3, which is menu position 4. ArrowTo then presses Up as
        // often as it takes to get there, and Return follows. With arrows of both kinds in a list,
        // the direction of the last one is used.
        const std::vector<int> entries = MENU_ENTRY_POSITIONS;
        const int nEntries = static_cast<int>(entries.size());
        int nIndex = -1;
        UINT vkArrow = VK_DOWN, vkLast = 0;
        for (UINT vk : keys) {
            if (vk == VK_DOWN)
                nIndex = (nIndex + 1) % nEntries;
            else if (vk == VK_UP)
                nIndex = nIndex <= 0 ? nEntries - 1 : nIndex - 1;
            else
                vkLast = vk;
            if (vk == VK_DOWN || vk == VK_UP)
                vkArrow = vk;
        }
        // Without an arrow in the list, as for Esc alone, the target is -1: the closing key is
        // pressed while nothing is highlighted.
        const int nEntry = nIndex < 0 ? -1 : entries[nIndex];
        AtMenu(what, [this, vkLast](HWND) {
            if (vkLast)
                PressKeys(m_hMain, {vkLast});
        }, ArrowTo(nEntry, vkArrow));
    }

    // Steps not yet begun. The tests expect 0 after the dialog has closed, which shows that the
    // menus and dialogs they queued did come up. After waiting in vain it is 0 as well, and the
    // failure recorded then is what tells.
    size_t Pending() const { return m_steps.size() - m_next; }
    // Null until the AtMain step has run. Acts of later steps may rely on it, because steps run in
    // the order they were queued.
    HWND Main() const { return m_hMain; }
    // What each dialog that came up over the main one showed: its caption.
    const std::vector<std::string>& DialogsSeen() const { return m_dialogsSeen; }

private:
    enum Kind { MAIN, MENU, DIALOG };
    // One thing to wait for and what to do then. An empty ready means that the window's being
    // there is enough.
    struct Step {
        Kind kind;
        std::string what;
        std::function<bool(HWND)> ready;
        Act act;
    };

    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD)
    {
        if (s_pThis)
            s_pThis->Tick();
    }

    // The dialog answered last is left out because it can still be on the screen for some ticks
    // after its act has returned. Without that it would be taken for the next dialog, or reported
    // as one nobody expected.
    HWND NewDialog() const
    {
        HWND h = FindActiveDialog();
        return h && h != m_hMain && h != m_hLastDialog ? h : nullptr;
    }

    // One tick does at most one thing: run the step whose window is ready, close something
    // unexpected, or count the wait. Ticks nest whenever an act starts a menu or a dialog, so the
    // members must be up to date before the act is called.
    void Tick()
    {
        HWND hMenu = OpenMenuWindow();
        // Until the main dialog is known no dialog counts as new, or the main one itself would be
        // reported as unexpected.
        HWND hDialog = m_hMain ? NewDialog() : nullptr;
        const Step* pStep = m_next < m_steps.size() ? &m_steps[m_next] : nullptr;
        if (pStep) {
            HWND h = nullptr;
            if (pStep->kind == MAIN && !m_hMain)
                h = FindActiveDialog();
            else if (pStep->kind == MENU && hMenu && !hDialog)
                h = hMenu;
            else if (pStep->kind == DIALOG)
                h = hDialog;
            // For a menu step, ready may press an arrow and answer no. The tick then falls through
            // to the checks below, and since the menu is awaited, just the wait counter moves.
            if (h && (!pStep->ready || pStep->ready(h))) {
                m_nWaited = 0;
                // The step is marked as done before its act runs. A nested tick during the act
                // must see the following step; otherwise the right-click of the main step would
                // run again inside itself.
                ++m_next;
                if (pStep->kind == MAIN)
                    m_hMain = h;
                if (pStep->kind == DIALOG) {
                    // Recorded before the act, so that nested ticks no longer take this dialog for
                    // a new one. The caption is read here too, while the dialog is certain to
                    // exist.
                    m_hLastDialog = h;
                    m_dialogsSeen.push_back(WindowText(h));
                }
                const Act act = pStep->act;  // a nested step may grow m_steps meanwhile
                act(h);
                return;
            }
        }
        // A menu is unexpected when the steps are used up or the next one waits for something
        // else. It has to be closed, because its loop would otherwise keep the main step's
        // right-click from returning.
        if (hMenu && (!pStep || pStep->kind != MENU)) {
            ADD_FAILURE() << "a menu opened that the test did not expect";
            EndMenu();
        } else if (hDialog && (!pStep || pStep->kind != DIALOG)) {
            ADD_FAILURE() << "a dialog \"" << WindowText(hDialog) << "\" came up that the test did not expect";
            m_hLastDialog = hDialog;
            m_dialogsSeen.push_back(WindowText(hDialog));
            // Posted, so the tick returns before the dialog handles the cancel. The dialog was
            // noted as the last one above, which keeps the next tick from reporting it a second
            // time.
            PostMessageA(hDialog, WM_COMMAND, IDCANCEL, 0);
        } else if (pStep && ++m_nWaited > 1500) {
            // A guard against waiting for ever, not a measure of speed.
            ADD_FAILURE() << "waited in vain for " << pStep->what;
            // Dropping the remaining steps makes every later menu or dialog an unexpected one, so
            // it is closed and the modal loops can end. The limit is 1500 ticks of 20 ms, about 30
            // seconds, and the count starts again with each step that runs.
            m_next = m_steps.size();
            if (hMenu)
                EndMenu();
            if (hDialog)
                PostMessageA(hDialog, WM_COMMAND, IDCANCEL, 0);
        }
    }

    static CUser* s_pThis;
    UINT_PTR m_timer = 0;
    std::vector<Step> m_steps;
    // Index of the step to wait for next. Those before it have been started, though not
    // necessarily finished: the main step is usually still running while the menu and dialog steps
    // go by.
    size_t m_next = 0;
    // Ticks spent waiting since the last step began.
    int m_nWaited = 0;
    HWND m_hMain = nullptr;
    HWND m_hLastDialog = nullptr;
    std::vector<std::string> m_dialogsSeen;
};
CUser* CUser::s_pThis = nullptr;

// What the open menu shows, entry by entry.
struct MenuEntry {
    // 0 for the separators, so an entry is told by its position and not by this id alone.
    UINT nID;
    // Empty when the item data does not lead to a caption record, which makes a comparison with
    // the expected menu fail visibly.
    std::string caption;
    bool bOwnerDrawn;
    bool bGrayed;
};

// Copies what is needed out of the menu while it is open. The item data points into records of the
// program, so the captions are taken as strings that stay valid after the menu has closed.
std::vector<MenuEntry> ReadMenu(HWND hMenuWnd)
{
    std::vector<MenuEntry> entries;
    HMENU hMenu = MenuOf(hMenuWnd);
    const int n = GetMenuItemCount(hMenu);
    for (int i = 0; i < n; ++i) {
        MENUITEMINFOA mii = {};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA;
        GetMenuItemInfoA(hMenu, i, TRUE, &mii);
        // An owner-drawn entry's text is in its record, which the item data points at.
        const auto* pItem = reinterpret_cast<const CMenuXPItemData*>(mii.dwItemData);
        // Item data is a bare number that could mean anything, so it is tested for null and then
        // for the record's marker before the caption is read.
        const bool bRecord = pItem && pItem->m_dwMarker == CMenuXPItemData::MARKER;
        entries.push_back({mii.wID, bRecord ? pItem->m_strCaption.GetString() : "", (mii.fType & MFT_OWNERDRAW) != 0,
                           (GetMenuState(hMenu, i, MF_BYPOSITION) & MF_GRAYED) != 0});
    }
    return entries;
}

// Puts the whole menu in one string, such as 2 "添加文件..." owner-drawn; so that a failed comparison
// prints every entry and not just the first that differs.
std::string DescribeMenu(const std::vector<MenuEntry>& entries)
{
    std::string s;
    for (const MenuEntry& e : entries)
        s += std::to_string(e.nID) + " \"" + e.caption + "\"" + (e.bOwnerDrawn ? " owner-drawn" : "") +
             (e.bGrayed ? " grayed" : "") + "; ";
    return s;
}

// Delete is the entry whose state depends on the case: it is gray when no row is selected once the
// click has been handled. The rest is the same for an empty and a filled list.
std::vector<MenuEntry> ExpectedMenu(bool bDeleteGrayed)
{
    // Nothing to undo: the journal's folder is empty.
    return {{2, "添加文件...", true, false}, {3, "添加目录...", true, false}, {4, "删除", true, bDeleteGrayed},
            {0, "", true, SEPARATOR_GRAYED}, {5, "保存列表(&S)…", true, false}, {6, "打开列表(&O)…", true, false},
            {0, "", true, SEPARATOR_GRAYED}, {7, "撤销上次替换(&U)", true, true}};
}

// The number of pixels of one colour that the menu window shows inside an item.
int PixelsOf(HWND hMenuWnd, int nItem, COLORREF cr)
{
    RECT rc;
    if (!GetMenuItemRect(nullptr, MenuOf(hMenuWnd), nItem, &rc))
        return -1;
    // The corner is moved to client coordinates and the size is taken from the screen rectangle. A
    // rectangle that cannot be had gives -1, which also fails a check that expects 0 pixels.
    POINT pt = {rc.left, rc.top};
    ScreenToClient(hMenuWnd, &pt);
    HDC hdc = GetDC(hMenuWnd);
    int n = 0;
    for (int y = pt.y; y < pt.y + (rc.bottom - rc.top); ++y)
        for (int x = pt.x; x < pt.x + (rc.right - rc.left); ++x)
            n += GetPixel(hdc, x, y) == cr;
    ReleaseDC(hMenuWnd, hdc);
    return n;
}

const std::vector<UINT> ADD_FILE_KEYS = {VK_DOWN, VK_RETURN};
const std::vector<UINT> ADD_FOLDER_KEYS = {VK_DOWN, VK_DOWN, VK_RETURN};
const std::vector<UINT> DELETE_KEYS = {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN};
// Upwards from the end the shorter way: two steps of Up lead to position 4, one step to position
// 5. The same entries are reached with Down in the keyboard test.
const std::vector<UINT> SAVE_LIST_KEYS = {VK_UP, VK_UP, VK_RETURN};
const std::vector<UINT> OPEN_LIST_KEYS = {VK_UP, VK_RETURN};
}  // namespace

TEST(JobList, RightClickOpensTheOwnerDrawnMenuAtTheCursor)
{
    const struct Case {
        const char* name;
        int nRows;
        std::vector<int> selected;  // before the click
        int nClickRow;              // -1: the empty space below the rows
        bool bDeleteGrayed;
        std::vector<int> selectedAfter;
    } cases[] = {
        {"empty list", 0, {}, -1, true, {}},
        {"rows, none selected, click below them", 3, {}, -1, true, {}},
        {"click on a row selects it", 3, {}, 1, false, {1}},
        {"click on one of two selected rows keeps both", 3, {0, 2}, 2, false, {0, 2}},
    };
    // One empty journal folder serves all the cases. The variable is set before the first dialog
    // is made, and the folder is removed only after the last one has closed.
    CTempDir journal;
    SetEnvironmentVariableA("MQ_UNDO_DIR", journal.Path().c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These are declared ahead of the dialog and the user because the acts write to them by
        // reference while the modal loop runs.
        std::vector<MenuEntry> entries;
        POINT ptCursor = {}, ptMenu = {-1, -1};
        std::vector<Row> before, after;
        std::vector<int> selectedInMenu;
        bool bBinding = false;

        CMainDlg dlg;
        CUser user;
        user.AtMain([&](HWND h) {
            for (int i = 0; i < c.nRows; ++i)
                AddRow(h, {std::to_string(i + 1), "C:\\f" + std::to_string(i) + ".txt", "1", "0", "没有替换"});
            Select(h, c.selected);
            before = Rows(h);
            // Returns once the menu has been dismissed by the Esc below, so the rows read before
            // and after it can be compared to show that nothing changed.
            RightClick(h, ListPoint(h, c.nClickRow));
            after = Rows(h);
            // Posted, to let this act return before the dialog closes. The dialog then ends with
            // IDCANCEL, which RunModal hands back.
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        user.AtMenu("the right-click menu", [&](HWND hMenuWnd) {
            entries = ReadMenu(hMenuWnd);
            GetCursorPos(&ptCursor);
            RECT rc;
            GetWindowRect(hMenuWnd, &rc);
            ptMenu = {rc.left, rc.top};
            // Read while the menu is open, because the click has to settle the selection before
            // the menu appears: the state of Delete depends on it. Clicking row 1 with nothing
            // selected must give {1}, and clicking row 2 of the selected {0, 2} must keep both.
            selectedInMenu = Selected(user.Main());
            // The object that draws the menu is the program's owner-drawn menu, bound to the handle.
            CMenu* pMenu = CMenu::FromHandlePermanent(MenuOf(hMenuWnd));
            bBinding = pMenu && pMenu->IsKindOf(RUNTIME_CLASS(CMenuXP)) &&
                       static_cast<CMenuXP*>(pMenu)->m_crSelection == 0x00FF9966;
            PressKeys(user.Main(), {VK_ESCAPE});
        }, MenuPainted);
        EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
        EXPECT_EQ(user.Pending(), 0u);
        EXPECT_EQ(DescribeMenu(entries), DescribeMenu(ExpectedMenu(c.bDeleteGrayed)));
        EXPECT_TRUE(bBinding) << "a CMenuXP with the selection colour 0x00FF9966 is bound to the menu";
        EXPECT_EQ(selectedInMenu, c.selectedAfter);
        EXPECT_EQ(ptMenu.x, ptCursor.x) << "the menu's top left corner is at the cursor";
        EXPECT_EQ(ptMenu.y, ptCursor.y);
        EXPECT_EQ(Describe(after), Describe(before)) << "a dismissed menu changes nothing";
        EXPECT_TRUE(user.DialogsSeen().empty());
    }
}

TEST(JobList, TheHighlightedEntryIsPaintedInTheSelectionColour)
{
    const COLORREF crSelection = 0x00FF9966;
    int nFirstLit = -1, nSecondLit = -1, nFirstBefore = -1;
    CMainDlg dlg;
    CUser user;
    user.AtMain([&](HWND h) {
        RightClick(h, ListPoint(h, -1));
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    // This act presses no key, so the menu stays open and the next step works on the same menu. It
    // gives the count for the first entry without a highlight, to compare with the count after
    // Down.
    user.AtMenu("the menu, nothing highlighted",
                [&](HWND hMenuWnd) { nFirstBefore = PixelsOf(hMenuWnd, 0, crSelection); }, user.ArrowTo(-1, VK_DOWN));
    user.AtMenu("the menu with its first entry highlighted", [&](HWND hMenuWnd) {
        nFirstLit = PixelsOf(hMenuWnd, 0, crSelection);
        // Measured in the same tick as the first entry. It shows that the colour follows the
        // highlight and is not simply used throughout the menu.
        nSecondLit = PixelsOf(hMenuWnd, 1, crSelection);
        PressKeys(user.Main(), {VK_ESCAPE});
    }, user.ArrowTo(0, VK_DOWN));
    RunModal(g_app, dlg);
    EXPECT_EQ(user.Pending(), 0u);
    EXPECT_EQ(nFirstBefore, 0) << "no selection colour before an entry is highlighted";
    EXPECT_GT(nFirstLit, 100) << "the highlighted entry is filled with the selection colour";
    EXPECT_EQ(nSecondLit, 0) << "the others are not";
}

TEST(JobList, EachEntryIsChosenWithTheKeyboard)
{
    // Rows 1 and 3 of three selected; what each key sequence leads to.
    const struct Case {
        const char* name;
        std::vector<UINT> keys;
        const char* dialog;  // the dialog that comes up (and is cancelled), or none
        std::vector<std::string> numbersAfter;
    } cases[] = {
        {"Down Enter: add a file", ADD_FILE_KEYS, "file-open", {"1", "2", "3"}},
        {"Down Down Enter: add a folder", ADD_FOLDER_KEYS, "folder picker", {"1", "2", "3"}},
        {"Down Down Down Enter: delete", DELETE_KEYS, nullptr, {"1"}},
        {"Down Down Down Down Enter: save the list", {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, "file-save",
         {"1", "2", "3"}},
        {"Up Enter: the last entry, open a list", OPEN_LIST_KEYS, "file-open", {"1", "2", "3"}},
        {"Up Up Up Enter: delete", {VK_UP, VK_UP, VK_UP, VK_RETURN}, nullptr, {"1"}},
        {"Esc: nothing", {VK_ESCAPE}, nullptr, {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> rows;
        bool bTree = false, bFileBox = false;
        CMainDlg dlg;
        CUser user;
        user.AtMain([&](HWND h) {
            for (int i = 0; i < 3; ++i)
                AddRow(h, {std::to_string(i + 1), "C:\\f" + std::to_string(i) + ".txt", "", "", ""});
            Select(h, {0, 2});
            // The click falls on row 0, which is already selected, so row 2 stays selected too.
            // Deleting both leaves the middle row, numbered 1 again.
            RightClick(h, ListPoint(h, 0));
            rows = Rows(h);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        user.Keys("the menu", c.keys);
        // Cases without a dialog queue none, so one that comes up after all is reported by CUser
        // and closed.
        if (c.dialog) {
            user.AtDialog(c.dialog, [&](HWND h) {
                // The controls tell the kinds of dialog apart: a tree for the folder picker, a
                // name box for the file dialogs. They are looked up before the cancel, while the
                // dialog still has them.
                bTree = GetDlgItem(h, FOLDER_TREE) != nullptr;
                bFileBox = GetDlgItem(h, FILE_NAME_BOX) != nullptr;
                Cancel()(h);
            });
        }
        RunModal(g_app, dlg);
        EXPECT_EQ(user.Pending(), 0u);
        std::vector<std::string> numbers;
        for (const Row& r : rows)
            numbers.push_back(r[0]);
        EXPECT_EQ(numbers, c.numbersAfter);
        if (c.dialog) {
            const bool bFolder = std::string(c.dialog) == "folder picker";
            EXPECT_EQ(bTree, bFolder) << "the dialog that came up has a folder tree";
            EXPECT_EQ(bFileBox, !bFolder) << "the dialog that came up has a file name box";
        }
    }
}

TEST(JobList, AddFileTakesTheNameTypedInTheFileOpenDialog)
{
    CTempDir dir;
    const std::string existing = dir / "a.txt";
    WriteBytes(existing, "foo");
    WriteBytes(dir / "data.csv", "foo");
    WriteBytes(dir / "notes.txt", "foo");
    WriteBytes(dir / "README", "foo");
    const struct Case {
        const char* name;
        std::vector<std::string> typed;  // one add-file command per name
        std::vector<std::string> paths;  // the rows' paths afterwards
    } cases[] = {
        {"the same file twice", {existing, existing}, {existing, existing}},
        {"a name that names no file", {dir / "missing.txt"}, {dir / "missing.txt"}},
        {"a name without extension gets .txt", {dir / "notes"}, {dir / "notes.txt"}},
        {"so does one that names no file", {dir / "new"}, {dir / "new.txt"}},
        {"a name ending in a dot gets none", {dir / "plain."}, {dir / "plain."}},
        {"another extension is kept", {dir / "data.csv"}, {dir / "data.csv"}},
        {"an existing file without extension is taken as it is", {dir / "README"}, {dir / "README"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> rows;
        std::wstring findAfter;
        std::string filter;
        CMainDlg dlg;
        CUser user;
        user.AtMain([&](HWND h) {
            AddRow(h, {"1", "C:\\earlier.txt", "2", "1", "替换成功"});
            Type(h, IDC_FIND, L"typed");
            // One right-click for each name. Every click uses up one menu step and one dialog step
            // from the queue below, so the two loops have to run equally often.
            for (size_t i = 0; i < c.typed.size(); ++i)
                RightClick(h, ListPoint(h, -1));
            rows = Rows(h);
            findAfter = BoxText(h, IDC_FIND);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        for (const std::string& name : c.typed) {
            user.Keys("the menu", ADD_FILE_KEYS);
            user.AtDialog("the file-open dialog", OpenFile(name, &filter));
        }
        RunModal(g_app, dlg);
        EXPECT_EQ(user.Pending(), 0u);
        std::vector<Row> expected = {{"1", "C:\\earlier.txt", "2", "1", "替换成功"}};
        // New rows start at number 2, after the row that was there, and have no counts or result
        // yet. Naming one file twice gives rows 2 and 3 with the same path: duplicates are kept.
        for (size_t i = 0; i < c.paths.size(); ++i)
            expected.push_back({std::to_string(i + 2), c.paths[i], "", "", ""});
        EXPECT_EQ(Describe(rows), Describe(expected));
        EXPECT_EQ(filter, "Text Files (*.txt)") << "the dialog offers text files";
        EXPECT_EQ(findAfter, L"typed") << "adding a file leaves the find box as typed";
    }
}

TEST(JobList, AddFileWithoutAWorkerSaysSystemError)
{
    // Has to come before the dialog, which must start without its worker.
    CNoThreads noThreads;
    CTempDir dir;
    WriteBytes(dir / "a.txt", "foo");
    std::vector<Row> afterFile, afterFolder, afterDelete;
    CMainDlg dlg;
    CUser user;
    user.AtMain([&](HWND h) {
        // Looked at while the dialog is running, to be sure that the fault took effect. Otherwise
        // the test would be checking the ordinary way of adding a file.
        EXPECT_EQ(dlg.m_pThread, nullptr);
        AddRow(h, {"1", "C:\\x.txt", "", "", ""});
        RightClick(h, ListPoint(h, -1));
        afterFile = Rows(h);
        // The other two entries work without a worker.
        RightClick(h, ListPoint(h, -1));
        afterFolder = Rows(h);
        // Clicking the first row selects it, so Delete is available without Select. The file added
        // from the folder then moves up and becomes number 1.
        RightClick(h, ListPoint(h, 0));
        afterDelete = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    user.Keys("the menu", ADD_FILE_KEYS);
    std::string text;
    user.AtDialog("the message", [&](HWND h) {
        // 0xFFFF is the id a message box gives to its static text control.
        text = WindowText(GetDlgItem(h, 0xFFFF));
        ClickOK()(h);
    });
    user.Keys("the menu", ADD_FOLDER_KEYS);
    user.AtDialog("the folder picker", PickFolder(dir.Path()));
    user.Keys("the menu", DELETE_KEYS);
    RunModal(g_app, dlg);
    EXPECT_EQ(user.Pending(), 0u);
    // Stops the test before element 0 is read if no dialog came up. The message is the first one
    // seen and the folder picker the second.
    ASSERT_GE(user.DialogsSeen().size(), 1u);
    EXPECT_EQ(user.DialogsSeen()[0], "Marrowquill");
    EXPECT_EQ(text, "System error.");
    EXPECT_EQ(Describe(afterFile), Describe({{"1", "C:\\x.txt", "", "", ""}})) << "no file dialog, no row";
    EXPECT_EQ(Describe(afterFolder), Describe({{"1", "C:\\x.txt", "", "", ""}, {"2", dir / "a.txt", "", "", ""}}));
    EXPECT_EQ(Describe(afterDelete), Describe({{"1", dir / "a.txt", "", "", ""}}));
}

TEST(JobList, AddFolderAddsEveryFileOfTheTreeInPreOrder)
{
    CTempDir dir;
    const std::string root = dir / "树";
    // Each folder stands after its parent, the root first, so they can be created in this order.
    // Some hold no file themselves, or none at any depth, and must not give a row.
    const std::vector<std::string> folders = {"", "sub", "sub\\deeper", "sub\\deeper\\deepest", "empty", ".dot",
                                              "only-folders", "only-folders\\inner"};
    const std::vector<std::string> files = {
        "a.txt", "b.bin", "中文.txt", "sub\\c.txt", "sub\\d.dat", "sub\\deeper\\e.txt", "sub\\deeper\\deepest\\f",
        ".dot\\h.txt", "only-folders\\inner\\i.txt", "z.log"};
    for (const std::string& f : folders)
        MakeDir(f.empty() ? root : root + "\\" + f);
    for (const std::string& f : files)
        WriteBytes(root + "\\" + f, f);
    // Hidden and system files still count as files of the tree: this one is expected among the
    // rows like the others.
    SetFileAttributesA((root + "\\b.bin").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    std::vector<Row> rows;
    std::string title;
    CMainDlg dlg;
    CUser user;
    user.AtMain([&](HWND h) {
        AddRow(h, {"1", "C:\\earlier.txt", "3", "3", "替换成功"});
        RightClick(h, ListPoint(h, -1));
        rows = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    user.Keys("the menu", ADD_FOLDER_KEYS);
    user.AtDialog("the folder picker", PickFolder(root, &title));
    RunModal(g_app, dlg);
    EXPECT_EQ(user.Pending(), 0u);
    EXPECT_EQ(title, "请选择要替换文本的文件路径.");

    ASSERT_EQ(rows.size(), 1 + files.size()) << Describe(rows);
    EXPECT_EQ(Describe({rows[0]}), Describe({{"1", "C:\\earlier.txt", "3", "3", "替换成功"}}));
    // A multiset, so that a file added twice is noticed. The order of files within one folder is
    // the file system's affair and is left out of this comparison.
    std::multiset<std::string> added;
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], std::to_string(i + 1)) << "row " << i;
        EXPECT_EQ(rows[i][2] + rows[i][3] + rows[i][4], "") << "row " << i;
        added.insert(rows[i][1]);
    }
    std::multiset<std::string> expected;
    for (const std::string& f : files)
        expected.insert(root + "\\" + f);
    EXPECT_EQ(added, expected) << "every file once, at every depth, whatever its kind; no folder";
    // Pre-order: the files below each folder stand together, where that folder came in its parent.
    for (const std::string& f : folders) {
        if (f.empty())
            continue;
        // The closing backslash keeps a folder from matching another whose name merely begins the
        // same way.
        const std::string prefix = root + "\\" + f + "\\";
        std::vector<size_t> at;
        for (size_t i = 1; i < rows.size(); ++i)
            if (rows[i][1].compare(0, prefix.size(), prefix) == 0)
                at.push_back(i);
        if (!at.empty()) {
            // A block without gaps spans as many rows as it has files. The four files below sub
            // may stand at rows 4 to 7, and 7 - 4 + 1 = 4; one foreign row in between would make
            // the span 5. Folders without files have nothing to check.
            EXPECT_EQ(at.back() - at.front() + 1, at.size()) << "the files below " << f << " stand together";
        }
    }
}

TEST(JobList, AddFolderSetsTheEditBoxesBackToTheTextsLastTaken)
{
    CTempDir dir;
    const std::string full = dir / "full", empty = dir / "empty", run = dir / "run.txt";
    MakeDir(full);
    MakeDir(empty);
    WriteBytes(full + "\\one.txt", "x");
    WriteBytes(run, "nothing to find");
    const struct Case {
        const char* name;
        bool bRunFirst;           // a run takes "alpha" and "beta" from the boxes first
        std::string folder;       // empty: the picker is cancelled
        std::wstring find, replace;  // the boxes afterwards
        int nRowsAdded;
    } cases[] = {
        {"no run yet", false, full, L"", L"", 1},
        {"after a run", true, full, L"alpha", L"beta", 1},
        {"an empty folder", true, empty, L"alpha", L"beta", 0},
        {"picker cancelled", true, "", L"typed later", L"also typed", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring find, replace;
        size_t nBefore = 0, nAfter = 0;
        CMainDlg dlg;
        CUser user;
        user.AtMain([&](HWND h) {
            if (c.bRunFirst) {
                AddRow(h, {"1", run, "", "", ""});
                Type(h, IDC_FIND, L"alpha");
                Type(h, IDC_REPLACE, L"beta");
                RunToEnd(h);
            }
            // Typed after the run, so the boxes now differ from the texts the run took. Afterwards
            // they show which of the two they hold: after a folder was chosen, even an empty one,
            // the run's texts; after a cancel, what was typed last.
            Type(h, IDC_FIND, L"typed later");
            Type(h, IDC_REPLACE, L"also typed");
            nBefore = Rows(h).size();
            RightClick(h, ListPoint(h, -1));
            nAfter = Rows(h).size();
            find = BoxText(h, IDC_FIND);
            replace = BoxText(h, IDC_REPLACE);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        user.Keys("the menu", ADD_FOLDER_KEYS);
        user.AtDialog("the folder picker", c.folder.empty() ? Cancel() : PickFolder(c.folder));
        RunModal(g_app, dlg);
        EXPECT_EQ(user.Pending(), 0u);
        EXPECT_EQ(find, c.find);
        EXPECT_EQ(replace, c.replace);
        // The difference is compared because the cases with a run start with one row already.
        // After a run with the full folder it is 2 - 1 = 1.
        EXPECT_EQ(nAfter - nBefore, static_cast<size_t>(c.nRowsAdded));
    }
}

TEST(JobList, DeleteRemovesTheSelectedRowsAndNumbersTheRestAgain)
{
    const std::vector<Row> five = {
        {"1", "C:\\a.txt", "1", "1", "替换成功"}, {"2", "C:\\b.txt", "0", "0", "没有替换"},
        {"3", "C:\\c.txt", "", "", "不能打开文件"}, {"4", "C:\\d.txt", "2", "2", "替换成功"},
        {"5", "C:\\e.txt", "", "", ""},
    };
    const struct Case {
        const char* name;
        std::vector<int> selected;
        std::vector<Row> after;
    } cases[] = {
        {"rows 2 and 4 of five", {1, 3},
         {{"1", "C:\\a.txt", "1", "1", "替换成功"}, {"2", "C:\\c.txt", "", "", "不能打开文件"}, {"3", "C:\\e.txt", "", "", ""}}},
        {"the first row", {0},
         {{"1", "C:\\b.txt", "0", "0", "没有替换"}, {"2", "C:\\c.txt", "", "", "不能打开文件"},
          {"3", "C:\\d.txt", "2", "2", "替换成功"}, {"4", "C:\\e.txt", "", "", ""}}},
        {"the last row", {4},
         {{"1", "C:\\a.txt", "1", "1", "替换成功"}, {"2", "C:\\b.txt", "0", "0", "没有替换"},
          {"3", "C:\\c.txt", "", "", "不能打开文件"}, {"4", "C:\\d.txt", "2", "2", "替换成功"}}},
        {"all rows", {0, 1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> rows;
        CMainDlg dlg;
        CUser user;
        user.AtMain([&](HWND h) {
            for (const Row& r : five)
                AddRow(h, r);
            Select(h, c.selected);
            // Clicks a row that belongs to the selection, so that the click keeps it as it is.
            // Each case must therefore select at least one row.
            RightClick(h, ListPoint(h, c.selected.back()));
            rows = Rows(h);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        user.Keys("the menu", DELETE_KEYS);
        RunModal(g_app, dlg);
        EXPECT_EQ(user.Pending(), 0u);
        // The first column is counted anew while the other cells travel with their row. Deleting
        // rows 2 and 4 of five leaves the old 1, 3 and 5, now 1, 2 and 3, with their paths, counts
        // and results unchanged.
        EXPECT_EQ(Describe(rows), Describe(c.after));
    }
}

TEST(JobList, RowsAddedAfterDeletingContinueTheNumbers)
{
    CTempDir dir;
    const std::string file = dir / "a.txt";
    WriteBytes(file, "foo");
    std::vector<Row> afterAll, afterAdd;
    CMainDlg dlg;
    CUser user;
    user.AtMain([&](HWND h) {
        for (int i = 0; i < 3; ++i)
            AddRow(h, {std::to_string(i + 1), "C:\\f" + std::to_string(i) + ".txt", "1", "1", "替换成功"});
        Select(h, {0, 1, 2});
        // The three right-clicks take the queued steps in turn: delete, add a file, add a folder.
        // The numbers must start at 1 again after everything was deleted, and the folder's file
        // gets 2 although its path is in the list already.
        RightClick(h, ListPoint(h, 0));
        afterAll = Rows(h);
        RightClick(h, ListPoint(h, -1));
        RightClick(h, ListPoint(h, -1));
        afterAdd = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    user.Keys("the menu", DELETE_KEYS);
    user.Keys("the menu", ADD_FILE_KEYS);
    user.AtDialog("the file-open dialog", OpenFile(file));
    user.Keys("the menu", ADD_FOLDER_KEYS);
    user.AtDialog("the folder picker", PickFolder(dir.Path()));
    RunModal(g_app, dlg);
    EXPECT_EQ(user.Pending(), 0u);
    EXPECT_TRUE(afterAll.empty()) << Describe(afterAll);
    EXPECT_EQ(Describe(afterAdd), Describe({{"1", file, "", "", ""}, {"2", file, "", "", ""}}));
}

TEST(JobList, FilesNamedInAnyLanguageAreListedShownAndRewritten)
{
    // Korean, an emoji, a Latin letter code page 936 lacks, beside Chinese and plain names.
    const std::vector<std::wstring> names = {L"한국어.txt", L"\U0001F600.txt", L"\u0151r.txt", L"中文.txt", L"plain.txt"};
    CTempDir dir;
    const std::wstring folder = dir / std::wstring(L"文件夹");
    // A file outside the folder, with a space and a character that takes two UTF-16 units in its
    // name, to send the same kind of name through the file-open dialog.
    const std::wstring single = dir / std::wstring(L"하나 \U0001F4C4.txt");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const std::wstring& name : names)
        WriteBytes(folder + L"\\" + name, "1 foo 2");
    WriteBytes(single, "1 foo 2");

    std::vector<std::wstring> pathsAdded, pathsAsked;
    std::vector<Row> rowsAfter;
    CMainDlg dlg;
    CUser user;
    user.AtMain([&](HWND h) {
        RightClick(h, ListPoint(h, -1));
        RightClick(h, ListPoint(h, -1));
        // Read through the wide call, since narrow text could not hold all of these names and
        // different ones might come out alike.
        for (int i = 0; i < static_cast<int>(SendMessageW(List(h), LVM_GETITEMCOUNT, 0, 0)); ++i)
            pathsAdded.push_back(CellTextW(List(h), i, 1));
        Type(h, IDC_FIND, L"foo");
        Type(h, IDC_REPLACE, L"bar");
        RunToEnd(h);
        rowsAfter = Rows(h);
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    user.Keys("the menu", ADD_FOLDER_KEYS);
    user.AtDialog("the folder picker", PickFolder(folder));
    user.Keys("the menu", ADD_FILE_KEYS);
    user.AtDialog("the file-open dialog", OpenFile(single));
    // Six questions, one for each of the five files of the folder and one for the single file, as
    // each file contains the search text once. A missing question leaves a step waiting, and an
    // extra one is reported as unexpected.
    for (size_t i = 0; i < names.size() + 1; ++i) {
        user.AtDialog("a question", [&](HWND h) {
            pathsAsked.push_back(WideWindowText(GetDlgItem(h, IDC_FILE)));
            // Posted, so that the act returns before the question closes and the run goes on to
            // the next file.
            PostMessageW(GetDlgItem(h, IDC_REPLACE_ONE), BM_CLICK, 0, 0);
        });
    }
    RunModal(g_app, dlg);
    EXPECT_EQ(user.Pending(), 0u);

    // The folder's files in the order the file system gives them, then the one file.
    std::vector<std::wstring> expected;
    // The walk's order is not sorted, so the expected order is taken from the same kind of search.
    // The size check below makes sure that it found exactly the files made above.
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            expected.push_back(folder + L"\\" + fd.cFileName);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    expected.push_back(single);
    ASSERT_EQ(expected.size(), names.size() + 1);

    EXPECT_TRUE(pathsAdded == expected) << "the rows show the real names";
    EXPECT_TRUE(pathsAsked == expected) << "each question shows the real path";
    ASSERT_EQ(rowsAfter.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(Narrow(expected[i]));
        EXPECT_EQ(rowsAfter[i][2] + " " + rowsAfter[i][3] + " " + rowsAfter[i][4], "1 1 替换成功");
        // The bytes on the disk are compared too: a right result in the row would not show that
        // the file under this very name was rewritten.
        EXPECT_EQ(ReadBytes(expected[i]), "1 bar 2");
    }
    // Nothing beside them: no copy left over, no file under a name with "?" in it.
    std::vector<std::wstring> left;
    hFind = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            left.push_back(folder + L"\\" + fd.cFileName);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    left.push_back(single);
    EXPECT_TRUE(left == expected);
}

namespace {
// The pixels of row nItem that show the list's text colour, as the screen shows them after the list
// has been asked to paint itself now.
int RowInk(HWND hDlg, int nItem)
{
    HWND hList = List(hDlg);
    // Has the list painted before the call returns, so that the pixels read below belong to its
    // present state and not to a paint still waiting in the queue.
    RedrawWindow(hList, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // LVM_GETITEMRECT reads from the left member which part of the row is wanted and then
    // overwrites the whole rectangle. If there is no such row the result is -1, which fails the
    // tests' check for ink.
    RECT rc = {LVIR_BOUNDS, 0, 0, 0};
    if (!SendMessageA(hList, LVM_GETITEMRECT, nItem, reinterpret_cast<LPARAM>(&rc)))
        return -1;
    COLORREF crText = static_cast<COLORREF>(SendMessageA(hList, LVM_GETTEXTCOLOR, 0, 0));
    // The list may answer with the default marker in place of a real colour, which no pixel would
    // match, so the system's window text colour is used then.
    if (crText == CLR_DEFAULT)
        crText = GetSysColor(COLOR_WINDOWTEXT);
    HDC hdc = GetDC(hList);
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            n += GetPixel(hdc, x, y) == crText;
    ReleaseDC(hList, hdc);
    return n;
}

// The list as one that has run out of memory: it takes rows up to a number and no more. It tells
// what it was asked about redrawing.
WNDPROC g_pfnListProc = nullptr;
int g_nRowsTaken = 0;
std::vector<WPARAM> g_redrawAsked;

// Put in front of the real list's procedure for a while. The count is asked of that procedure
// directly, so the question does not come back here. With a limit of 2, inserts at counts 0 and 1
// go through, and the next gets -1, a list view's answer to a failed insert.
LRESULT CALLBACK FullListProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == LVM_INSERTITEMA || message == LVM_INSERTITEMW) &&
        CallWindowProcA(g_pfnListProc, h, LVM_GETITEMCOUNT, 0, 0) >= g_nRowsTaken)
        return -1;
    // Noted and still passed on, so the real list stops and resumes drawing as it is told.
    if (message == WM_SETREDRAW)
        g_redrawAsked.push_back(wParam);
    return CallWindowProcA(g_pfnListProc, h, message, wParam, lParam);
}
}

TEST(JobList, AfterAddingAFolderTheListShowsItsNewRows)
{
    CTempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteBytes(dir / name, "x");
    std::vector<int> ink;
    size_t nRows = 0;
    CMainDlg dlg;
    CUser user;
    user.AtMain([&](HWND h) {
        RightClick(h, ListPoint(h, -1));
        nRows = Rows(h).size();
        // Having the rows is not enough: if drawing had stayed turned off after the rows were
        // added, they would be in the list but would leave no text pixels.
        for (int i = 0; i < 3; ++i)
            ink.push_back(RowInk(h, i));
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    user.Keys("the menu", ADD_FOLDER_KEYS);
    user.AtDialog("the folder picker", PickFolder(dir.Path()));
    RunModal(g_app, dlg);
    EXPECT_EQ(user.Pending(), 0u);
    ASSERT_EQ(nRows, 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(ink.at(i), 10) << "row " << i + 1 << " is painted: the list draws again";
}

TEST(JobList, ARowTheListCannotTakeIsReportedAndTheListStillDrawsAgain)
{
    CTempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        WriteBytes(dir / name, "x");
    std::vector<Row> rows;
    std::vector<int> ink;
    std::string text;
    CMainDlg dlg;
    CUser user;
    user.AtMain([&](HWND h) {
        HWND hList = List(h);
        // Limit and log are set before the procedure is replaced, since they apply from its first
        // message on.
        g_nRowsTaken = 2;
        g_redrawAsked.clear();
        g_pfnListProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(hList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FullListProc)));
        RightClick(h, ListPoint(h, -1));
        // The real procedure is put back as soon as the menu command is over, so that reading and
        // painting the rows below does not pass through the refusing one.
        SetWindowLongPtrA(hList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pfnListProc));
        rows = Rows(h);
        for (int i = 0; i < 2; ++i)
            ink.push_back(RowInk(h, i));
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    user.Keys("the menu", ADD_FOLDER_KEYS);
    user.AtDialog("the folder picker", PickFolder(dir.Path()));
    user.AtDialog("the message", [&](HWND h) {
        text = WindowText(GetDlgItem(h, 0xFFFF));
        ClickOK()(h);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(user.Pending(), 0u);
    EXPECT_EQ(text, "内存不足") << "the user is told that the rest could not be added";
    // Two of the four files fit. Which two is up to the file system, so the checks below look at
    // the number and the folder of each path and not at the file names. The size is asserted first
    // because the rows are then read by index.
    ASSERT_EQ(rows.size(), 2u) << Describe(rows);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        EXPECT_EQ(rows[i][1].compare(0, dir.Path().size(), dir.Path()), 0) << rows[i][1];
        EXPECT_GT(ink.at(i), 10) << "row " << i + 1 << " is painted: the list draws again";
    }
    ASSERT_FALSE(g_redrawAsked.empty());
    // Drawing may be switched several times. What counts is the last request, which decides
    // whether the list still paints after the failure.
    EXPECT_EQ(g_redrawAsked.back(), static_cast<WPARAM>(TRUE)) << "redrawing was turned back on";
}

namespace {
// What each tracking of a popup menu gave back.
std::vector<BOOL> g_menuResults;
BOOL(WINAPI* g_pfnTrackPopupMenu)(HMENU, UINT, int, int, int, HWND, const RECT*) = nullptr;

// Calls the real function with the same arguments and notes its result, so the menu behaves as
// usual. The note is made after the menu has closed, because the real call returns only then.
BOOL WINAPI RecordingTrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                                    const RECT* prc)
{
    const BOOL nResult = g_pfnTrackPopupMenu(hMenu, uFlags, x, y, nReserved, hWnd, prc);
    g_menuResults.push_back(nResult);
    return nResult;
}
}

TEST(JobList, AGrayedDeleteCannotBeChosen)
{
    std::vector<Row> before, after;
    bool bGrayed = false;
    g_menuResults.clear();
    // Declared before the dialog, so that the import stays replaced for as long as the dialog can
    // open a menu. The real function is fetched on the next line, before any menu comes up;
    // without it the recorder would call a null pointer.
    CImportHook hook("user32.dll", "TrackPopupMenu", reinterpret_cast<void*>(RecordingTrackPopupMenu));
    g_pfnTrackPopupMenu = hook.Real<decltype(g_pfnTrackPopupMenu)>();
    CMainDlg dlg;
    CUser user;
    user.AtMain([&](HWND h) {
        for (int i = 0; i < 3; ++i)
            AddRow(h, {std::to_string(i + 1), "C:\\f" + std::to_string(i) + ".txt", "1", "0", "没有替换"});
        // The middle row has the focus without being selected.
        LVITEMA item = {};
        // Focus and selection are separate states of a row. This shows that Delete goes by the
        // selection: a focused row by itself leaves it gray.
        item.state = item.stateMask = LVIS_FOCUSED;
        SendMessageA(List(h), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
        before = Rows(h);
        RightClick(h, ListPoint(h, -1));
        after = Rows(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    // The highlight can rest on a grayed entry, so Return really is pressed on Delete. One menu
    // was tracked, so exactly one result of 0 is expected; an unchanged list alone would not tell
    // an ignored command from none at all.
    user.AtMenu("the menu with 删除 highlighted", [&](HWND hMenuWnd) {
        bGrayed = ReadMenu(hMenuWnd).at(2).bGrayed;
        PressKeys(user.Main(), {VK_RETURN});
    }, user.ArrowTo(2, VK_UP));
    RunModal(g_app, dlg);
    EXPECT_EQ(user.Pending(), 0u);
    EXPECT_TRUE(bGrayed);
    // Return on the grayed entry closes the menu with nothing chosen.
    EXPECT_EQ(g_menuResults, std::vector<BOOL>{0}) << "the menu gave back no command";
    EXPECT_EQ(Describe(after), Describe(before));
    EXPECT_TRUE(user.DialogsSeen().empty());
}

namespace {
// The job list's files, as wide text: names the ANSI code page cannot spell stay as they are.
std::vector<std::wstring> RowPaths(HWND hDlg)
{
    std::vector<std::wstring> paths;
    const int n = static_cast<int>(SendMessageA(List(hDlg), LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        paths.push_back(CellTextW(List(hDlg), i, 1));
    return paths;
}

// The quotes show where each path begins and ends, so a stray space or an empty path can be seen
// in a failure message.
std::string DescribeW(const std::vector<std::wstring>& paths)
{
    std::string s;
    for (const std::wstring& p : paths)
        s += "\"" + Narrow(p) + "\" ";
    return s;
}

// The text of a message box.
std::wstring MessageText(HWND hBox)
{
    return WideWindowText(GetDlgItem(hBox, 0xFFFF));
}

// A folder with text files, a program, a picture and version control, names in any language.
struct FilterTree {
    // The members are set up before this body runs, so the temporary folder and the list of names
    // are ready here. The folders are made before the files that go into them, and the first,
    // empty suffix makes the root itself.
    FilterTree()
    {
        root = dir / std::wstring(L"树");
        for (const wchar_t* folder : {L"", L"\\.git", L"\\子目录"})
            CreateDirectoryW((root + folder).c_str(), nullptr);
        // The length 4 is given because a string built from the literal alone would end at its
        // first zero byte.
        for (const std::wstring& name : NAMES)
            WriteBytes(root + L"\\" + name, name.find(L".exe") != std::wstring::npos ? std::string("MZ\0\0", 4) : "text");
    }
    // Gives full paths in sorted order, to be compared with rows that went through Sorted: these
    // tests check which files were taken, not the order of the walk.
    std::vector<std::wstring> Paths(const std::set<std::wstring>& names) const
    {
        std::vector<std::wstring> paths;
        for (const std::wstring& name : names)
            paths.push_back(root + L"\\" + name);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    const std::set<std::wstring> NAMES = {L"说明.txt",   L"数据.CSV",     L"한국어.md",   L"\U0001F600.txt",
                                          L"tool.exe",   L"图.png",       L".git\\config", L".git\\index.txt",
                                          L"子目录\\notes.TXT"};
    CTempDir dir;
    std::wstring root;
};

std::vector<std::wstring> Sorted(std::vector<std::wstring> v)
{
    std::sort(v.begin(), v.end());
    return v;
}
}

TEST(JobList, AddFolderKeepsTheFilesTheNameBoxesName)
{
    // Settings outlive a dialog, so they are cleared first, to see the defaults, and again at the
    // end, so that other tests do not start with these masks.
    ForgetSettings();
    const FilterTree tree;
    const struct Case {
        const wchar_t* include;
        const wchar_t* exclude;
        std::set<std::wstring> names;
    } cases[] = {
        {L"*.*", L"", tree.NAMES},
        {L"*.txt;*.csv", L"",
         {L"说明.txt", L"数据.CSV", L"\U0001F600.txt", L".git\\index.txt", L"子目录\\notes.TXT"}},
        {L"*.*", L".git;*.exe;*.PNG",
         {L"说明.txt", L"数据.CSV", L"한국어.md", L"\U0001F600.txt", L"子目录\\notes.TXT"}},
        {L"*.TXT", L".git;子目录", {L"说明.txt", L"\U0001F600.txt"}},
        // As a Chinese input method types them: full-width semicolons and spaces.
        {L"*.txt\u3000\uFF1B\u3000*.csv", L".git\uFF1B子目录",
         {L"说明.txt", L"数据.CSV", L"\U0001F600.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.include) + " / " + Narrow(c.exclude));
        std::vector<std::wstring> paths;
        CMainDlg dlg;
        CUser user;
        user.AtMain([&](HWND h) {
            EXPECT_EQ(BoxText(h, IDC_INCLUDE), L"*.*") << "the default";
            EXPECT_EQ(BoxText(h, IDC_EXCLUDE), L"") << "the default";
            Type(h, IDC_INCLUDE, c.include);
            Type(h, IDC_EXCLUDE, c.exclude);
            // The masks are read from the boxes when the folder is added, so they must be typed
            // before this click.
            RightClick(h, ListPoint(h, -1));
            paths = RowPaths(h);
            // Back to the defaults, which the dialog keeps for the next start.
            Type(h, IDC_INCLUDE, L"*.*");
            Type(h, IDC_EXCLUDE, L"");
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        user.Keys("the menu", ADD_FOLDER_KEYS);
        user.AtDialog("the folder picker", PickFolder(tree.root));
        RunModal(g_app, dlg);
        EXPECT_EQ(user.Pending(), 0u);
        EXPECT_EQ(DescribeW(tree.Paths(c.names)), DescribeW(Sorted(paths)));
    }
    ForgetSettings();
}

TEST(JobList, AMaskThatNamesAPathIsRefusedBeforeAFolderIsChosen)
{
    ForgetSettings();
    std::vector<Row> before, after;
    std::wstring message;
    int nFocus = 0;
    CMainDlg dlg;
    CUser user;
    user.AtMain([&](HWND h) {
        AddRow(h, {"1", "C:\\earlier.txt", "", "", ""});
        Type(h, IDC_EXCLUDE, L".git;src\\*.c");
        before = Rows(h);
        RightClick(h, ListPoint(h, -1));
        after = Rows(h);
        // The dialog runs on this thread, so GetFocus can see its controls. It is read before the
        // box is typed into again, and 0 stands for no focus at all.
        HWND hFocus = GetFocus();
        nFocus = hFocus ? GetDlgCtrlID(hFocus) : 0;
        Type(h, IDC_EXCLUDE, L"");
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    user.Keys("the menu", ADD_FOLDER_KEYS);
    // One dialog is queued. A folder picker coming up after the message would be unexpected, and
    // one in its place would not show the refused mask checked for below.
    user.AtDialog("the message", [&](HWND h) {
        message = MessageText(h);
        ClickOK()(h);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(user.Pending(), 0u);
    EXPECT_NE(message.find(L"src\\*.c"), std::wstring::npos) << Narrow(message);
    EXPECT_EQ(Describe(after), Describe(before)) << "nothing added";
    EXPECT_EQ(nFocus, IDC_EXCLUDE) << "the focus is on the box with the mask";
    ForgetSettings();
}

TEST(JobList, TheBoxesAreKeptBetweenStartsAndFilterAFolderOnTheCommandLine)
{
    ForgetSettings();
    const FilterTree tree;
    {
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            Type(h, IDC_INCLUDE, L"*.txt;*.md");
            Type(h, IDC_EXCLUDE, L"子目录");
            SendDlgItemMessageA(h, IDC_BINARY, BM_CLICK, 0, 0);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        RunModal(g_app, dlg);
    }
    std::wstring include, exclude;
    bool bBinary = false;
    std::vector<std::wstring> paths;
    {
        CMainDlg dlg;
        // Set before the dialog runs, as the command line would be. The first path is a folder, to
        // be walked with the stored masks, and the second names a file directly.
        dlg.m_startPaths = {tree.root, tree.root + L"\\tool.exe"};
        Driver driver;
        driver.Then([&](HWND h) {
            include = BoxText(h, IDC_INCLUDE);
            exclude = BoxText(h, IDC_EXCLUDE);
            bBinary = IsDlgButtonChecked(h, IDC_BINARY) == BST_CHECKED;
            paths = RowPaths(h);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        RunModal(g_app, dlg);
    }
    EXPECT_EQ(include, L"*.txt;*.md");
    EXPECT_EQ(exclude, L"子目录");
    EXPECT_TRUE(bBinary);
    // The folder 子目录 is excluded, but .git is not, so its index.txt comes in through *.txt while
    // config matches neither mask. tool.exe matches neither as well, and is expected just once,
    // for having been named.
    std::vector<std::wstring> expected = tree.Paths({L"说明.txt", L"한국어.md", L"\U0001F600.txt", L".git\\index.txt"});
    expected.push_back(tree.root + L"\\tool.exe");  // named, not walked: always added
    ASSERT_EQ(paths.size(), expected.size()) << DescribeW(paths);
    EXPECT_EQ(paths.back(), expected.back()) << "the file named comes after the folder's files";
    EXPECT_EQ(DescribeW(Sorted(expected)), DescribeW(Sorted(paths)));

    // A mask that cannot be used, kept from the last start: said, and nothing of the command line added.
    CSettings::SetString(L"Include", L"a/b");
    // Starts with an entry, so that a step that never ran cannot pass for an empty list.
    std::vector<std::wstring> refusedRows = {L"unset"};
    CMainDlg dlg;
    dlg.m_startPaths = {tree.root, tree.root + L"\\tool.exe"};
    Driver driver;
    // The message comes up ahead of the main dialog, so it is answered by the first step, and the
    // second step gets the dialog itself. Seen() keeps them in the same order.
    driver.Then(Driver::Click(IDOK));
    driver.Then([&](HWND h) {
        refusedRows = RowPaths(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    ASSERT_EQ(driver.Seen().size(), 2u);
    EXPECT_NE(driver.Seen()[0].wideText.find(L"a/b"), std::wstring::npos) << driver.Seen()[0].text;
    EXPECT_TRUE(refusedRows.empty()) << DescribeW(refusedRows);
    ForgetSettings();
}

TEST(JobList, AListSavedAndOpenedAgainGivesTheSameRows)
{
    CTempDir dir;
    const std::vector<std::wstring> files = {dir / std::wstring(L"说明.txt"), dir / std::wstring(L"한국어.txt"),
                                             dir / std::wstring(L"\U0001F600 笔记.txt"),
                                             dir / std::wstring(L"不在.txt")};
    // Stops one short: the last file is never made. It must still be saved and loaded like the
    // others, and shows up as missing only in the run.
    for (size_t i = 0; i + 1 < files.size(); ++i)
        WriteBytes(files[i], "nothing to find");
    const std::wstring list = dir / std::wstring(L"任务 \U0001F600.mql");

    std::vector<std::wstring> saved;
    {
        CMainDlg dlg;
        dlg.m_startPaths = files;
        CUser user;
        user.AtMain([&](HWND h) {
            saved = RowPaths(h);
            RightClick(h, ListPoint(h, -1));
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        user.Keys("the menu", SAVE_LIST_KEYS);
        user.AtDialog("the file-save dialog", OpenFile(list));
        RunModal(g_app, dlg);
        EXPECT_EQ(user.Pending(), 0u);
    }
    EXPECT_EQ(DescribeW(files), DescribeW(saved));
    // The expected file is built byte by byte: the UTF-8 mark once at the start, then each path
    // followed by a carriage return and a line feed, the last one included.
    std::string bytes = "\xEF\xBB\xBF";
    for (const std::wstring& f : files) {
        char utf8[1024];
        const int n = WideCharToMultiByte(CP_UTF8, 0, f.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
        // Given -1 as the length, the conversion counts the closing zero as well, so one byte is
        // taken off before the path is appended.
        bytes += std::string(utf8, n - 1) + "\r\n";
    }
    EXPECT_EQ(bytes, ReadBytes(list));

    // Opened again below a row already there, then run: the missing file's row says so.
    std::vector<std::wstring> opened;
    std::vector<Row> ran;
    {
        CMainDlg dlg;
        CUser user;
        user.AtMain([&](HWND h) {
            AddRow(h, {"1", "C:\\earlier.txt", "", "", ""});
            RightClick(h, ListPoint(h, -1));
            opened = RowPaths(h);
            Type(h, IDC_FIND, L"foo");
            Type(h, IDC_REPLACE, L"bar");
            RunToEnd(h);
            ran = Rows(h);
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        user.Keys("the menu", OPEN_LIST_KEYS);
        user.AtDialog("the file-open dialog", OpenFile(list));
        RunModal(g_app, dlg);
        EXPECT_EQ(user.Pending(), 0u);
    }
    std::vector<std::wstring> expected = {L"C:\\earlier.txt"};
    // Opening a list appends to the rows already there and does not replace them: one earlier row
    // and four from the list make five.
    expected.insert(expected.end(), files.begin(), files.end());
    EXPECT_EQ(DescribeW(expected), DescribeW(opened));
    ASSERT_EQ(ran.size(), 5u);
    // The two count cells stay empty for a file that cannot be opened, so the joined text is the
    // number 5 followed directly by the result.
    EXPECT_EQ(ran[4][0] + ran[4][2] + ran[4][3] + ran[4][4], "5不能打开文件");
    EXPECT_EQ(ran[1][4], "没有替换");
}

TEST(JobList, OpeningAListAddsOneRowALineAndRefusesAListNotInUtf8)
{
    CTempDir dir;
    MakeDir(dir / "folder");
    WriteBytes(dir / "folder\\inside.txt", "text");
    const std::string written = dir / "by hand.txt";
    // Empty lines, a folder (which becomes a row of its own, not walked), LF alone, CR alone, a second
    // list's mark, and a path from the list's folder.
    WriteBytes(written, "\r\n" + (dir / "folder") + "\n\n" + (dir / "a.txt") + "\r" +
                            "\xEF\xBB\xBF" "folder\\inside.txt\r\n");
    const std::string gbk = dir / "gbk.mql";
    WriteBytes(gbk, (dir / "说明.txt") + "\r\n");  // the test's narrow text is code page 936

    std::vector<std::wstring> afterHand, afterGbk;
    std::wstring message;
    CMainDlg dlg;
    CUser user;
    user.AtMain([&](HWND h) {
        RightClick(h, ListPoint(h, -1));
        afterHand = RowPaths(h);
        // The second list is opened on top of the first one's rows. They must come through the
        // refusal unchanged, which is why both states are kept.
        RightClick(h, ListPoint(h, -1));
        afterGbk = RowPaths(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    user.Keys("the menu", OPEN_LIST_KEYS);
    user.AtDialog("the file-open dialog", OpenFile(written));
    user.Keys("the menu again", OPEN_LIST_KEYS);
    user.AtDialog("the file-open dialog again", OpenFile(gbk));
    user.AtDialog("the refusal", [&](HWND h) {
        message = MessageText(h);
        ClickOK()(h);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(user.Pending(), 0u);
    EXPECT_EQ(DescribeW({Widen(dir / "folder"), Widen(dir / "a.txt"), Widen(dir / "folder\\inside.txt")}),
              DescribeW(afterHand));
    EXPECT_EQ(DescribeW(afterHand), DescribeW(afterGbk)) << "nothing added";
    // Just the name of the encoding is looked for, so the rest of the message may be reworded
    // without breaking the test.
    EXPECT_NE(message.find(L"UTF-8"), std::wstring::npos) << Narrow(message);
}
