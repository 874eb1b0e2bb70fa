// CMenu: a menu handle, bound permanently to its object by Attach so owner-draw requests find it.
#pragma once
#include "Object.h"
#include <windows.h>

class CWnd;

class CMenu : public CObject {
    DECLARE_DYNAMIC(CMenu)
public:
    HMENU m_hMenu = nullptr;

    CMenu() {}
    // An attached handle is destroyed with the object; Detach first to keep it.
    ~CMenu() override;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    operator HMENU() const { return m_hMenu; }
    BOOL Attach(HMENU hMenu);
    HMENU Detach();
    // Fails, making none, when this object holds a menu already.
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();

    // The object bound to hMenu; for an unbound handle, a temporary object that does not own it.
    static CMenu* FromHandle(HMENU hMenu);
    static CMenu* FromHandlePermanent(HMENU hMenu);

    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr);
    int GetMenuItemCount() const;
    BOOL GetMenuItemInfo(UINT uItem, LPMENUITEMINFOA lpMenuItemInfo, BOOL fByPos = FALSE) const;
    CMenu* GetSubMenu(int nPos) const;

    // While the menu is tracked, measure requests for its items reach MeasureItem. With
    // TPM_RETURNCMD the result is the chosen command id (0 when dismissed), not a flag.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr);

    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);

    // The menu object, within the menu being tracked on this thread, that holds an item with nID.
    static CMenu* FindTrackedItemMenu(UINT nID);
};
