// CListCtrl: a list-view control; each call is one message to it. Text in the ANSI code page goes
// by the control's ANSI messages, wide text by its wide ones.
#pragma once
#include "StringW.h"
#include "Wnd.h"
#include <commctrl.h>

class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    CListCtrl() {}

    // nSubItem < 0 gives the column no sub-item index.
    int InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    BOOL GetColumn(int nCol, LVCOLUMNA* pColumn) const;
    int GetItemCount() const;
    // A row with lpszItem as its only content (LVIF_TEXT); the index it got, or -1.
    int InsertItem(int nItem, LPCSTR lpszItem);
    int InsertItem(int nItem, LPCWSTR lpszItem);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    BOOL SetItemText(int nItem, int nSubItem, LPCSTR lpszText);
    BOOL SetItemText(int nItem, int nSubItem, LPCWSTR lpszText);
    // The text of one cell, however long; a character the ANSI code page lacks comes out as its
    // default character.
    CString GetItemText(int nItem, int nSubItem) const;
    // The text of one cell as it is, however long.
    CStringW GetItemTextW(int nItem, int nSubItem) const;
    UINT GetItemState(int nItem, UINT nMask) const;
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    UINT GetSelectedCount() const;
    // The next row after nItem (-1: from the top) that has the LVNI_ flags; -1 when none.
    int GetNextItem(int nItem, int nFlags) const;
    // Sets the extended styles with a mask of 0, that is, all of them.
    DWORD SetExtendedStyle(DWORD dwNewStyle);
    DWORD GetExtendedStyle() const;
};
