/*
 * Turns calls into messages to a list-view control, which holds the rows, columns and text itself;
 * no copy is kept here. Calls that need more than an index fill a zeroed structure on the stack,
 * so a field left unset is 0, and pass its address for the length of the message. Reading text is
 * the one case that may take several messages, as the buffer has to grow until the text fits.
 */
#include "ListCtrl.h"
#include <vector>

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

int CListCtrl::InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem)
{
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.fmt = nFormat;
    column.pszText = const_cast<LPSTR>(lpszColumnHeading);
    // A field counts only when its mask bit is set. A negative width is therefore left to the
    // control, while 0 is passed on as a real width.
    if (nWidth >= 0) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    if (nSubItem >= 0) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, nCol, reinterpret_cast<LPARAM>(&column)));
}

BOOL CListCtrl::GetColumn(int nCol, LVCOLUMNA* pColumn) const
{
    // The caller sets pColumn->mask to say which fields it wants, and for the heading also pszText
    // and cchTextMax.
    return static_cast<BOOL>(SendMessage(LVM_GETCOLUMNA, nCol, reinterpret_cast<LPARAM>(pColumn)));
}

int CListCtrl::GetItemCount() const
{
    return static_cast<int>(SendMessage(LVM_GETITEMCOUNT));
}

int CListCtrl::InsertItem(int nItem, LPCSTR lpszItem)
{
    // iSubItem stays 0, since an insertion makes a whole row; other cells are filled afterwards by
    // SetItemText.
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    // In a sorted control the row may land elsewhere than nItem, so use the returned index for
    // further calls.
    return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::InsertItem(int nItem, LPCWSTR lpszItem)
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::DeleteItem(int nItem)
{
    // Later rows move up by one, so delete several rows from the highest index down.
    return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, nItem));
}

BOOL CListCtrl::DeleteAllItems()
{
    return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCSTR lpszText)
{
    // This message takes the row from wParam and needs no mask, so neither iItem nor mask is set.
    LVITEMA item = {};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPSTR>(lpszText);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, nItem, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCWSTR lpszText)
{
    LVITEMW item = {};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPWSTR>(lpszText);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, nItem, reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    // The control copies at most the buffer's size and says how much it copied, not how much
    // there is: grow until the text no longer fills the buffer.
    std::vector<char> buf(MAX_PATH + 1);
    for (;;) {
        LVITEMA item = {};
        item.iSubItem = nSubItem;
        // Fetched anew on each turn, because resize may move the buffer.
        item.pszText = buf.data();
        item.cchTextMax = static_cast<int>(buf.size());
        const int n = static_cast<int>(SendMessage(LVM_GETITEMTEXTA, nItem, reinterpret_cast<LPARAM>(&item)));
        // With the first buffer of 261, a count up to 258 is taken as complete. 259 or 260 may
        // mean the text was cut, so the buffer doubles to 522 and the text is read again.
        if (n < static_cast<int>(buf.size()) - 2)
            return CString(item.pszText);
        buf.resize(buf.size() * 2);
    }
}

CStringW CListCtrl::GetItemTextW(int nItem, int nSubItem) const
{
    // As above: grow until the text no longer fills the buffer.
    std::vector<wchar_t> buf(MAX_PATH + 1);
    for (;;) {
        LVITEMW item = {};
        item.iSubItem = nSubItem;
        item.pszText = buf.data();
        // Counted in wide characters, not bytes.
        item.cchTextMax = static_cast<int>(buf.size());
        const int n = static_cast<int>(SendMessage(LVM_GETITEMTEXTW, nItem, reinterpret_cast<LPARAM>(&item)));
        if (n < static_cast<int>(buf.size()) - 2)
            return CStringW(item.pszText);
        buf.resize(buf.size() * 2);
    }
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const
{
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, nItem, nMask));
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    // Only the bits in nMask change, and one that is 0 in nState is cleared: nState 0 with nMask
    // LVIS_SELECTED deselects the row.
    LVITEMA item = {};
    item.state = nState;
    item.stateMask = nMask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, nItem, reinterpret_cast<LPARAM>(&item)));
}

UINT CListCtrl::GetSelectedCount() const
{
    return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT));
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const
{
    // nItem itself is left out of the search, so passing each result back in visits every match
    // until -1.
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, nItem, MAKELPARAM(nFlags, 0)));
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle)
{
    // Styles missing from dwNewStyle are switched off; to add one, combine it with
    // GetExtendedStyle. The result is the previous set.
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, dwNewStyle));
}

DWORD CListCtrl::GetExtendedStyle() const
{
    return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
}
