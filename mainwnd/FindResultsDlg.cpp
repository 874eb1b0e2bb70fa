/*
 * Lists the occurrences of a shared COccurrenceStore in a modeless window that is reused from one
 * search to the next. ShowResults takes the store, creates and places the window if needed, and
 * Fill hands the list only a line count; the text is fetched when a line is painted or copied.
 * Custom drawing paints the text column, while OnGetDispInfo supplies text for cells the list
 * draws itself. OnInitDialog measures the template, and Layout and the minimum size depend on
 * those measurements. OnDestroy saves the position and releases what OnInitDialog set up, so the
 * window can be created again.
 */
#include "mainwnd/FindResultsDlg.h"
#include "app/Settings.h"
#include "res/resource.h"
#include <shellapi.h>
#include <cstdio>
#include <cwchar>

const wchar_t CFindResultsDlg::PLACE_SETTING[] = L"FindResultsPlace";

namespace {
// Room between a cell's edge and its text, as the list leaves it for its own cells.
const int CELL_PADDING = 6;
}

BEGIN_MESSAGE_MAP(CFindResultsDlg, CDialog)
    ON_MESSAGE(WM_SIZE, OnSize)
    ON_MESSAGE(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    ON_WM_DESTROY()
    ON_NOTIFY(LVN_GETDISPINFOW, IDC_RESULTS, OnGetDispInfo)
    ON_NOTIFY(NM_CUSTOMDRAW, IDC_RESULTS, OnCustomDraw)
    ON_NOTIFY(NM_DBLCLK, IDC_RESULTS, OnDblclk)
    ON_NOTIFY(NM_RETURN, IDC_RESULTS, OnReturn)
    ON_NOTIFY(LVN_KEYDOWN, IDC_RESULTS, OnKeydown)
END_MESSAGE_MAP()

CFindResultsDlg::CFindResultsDlg() : CDialog(IDD_FIND_RESULTS)
{
}

// Destroying the window here lets OnDestroy run while the list wrapper, the font and the store
// still exist.
CFindResultsDlg::~CFindResultsDlg()
{
    Close();
}

BOOL CFindResultsDlg::ShowResults(CWnd* pOwner, std::shared_ptr<const COccurrenceStore> pStore)
{
    // The store is replaced before the window is touched, so any painting from here on uses the
    // new results.
    m_pStore = std::move(pStore);
    if (!m_hWnd) {
        if (!Create(pOwner))
            return FALSE;
        // Only a newly created window is placed; one already open stays where the user moved it.
        Place(pOwner);
    }
    Fill();
    // Beside the main dialog, which keeps the keyboard: Enter and Esc there do what they did before.
    ShowWindow(IsIconic() ? SW_SHOWNOACTIVATE : SW_SHOWNA);
    return TRUE;
}

void CFindResultsDlg::Close()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CFindResultsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_listResults.Attach(::GetDlgItem(m_hWnd, IDC_RESULTS));
    m_listResults.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);

    // The template's margins and the note's height, kept in pixels for every later size.
    RECT rcList, rcNote;
    ::GetWindowRect(m_listResults, &rcList);
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_RESULTS_NOTE), &rcNote);
    // Passing two points converts both corners of the rectangle from screen to client coordinates.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rcList), 2);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rcNote), 2);
    m_nMargin = rcList.left;
    m_nListTop = rcList.top;
    m_nNoteHeight = rcNote.bottom - rcNote.top;
    RECT rcWindow;
    ::GetWindowRect(m_hWnd, &rcWindow);
    // Half the template's size is the smallest the user may drag to, and also the smallest saved
    // size that Place accepts.
    m_minSize = {(rcWindow.right - rcWindow.left) / 2, (rcWindow.bottom - rcWindow.top) / 2};

    // The widths add up to 97 percent of the list: at 600 pixels they are 48, 180, 54 and 300,
    // which leaves 18 spare.
    const int nWidth = rcList.right - rcList.left;
    m_listResults.InsertColumn(COLUMN_NUMBER, "序号", LVCFMT_LEFT, nWidth * 8 / 100);
    m_listResults.InsertColumn(COLUMN_FILE, "文件", LVCFMT_LEFT, nWidth * 30 / 100);
    m_listResults.InsertColumn(COLUMN_LINE, "行", LVCFMT_RIGHT, nWidth * 9 / 100);
    m_listResults.InsertColumn(COLUMN_TEXT, "内容", LVCFMT_LEFT, nWidth * 50 / 100);

    // The occurrence stands out in bold as well as in colour, which a selected line's colours hide.
    LOGFONTA lf;
    const HFONT hFont = reinterpret_cast<HFONT>(m_listResults.SendMessage(WM_GETFONT));
    // The bold font is a copy of the list's own with only the weight changed. If it cannot be
    // made, m_fontMark stays empty and DrawText marks the occurrence by colour alone.
    if (hFont && GetObjectA(hFont, sizeof lf, &lf)) {
        lf.lfWeight = FW_BOLD;
        m_fontMark.CreateFontIndirect(&lf);
    }
    return TRUE;
}

void CFindResultsDlg::Fill()
{
    const bool bReplacements = m_pStore && m_pStore->HasReplacements();
    LVCOLUMNA column = {};
    column.mask = LVCF_WIDTH;
    // GetColumn fails when the column is absent. The window outlives a search, so the replacement
    // column may be left from the previous results, or be missing for the new ones.
    const bool bHasColumn = m_listResults.GetColumn(COLUMN_REPLACEMENT, &column) != FALSE;
    if (bReplacements && !bHasColumn) {
        RECT rc;
        m_listResults.GetClientRect(&rc);
        m_listResults.InsertColumn(COLUMN_REPLACEMENT, "替换为", LVCFMT_LEFT, (rc.right - rc.left) / 4);
    } else if (!bReplacements && bHasColumn) {
        m_listResults.SendMessage(LVM_DELETECOLUMN, COLUMN_REPLACEMENT);
    }

    const size_t nCount = m_pStore ? m_pStore->GetCount() : 0;
    const uint64_t nTotal = m_pStore ? m_pStore->GetTotal() : 0;
    // Index -1 addresses every item. Selection and focus left from the previous results would
    // otherwise carry over to unrelated lines.
    m_listResults.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    m_listResults.SendMessage(LVM_SETITEMCOUNT, nCount, 0);
    ::InvalidateRect(m_listResults, nullptr, TRUE);

    wchar_t szNote[96];
    // The store may hold fewer occurrences than were found: with 5000 found and 1000 held, the
    // note gives both numbers; when they are equal, it gives the total alone.
    if (nTotal > nCount)
        swprintf(szNote, 96, L"共找到 %llu 处，只显示前 %u 处", static_cast<unsigned long long>(nTotal),
                 static_cast<unsigned>(nCount));
    else
        swprintf(szNote, 96, L"共找到 %llu 处", static_cast<unsigned long long>(nTotal));
    std::wstring strNote = szNote;
    // The last file's occurrences are those found before the stop, not all it holds.
    if (m_pStore && m_pStore->IsStopped())
        strNote += L"（查找已停止，最后一个文件未查完）";
    ::SetDlgItemTextW(m_hWnd, IDC_RESULTS_NOTE, strNote.c_str());
    // The first line gets the focus but no selection, so Enter in the list has a file to open
    // straight away.
    if (nCount > 0)
        m_listResults.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
}

void CFindResultsDlg::Place(CWnd* pOwner)
{
    RECT rc;
    ::GetWindowRect(m_hWnd, &rc);
    const int nWidth = rc.right - rc.left, nHeight = rc.bottom - rc.top;

    const CStringW strPlace = CSettings::GetString(PLACE_SETTING, L"");
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    RECT& rcSaved = wp.rcNormalPosition;
    // A saved place is used only if all four numbers can be read, the size is not below the
    // minimum and the rectangle touches a monitor. That rejects an empty setting, and also a place
    // on a screen that is no longer attached.
    if (swscanf(strPlace, L"%ld,%ld,%ld,%ld", &rcSaved.left, &rcSaved.top, &rcSaved.right, &rcSaved.bottom) == 4 &&
        rcSaved.right - rcSaved.left >= m_minSize.cx && rcSaved.bottom - rcSaved.top >= m_minSize.cy &&
        MonitorFromRect(&rcSaved, MONITOR_DEFAULTTONULL)) {
        // SetWindowPlacement also applies a show state. Hidden keeps the window out of sight until
        // ShowResults shows it without activating it.
        wp.showCmd = SW_HIDE;
        ::SetWindowPlacement(m_hWnd, &wp);
        return;
    }

    // Right of the owner where the screen has room, else as far right as it has.
    RECT rcOwner = rc;
    if (pOwner && pOwner->GetSafeHwnd())
        ::GetWindowRect(*pOwner, &rcOwner);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromRect(&rcOwner, MONITOR_DEFAULTTONEAREST), &mi);
    const RECT& rcWork = mi.rcWork;
    // With a work area from 0 to 1920, an owner ending at 1500 and a width of 600, x + nWidth is
    // 2100, so x moves back to 1320. The left and top limits are tested last, so a window larger
    // than the work area keeps its top left corner visible.
    int x = rcOwner.right, y = rcOwner.top;
    if (x + nWidth > rcWork.right)
        x = rcWork.right - nWidth;
    if (x < rcWork.left)
        x = rcWork.left;
    if (y + nHeight > rcWork.bottom)
        y = rcWork.bottom - nHeight;
    if (y < rcWork.top)
        y = rcWork.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFindResultsDlg::OnDestroy()
{
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    if (::GetWindowPlacement(m_hWnd, &wp)) {
        // The normal position is the restored rectangle, so closing a minimised or maximised
        // window still saves a usable size.
        const RECT& rc = wp.rcNormalPosition;
        wchar_t szPlace[64];
        swprintf(szPlace, 64, L"%ld,%ld,%ld,%ld", rc.left, rc.top, rc.right, rc.bottom);
        CSettings::SetString(PLACE_SETTING, szPlace);
    }
    // The list control goes down with the dialog. The wrapper must let go of its handle so that
    // the next OnInitDialog can attach a new one; the font is likewise made anew.
    m_listResults.Detach();
    m_fontMark.DeleteObject();
}

LRESULT CFindResultsDlg::OnSize(WPARAM wParam, LPARAM)
{
    if (wParam != SIZE_MINIMIZED)
        Layout();
    return 0;
}

LRESULT CFindResultsDlg::OnGetMinMaxInfo(WPARAM, LPARAM lParam)
{
    MINMAXINFO* pInfo = reinterpret_cast<MINMAXINFO*>(lParam);
    // This message can arrive during creation, before OnInitDialog has measured anything; the
    // system's own limits stand until then.
    if (m_minSize.cx > 0) {
        pInfo->ptMinTrackSize.x = m_minSize.cx;
        pInfo->ptMinTrackSize.y = m_minSize.cy;
    }
    return 0;
}

void CFindResultsDlg::Layout()
{
    // A size message may also come before the list is attached, when the margins are still zero.
    if (!m_listResults.GetSafeHwnd())
        return;
    RECT rc;
    GetClientRect(&rc);
    const int nWidth = rc.right - 2 * m_nMargin;
    // Splits the free height above the list two to one around the note. With the list at 40 and a
    // note 16 high, 24 pixels are free and the note starts at 16, leaving 16 above it and 8 below.
    const int nNoteTop = m_nListTop - m_nNoteHeight - (m_nListTop - m_nNoteHeight) / 3;
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_RESULTS_NOTE), nullptr, m_nMargin, nNoteTop, nWidth, m_nNoteHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    const int nHeight = rc.bottom - m_nMargin - m_nListTop;
    ::SetWindowPos(m_listResults, nullptr, m_nMargin, m_nListTop, nWidth, nHeight > 0 ? nHeight : 0,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring CFindResultsDlg::CellText(int nItem, int nColumn) const
{
    // An index outside the current store gives an empty cell, not an error.
    if (!m_pStore || nItem < 0 || static_cast<size_t>(nItem) >= m_pStore->GetCount())
        return std::wstring();
    return CellText(m_pStore->Get(static_cast<size_t>(nItem)), nItem, nColumn);
}

std::wstring CFindResultsDlg::CellText(const COccurrenceStore::COccurrence& o, int nItem, int nColumn) const
{
    switch (nColumn) {
    case COLUMN_NUMBER:
        // The number comes from the occurrence's own nRow, counted from one, not from its position
        // nItem in this list.
        return std::to_wstring(o.nRow + 1);
    case COLUMN_FILE:
        return m_pStore->GetPath(static_cast<size_t>(nItem));
    case COLUMN_LINE:
        // A line that could not be counted, its file changed since, is left blank.
        return o.nLine ? std::to_wstring(o.nLine) : std::wstring();
    case COLUMN_TEXT:
        return o.strText;
    case COLUMN_REPLACEMENT:
        return o.strReplacement;
    }
    return std::wstring();
}

void CFindResultsDlg::OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult)
{
    LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(pNMHDR)->item;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const std::wstring s = CellText(item.iItem, item.iSubItem);
        // One character is kept for the terminating null, so a buffer of 260 takes at most 259
        // characters and longer text is cut.
        const size_t n = s.size() < static_cast<size_t>(item.cchTextMax - 1) ? s.size() : item.cchTextMax - 1;
        wmemcpy(item.pszText, s.data(), n);
        item.pszText[n] = 0;
    }
    *pResult = 0;
}

// Each stage must ask for the next: the list reports single items, and then their cells, only
// because of the values returned here. Only the text column is painted by DrawText; the others
// keep the default drawing.
void CFindResultsDlg::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult)
{
    const NMLVCUSTOMDRAW& cd = *reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    switch (cd.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // The lines are read from their files, which may have changed since the last paint.
        if (m_pStore)
            m_pStore->ReadAgain();
        *pResult = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT:
        *pResult = CDRF_NOTIFYSUBITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        if (cd.iSubItem == COLUMN_TEXT) {
            DrawText(cd);
            *pResult = CDRF_SKIPDEFAULT;
            return;
        }
        break;
    }
    *pResult = CDRF_DODEFAULT;
}

// The line's text with the occurrence in bold and, unless the line is selected, in its own colour.
void CFindResultsDlg::DrawText(const NMLVCUSTOMDRAW& cd)
{
    const int nItem = static_cast<int>(cd.nmcd.dwItemSpec);
    if (!m_pStore || nItem < 0 || static_cast<size_t>(nItem) >= m_pStore->GetCount())
        return;
    const COccurrenceStore::COccurrence o = m_pStore->Get(static_cast<size_t>(nItem));
    // LVM_GETSUBITEMRECT takes its input in the rectangle itself: left holds the part wanted and
    // top the column index.
    RECT rcCell = {LVIR_BOUNDS, COLUMN_TEXT, 0, 0};
    if (!m_listResults.SendMessage(LVM_GETSUBITEMRECT, nItem, reinterpret_cast<LPARAM>(&rcCell)))
        return;
    const HDC hDC = cd.nmcd.hdc;
    const bool bSelected = (m_listResults.GetItemState(nItem, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    const bool bFocus = ::GetFocus() == m_listResults.GetSafeHwnd();
    COLORREF crBack = GetSysColor(COLOR_WINDOW), crText = GetSysColor(COLOR_WINDOWTEXT), crMark = MARK_COLOR;
    if (bSelected) {
        // A selection in a list without the focus gets the quieter button colours.
        crBack = GetSysColor(bFocus ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
        crText = crMark = GetSysColor(bFocus ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
    }
    const HBRUSH hBack = CreateSolidBrush(crBack);
    FillRect(hDC, &rcCell, hBack);
    DeleteObject(hBack);

    RECT rcClip = rcCell;
    rcClip.left += CELL_PADDING;
    rcClip.right -= CELL_PADDING;
    const int nSavedDC = SaveDC(hDC);
    IntersectClipRect(hDC, rcClip.left, rcClip.top, rcClip.right, rcClip.bottom);
    SetBkMode(hDC, TRANSPARENT);
    // With TA_UPDATECP, TextOutW ignores its coordinates and starts at the current position, then
    // moves it past the text. The three pieces therefore join up without being measured, although
    // the middle one is bold.
    SetTextAlign(hDC, TA_LEFT | TA_TOP | TA_UPDATECP);
    const HFONT hFont = reinterpret_cast<HFONT>(m_listResults.SendMessage(WM_GETFONT));
    if (hFont)
        SelectObject(hDC, hFont);
    TEXTMETRICW tm;
    GetTextMetricsW(hDC, &tm);
    // Centres the text vertically: a cell from 40 to 60 and a text height of 16 give 42.
    MoveToEx(hDC, rcClip.left, (rcCell.top + rcCell.bottom - tm.tmHeight) / 2, nullptr);
    const wchar_t* p = o.strText.c_str();
    SetTextColor(hDC, crText);
    TextOutW(hDC, 0, 0, p, static_cast<int>(o.nMarkStart));
    if (m_fontMark.GetSafeHandle())
        SelectObject(hDC, m_fontMark);
    SetTextColor(hDC, crMark);
    TextOutW(hDC, 0, 0, p + o.nMarkStart, static_cast<int>(o.nMarkLength));
    if (hFont)
        SelectObject(hDC, hFont);
    SetTextColor(hDC, crText);
    // The mark must lie within strText, or this subtraction would wrap. For "ab foo cd" with the
    // mark at 3 and length 3, the pieces are "ab ", "foo" and " cd".
    const size_t nAfter = o.nMarkStart + o.nMarkLength;
    TextOutW(hDC, 0, 0, p + nAfter, static_cast<int>(o.strText.size() - nAfter));
    // Puts back the font, colours, clip and alignment the list had given the DC.
    RestoreDC(hDC, nSavedDC);
}

void CFindResultsDlg::OnDblclk(NMHDR* pNMHDR, LRESULT* pResult)
{
    // A double click on empty space gives item -1, which OpenItem ignores.
    OpenItem(reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem);
    *pResult = 0;
}

void CFindResultsDlg::OnReturn(NMHDR*, LRESULT* pResult)
{
    OnOK();
    *pResult = 0;
}

void CFindResultsDlg::OnOK()
{
    OpenItem(m_listResults.GetNextItem(-1, LVNI_FOCUSED));
}

void CFindResultsDlg::OnCancel()
{
    // The window is modeless, so it is destroyed directly and not through EndDialog, which is
    // meant for modal dialogs.
    DestroyWindow();
}

// Esc is posted, not handled on the spot, so the window is destroyed only after the list's
// notification has returned.
void CFindResultsDlg::OnKeydown(NMHDR* pNMHDR, LRESULT* pResult)
{
    const WORD vk = reinterpret_cast<NMLVKEYDOWN*>(pNMHDR)->wVKey;
    if (vk == 'C' && (GetKeyState(VK_CONTROL) & 0x8000))
        CopySelection();
    else if (vk == VK_ESCAPE)
        // The main dialog's modal loop, not this window's, takes the keys: Esc reaches the list.
        PostMessage(WM_COMMAND, IDCANCEL);
    *pResult = 0;
}

void CFindResultsDlg::OpenItem(int nItem)
{
    if (!m_pStore || nItem < 0 || static_cast<size_t>(nItem) >= m_pStore->GetCount())
        return;
    OpenFile(m_pStore->GetPath(static_cast<size_t>(nItem)));
}

void CFindResultsDlg::OpenFile(const std::wstring& strPath)
{
    const HINSTANCE hResult = ShellExecuteW(m_hWnd, nullptr, strPath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32; the handle is not a real instance.
    if (reinterpret_cast<INT_PTR>(hResult) <= 32) {
        const std::wstring strText = L"不能打开文件：\r\n" + strPath;
        ::MessageBoxW(m_hWnd, strText.c_str(), L"查找结果", MB_OK | MB_ICONEXCLAMATION);
    }
}

void CFindResultsDlg::CopySelection()
{
    if (!m_pStore)
        return;
    m_pStore->ReadAgain();
    // The column constants start at zero, so this gives five columns with replacements and four
    // without.
    const int nColumns = m_pStore->HasReplacements() ? COLUMN_REPLACEMENT + 1 : COLUMN_TEXT + 1;
    std::wstring strText;
    for (int nItem = m_listResults.GetNextItem(-1, LVNI_SELECTED); nItem >= 0;
         nItem = m_listResults.GetNextItem(nItem, LVNI_SELECTED)) {
        // The line is read from its file once for all its columns.
        const COccurrenceStore::COccurrence o = m_pStore->Get(static_cast<size_t>(nItem));
        for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
            if (nColumn > 0)
                strText += L'\t';
            strText += CellText(o, nItem, nColumn);
        }
        strText += L"\r\n";
    }
    // With nothing selected, the clipboard keeps what it had.
    if (strText.empty() || !OpenClipboard(m_hWnd))
        return;
    EmptyClipboard();
    // The size counts the terminating null, which CF_UNICODETEXT requires.
    const size_t nBytes = (strText.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, nBytes)) {
        if (void* p = GlobalLock(hMem)) {
            memcpy(p, strText.c_str(), nBytes);
            GlobalUnlock(hMem);
            // Once SetClipboardData succeeds, the system owns the memory, so it is freed here only
            // on failure.
            if (!SetClipboardData(CF_UNICODETEXT, hMem))
                GlobalFree(hMem);
        } else {
            GlobalFree(hMem);
        }
    }
    CloseClipboard();
}
