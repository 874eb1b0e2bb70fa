/*
 * Ties menu handles to CMenu objects through two maps, one for objects bound by Attach and one for
 * temporary wrappers made on demand by FromHandle. The maps belong to the thread, so a lookup
 * finds only what was attached on the same thread. TrackPopupMenu notes the menu being shown, and
 * FindTrackedItemMenu searches that menu and its submenus for the object holding an item.
 */
#include "Menu.h"
#include "Wnd.h"
#include <map>
#include <memory>

IMPLEMENT_DYNAMIC(CMenu, CObject)

namespace {
thread_local std::map<HMENU, CMenu*> t_permanent;
thread_local std::map<HMENU, std::unique_ptr<CMenu>> t_temporary;
thread_local HMENU t_hTracked = nullptr;

// Goes depth first and gives the object bound to the menu that directly holds the item. An entry
// that opens a submenu is searched, not compared by id. Where the holding menu has no bound
// object, that level gives null.
CMenu* FindItemMenu(HMENU hMenu, UINT nID)
{
    const int n = ::GetMenuItemCount(hMenu);
    for (int i = 0; i < n; ++i) {
        HMENU hSub = ::GetSubMenu(hMenu, i);
        if (hSub) {
            if (CMenu* p = FindItemMenu(hSub, nID))
                return p;
        } else if (::GetMenuItemID(hMenu, i) == nID) {
            return CMenu::FromHandlePermanent(hMenu);
        }
    }
    return nullptr;
}
}

CMenu::~CMenu()
{
    DestroyMenu();
}

BOOL CMenu::Attach(HMENU hMenu)
{
    if (!hMenu || m_hMenu)
        return FALSE;
    m_hMenu = hMenu;
    t_permanent[hMenu] = this;
    // Frees any wrapper for this handle, so pointers to it from an earlier FromHandle end here.
    t_temporary.erase(hMenu);
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU h = m_hMenu;
    if (h) {
        auto it = t_permanent.find(h);
        // Another object may have attached the same handle since; its entry must stay.
        if (it != t_permanent.end() && it->second == this)
            t_permanent.erase(it);
    }
    m_hMenu = nullptr;
    return h;
}

BOOL CMenu::CreatePopupMenu()
{
    return !m_hMenu && Attach(::CreatePopupMenu());
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    // Detach runs first, so the map holds no entry for a destroyed handle, whose value the system
    // may reuse.
    return ::DestroyMenu(Detach());
}

CMenu* CMenu::FromHandlePermanent(HMENU hMenu)
{
    auto it = t_permanent.find(hMenu);
    return it == t_permanent.end() ? nullptr : it->second;
}

CMenu* CMenu::FromHandle(HMENU hMenu)
{
    if (!hMenu)
        return nullptr;
    if (CMenu* p = FromHandlePermanent(hMenu))
        return p;
    // Temporaries of menus destroyed since would otherwise pile up for the thread's life.
    for (auto t = t_temporary.begin(); t != t_temporary.end();)
        t = ::IsMenu(t->first) ? std::next(t) : t_temporary.erase(t);
    auto& slot = t_temporary[hMenu];
    if (!slot) {
        // A temporary wraps a borrowed handle: it must never destroy it.
        struct CTempMenu : CMenu {
            // Runs before the base destructor, whose DestroyMenu then finds no handle and returns.
            ~CTempMenu() override { m_hMenu = nullptr; }
        };
        slot = std::make_unique<CTempMenu>();
        // Set directly, because Attach would list the wrapper as permanent and erase the very slot
        // that owns it.
        slot->m_hMenu = hMenu;
    }
    return slot.get();
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem)
{
    return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

int CMenu::GetMenuItemCount() const
{
    return ::GetMenuItemCount(m_hMenu);
}

BOOL CMenu::GetMenuItemInfo(UINT uItem, LPMENUITEMINFOA lpMenuItemInfo, BOOL fByPos) const
{
    return ::GetMenuItemInfoA(m_hMenu, uItem, fByPos, lpMenuItemInfo);
}

CMenu* CMenu::GetSubMenu(int nPos) const
{
    return FromHandle(::GetSubMenu(m_hMenu, nPos));
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect)
{
    // The call returns once the menu closes; restoring the earlier value lets an outer tracked
    // menu be found again after a nested one.
    const HMENU hSaved = t_hTracked;
    t_hTracked = m_hMenu;
    const BOOL bResult = ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd ? pWnd->GetSafeHwnd() : nullptr, lpRect);
    t_hTracked = hSaved;
    return bResult;
}

void CMenu::DrawItem(LPDRAWITEMSTRUCT)
{
}

void CMenu::MeasureItem(LPMEASUREITEMSTRUCT)
{
}

CMenu* CMenu::FindTrackedItemMenu(UINT nID)
{
    return t_hTracked ? FindItemMenu(t_hTracked, nID) : nullptr;
}
