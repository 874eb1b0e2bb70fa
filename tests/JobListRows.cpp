/*
 * Works the main dialog from the tests through window messages, so that its own handlers run as
 * they do for a user. Reading and filling the job list goes through list view messages to the
 * control. Clicks and typing are sent when their effect is needed at once, and posted when a
 * message loop has to pick them up. Waiting for a run keeps messages flowing and takes the caption
 * of the execute button as the sign of its state. The one state kept between calls is a single
 * pending click, which a later request replaces.
 */
#include "JobListRows.h"
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstring>

INT_PTR RunModal(CWinApp& app, CMainDlg& dlg)
{
    // The application points to the dialog just while it runs. The pointer is cleared afterwards
    // because dlg belongs to the caller and may be gone soon.
    app.m_pMainWnd = &dlg;
    const INT_PTR nResult = dlg.DoModal();
    app.m_pMainWnd = nullptr;
    return nResult;
}

HWND List(HWND hDlg)
{
    return GetDlgItem(hDlg, IDC_JOBLIST);
}

std::string CellText(HWND hList, int nItem, int nSubItem)
{
    // The buffer starts zeroed, so a cell that can't be read gives an empty string. Text beyond
    // 1023 bytes is cut.
    char buf[1024] = {};
    LVITEMA item = {};
    item.iSubItem = nSubItem;
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    SendMessageA(hList, LVM_GETITEMTEXTA, nItem, reinterpret_cast<LPARAM>(&item));
    return buf;
}

std::wstring CellTextW(HWND hList, int nItem, int nSubItem)
{
    wchar_t buf[1024] = {};
    LVITEMW item = {};
    item.iSubItem = nSubItem;
    item.pszText = buf;
    // Counted in characters, not bytes: sizeof buf would promise twice the room there is.
    item.cchTextMax = 1024;
    SendMessageW(hList, LVM_GETITEMTEXTW, nItem, reinterpret_cast<LPARAM>(&item));
    return buf;
}

void SetCell(HWND hList, int nItem, int nSubItem, const std::string& text)
{
    LVITEMA item = {};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(hList, LVM_SETITEMTEXTA, nItem, reinterpret_cast<LPARAM>(&item));
}

void AddRow(HWND hDlg, const Row& row)
{
    HWND hList = List(hDlg);
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>(row[0].c_str());
    // Inserting sets the first column alone. The other four are filled in at the index returned,
    // which is where the list really put the row.
    const int nItem = static_cast<int>(SendMessageA(hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    for (int i = 1; i < 5; ++i)
        SetCell(hList, nItem, i, row[i]);
}

std::vector<Row> Rows(HWND hDlg)
{
    HWND hList = List(hDlg);
    std::vector<Row> rows(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 5; ++c)
            rows[r][c] = CellText(hList, static_cast<int>(r), c);
    return rows;
}

std::vector<int> Selected(HWND hDlg)
{
    std::vector<int> rows;
    HWND hList = List(hDlg);
    // The search starts after the given row, so -1 begins at the top. With rows 1 and 3 selected,
    // i runs -1, 1, 3 and then -1, which ends the loop.
    for (int i = -1; (i = static_cast<int>(SendMessageA(hList, LVM_GETNEXTITEM, i, LVNI_SELECTED))) != -1;)
        rows.push_back(i);
    return rows;
}

std::string Describe(const std::vector<Row>& rows)
{
    std::string s;
    for (const Row& r : rows)
        s += "[" + r[0] + "|" + r[1] + "|" + r[2] + "|" + r[3] + "|" + r[4] + "] ";
    return s;
}

POINT ListPoint(HWND hDlg, int nItem)
{
    HWND hList = List(hDlg);
    RECT rc;
    if (nItem >= 0) {
        // On the way in, left tells the list which rectangle is wanted. The message then
        // overwrites it with the coordinate.
        rc.left = LVIR_BOUNDS;
        SendMessageA(hList, LVM_GETITEMRECT, nItem, reinterpret_cast<LPARAM>(&rc));
        return {rc.left + 60, (rc.top + rc.bottom) / 2};
    }
    GetClientRect(hList, &rc);
    // Eight pixels above the bottom edge, which is empty space only while the rows don't fill the
    // list.
    return {rc.left + 60, rc.bottom - 8};
}

void RightClick(HWND hDlg, POINT pt)
{
    HWND hList = List(hDlg);
    POINT ptScreen = pt;
    ClientToScreen(hList, &ptScreen);
    SetCursorPos(ptScreen.x, ptScreen.y);
    const LPARAM lPos = MAKELPARAM(pt.x, pt.y);
    // The release is queued before the press is sent. The list may wait for it in a loop of its
    // own inside the press, and would not return if it came later.
    PostMessageA(hList, WM_RBUTTONUP, 0, lPos);
    SendMessageA(hList, WM_RBUTTONDOWN, MK_RBUTTON, lPos);
    MSG msg;
    while (PeekMessageA(&msg, hList, WM_RBUTTONUP, WM_RBUTTONUP, PM_REMOVE))
        DispatchMessageA(&msg);
}

namespace {
BOOL CALLBACK CollectMenuWindow(HWND h, LPARAM lParam)
{
    char cls[16] = {};
    GetClassNameA(h, cls, sizeof cls);
    // "#32768" is the system's window class for menus. A longer class name is cut to 15 characters
    // and still can't match.
    if (strcmp(cls, "#32768") == 0 && IsWindowVisible(h)) {
        *reinterpret_cast<HWND*>(lParam) = h;
        return FALSE;
    }
    return TRUE;
}
}

HWND OpenMenuWindow()
{
    HWND h = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), CollectMenuWindow, reinterpret_cast<LPARAM>(&h));
    return h;
}

bool RunGoing(HWND hDlg)
{
    return WindowText(GetDlgItem(hDlg, IDC_EXECUTE)) == "停止(&S)";
}

void WaitForRunEnd(HWND hDlg, DWORD nTimeoutMs)
{
    // The dialog's messages are handled during the wait. A timeout marks the test as failed but
    // lets it go on, so the caller gets control back.
    EXPECT_TRUE(CDialogDriver::PumpUntil(hDlg, [hDlg] { return !RunGoing(hDlg); }, nTimeoutMs))
        << "the run did not end";
}

void RunToEnd(HWND hDlg)
{
    SendMessageA(GetDlgItem(hDlg, IDC_EXECUTE), BM_CLICK, 0, 0);
    WaitForRunEnd(hDlg);
}

void Type(HWND hDlg, int nID, const std::wstring& text)
{
    HWND hEdit = GetDlgItem(hDlg, nID);
    SetFocus(hEdit);
    SendMessageW(hEdit, EM_SETSEL, 0, -1);
    // With the whole text selected, one backspace empties the box, so an empty text leaves it
    // empty.
    SendMessageW(hEdit, WM_CHAR, VK_BACK, 1);
    for (wchar_t ch : text)
        SendMessageW(hEdit, WM_CHAR, ch, 1);
}

std::wstring BoxText(HWND hDlg, int nID)
{
    wchar_t buf[512] = {};
    GetWindowTextW(GetDlgItem(hDlg, nID), buf, 512);
    return buf;
}

void TypeOnKeyboard(HWND hDlg, int nID, const std::wstring& text)
{
    HWND hEdit = GetDlgItem(hDlg, nID);
    SetFocus(hEdit);
    SendMessageW(hEdit, EM_SETSEL, 0, -1);
    SendMessageW(hEdit, WM_CHAR, VK_BACK, 1);
    // The character rides in the high word, where the system puts it for a key press that carries one.
    for (wchar_t ch : text) {
        // The low word is the repeat count 1 and the high word the character: U+D55C gives
        // 0xD55C0001.
        PostMessageW(hEdit, WM_KEYDOWN, VK_PACKET, MAKELPARAM(1, ch));
        PostMessageW(hEdit, WM_KEYUP, VK_PACKET, MAKELPARAM(1, ch));
    }
}

namespace {
struct PendingClick {
    HWND hButton;
    std::function<bool()> ready;
    UINT_PTR timer;
};
PendingClick g_click = {nullptr, nullptr, 0};

void CALLBACK ClickIfReady(HWND, UINT, UINT_PTR, DWORD)
{
    // Covers a timer message that was already under way when the click was cleared.
    if (!g_click.ready || !g_click.ready())
        return;
    // The timer and g_click are cleared before the click. The click may open a modal dialog, whose
    // loop would call this function again and press the button a second time.
    KillTimer(nullptr, g_click.timer);
    const HWND hButton = g_click.hButton;
    g_click = {nullptr, nullptr, 0};
    SendMessageW(hButton, BM_CLICK, 0, 0);
}
}

void ClickWhen(HWND hButton, std::function<bool()> ready)
{
    if (g_click.timer)
        KillTimer(nullptr, g_click.timer);
    g_click = {hButton, std::move(ready), 0};
    // Without a window the system chooses the timer's id, which is kept so that the timer can be
    // stopped. It fires about every 20 ms, provided this thread is running a message loop.
    g_click.timer = SetTimer(nullptr, 0, 20, ClickIfReady);
}
