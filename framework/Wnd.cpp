/*
 * Binds window handles to objects and carries messages to their handlers. Two maps per thread hold
 * the bindings: t_permanent points to objects bound by Attach without owning them, and t_temporary
 * owns the objects that FromHandle makes for other windows. DispatchGuarded calls OnWndMsg, which
 * finds the handler in the message map, records the message in m_current and makes the call. A
 * handler that wants the system's own treatment calls Default, which reads m_current back.
 */
#include "Wnd.h"
#include "Exception.h"
#include "MemoryException.h"
#include "Menu.h"
#include "WinApp.h"
#include <map>
#include <memory>
#include <new>

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace {
// Windows belong to the thread that made them, and so do these maps.
thread_local std::map<HWND, CWnd*> t_permanent;
// Erasing an entry deletes its object, so pointers to it end there.
thread_local std::map<HWND, std::unique_ptr<CWnd>> t_temporary;
}

CWnd::~CWnd()
{
    if (m_hWnd) {
        auto it = t_permanent.find(m_hWnd);
        // The entry may belong to another object: when Attach deletes the temporary object of a
        // handle it has just bound, this destructor must leave the new binding in place. The
        // window itself is not destroyed.
        if (it != t_permanent.end() && it->second == this)
            t_permanent.erase(it);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    auto it = t_permanent.find(hWnd);
    return it == t_permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    if (CWnd* p = FromHandlePermanent(hWnd))
        return p;
    auto it = t_temporary.find(hWnd);
    if (it != t_temporary.end())
        return it->second.get();
    // Before a new temporary object is added, those of vanished windows are deleted, which keeps
    // the map from growing without end.
    for (auto t = t_temporary.begin(); t != t_temporary.end();)
        t = IsWindow(t->first) ? std::next(t) : t_temporary.erase(t);
    auto p = std::make_unique<CWnd>();
    p->m_hWnd = hWnd;
    CWnd* result = p.get();
    t_temporary[hWnd] = std::move(p);
    return result;
}

void CWnd::PurgeDeadWindows()
{
    for (auto it = t_permanent.begin(); it != t_permanent.end();) {
        if (!IsWindow(it->first)) {
            // The object outlives its entry, so its handle is cleared first; it then counts as
            // unbound and Attach accepts it again.
            it->second->m_hWnd = nullptr;
            it = t_permanent.erase(it);
        } else {
            ++it;
        }
    }
    for (auto t = t_temporary.begin(); t != t_temporary.end();)
        t = IsWindow(t->first) ? std::next(t) : t_temporary.erase(t);
}

BOOL CWnd::Attach(HWND hWnd)
{
    // An object holds one handle at a time: Detach must come before a second Attach.
    if (!hWnd || m_hWnd)
        return FALSE;
    m_hWnd = hWnd;
    t_permanent[hWnd] = this;
    // Pointers that FromHandle gave out earlier for this window become invalid here; later calls
    // return this object.
    t_temporary.erase(hWnd);
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    if (hWnd) {
        auto it = t_permanent.find(hWnd);
        if (it != t_permanent.end() && it->second == this)
            t_permanent.erase(it);
    }
    m_hWnd = nullptr;
    return hWnd;
}

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType)
{
    CString strCaption = lpszCaption ? CString(lpszCaption) : CWinApp::GetAppTitle();
    return ::MessageBoxA(m_hWnd, lpszText, strCaption, nType);
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

CWnd* CWnd::SetFocus()
{
    // The result is the window that had the focus before, or null if there was none.
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCSTR lpszString)
{
    ::SetWindowTextA(m_hWnd, lpszString);
}

void CWnd::SetWindowText(LPCWSTR lpszString)
{
    ::SetWindowTextW(m_hWnd, lpszString);
}

void CWnd::GetWindowText(CString& rString) const
{
    // The length leaves out the ending zero, hence n + 1: "abc" needs 4 bytes. The reported length
    // can exceed the real one, so ReleaseBuffer cuts at the zero actually written.
    const int n = ::GetWindowTextLengthA(m_hWnd);
    ::GetWindowTextA(m_hWnd, rString.GetBuffer(n + 1), n + 1);
    rString.ReleaseBuffer();
}

void CWnd::GetWindowText(CStringW& rString) const
{
    const int n = ::GetWindowTextLengthW(m_hWnd);
    ::GetWindowTextW(m_hWnd, rString.GetBuffer(n + 1), n + 1);
    rString.ReleaseBuffer();
}

BOOL CWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert));
}

UINT CWnd::GetDpi() const
{
    // GetDpiForWindow came with Windows 10 1607; before it one DPI held for every screen.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up by name once and kept, so the program still loads on systems whose user32.dll
    // lacks the function.
    static const auto pGetDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (pGetDpiForWindow && m_hWnd) {
        // A result of 0 means the handle is not valid, and the device context below answers
        // instead.
        if (const UINT nDpi = pGetDpiForWindow(m_hWnd))
            return nDpi;
    }
    HDC hDC = ::GetDC(m_hWnd);
    const int nDpi = ::GetDeviceCaps(hDC, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hDC);
    return nDpi > 0 ? static_cast<UINT>(nDpi) : 96;
}

// Meaningful only inside a handler, while m_current holds the message being dispatched.
LRESULT CWnd::Default()
{
    // A wide window's procedure gets text in wide form, which only the wide default can read.
    if (::IsWindowUnicode(m_hWnd))
        return ::DefWindowProcW(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
    return ::DefWindowProcA(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    UINT nCode = 0, nID = 0;
    NMHDR* pNMHDR = nullptr;
    // Only these two messages carry a code and an id, the others are looked up with zeros. For
    // WM_COMMAND, a wParam of 0x0001E146 gives nCode 1 and nID 0xE146.
    if (message == WM_COMMAND) {
        nCode = HIWORD(wParam);
        nID = LOWORD(wParam);
    } else if (message == WM_NOTIFY) {
        pNMHDR = reinterpret_cast<NMHDR*>(lParam);
        nCode = pNMHDR->code;
        nID = static_cast<UINT>(pNMHDR->idFrom);
    }

    CCmdTarget* pTarget = this;
    const CMessageMapEntry* e = FindMessageEntry(message, nCode, nID);
    if (!e && message == WM_COMMAND && nID < 0xF000 && CWinApp::GetApp()) {
        // A command that no window takes goes last to the application object (the help command).
        e = CWinApp::GetApp()->FindMessageEntry(message, nCode, nID);
        // Only the plain signature is accepted, because the other cases below call the handler on
        // this window, and the application object is not a CWnd.
        if (e && e->nSig == mqSigVoid)
            pTarget = CWinApp::GetApp();
        else
            e = nullptr;
    }
    // Owner-draw requests get this built-in treatment only when the map has no entry for them. For
    // other messages FALSE tells the caller that nothing handled it.
    if (!e) {
        if (message == WM_MEASUREITEM) {
            OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
            *pResult = TRUE;
            return TRUE;
        }
        if (message == WM_DRAWITEM) {
            OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
            *pResult = TRUE;
            return TRUE;
        }
        return FALSE;
    }

    // A handler may send this window another message, whose dispatch overwrites m_current. The
    // copy is put back afterwards, so the outer handler's Default again sees its own message.
    const CurrentMessage saved = m_current;
    m_current = {message, wParam, lParam};
    *pResult = 0;
    // The entry's signature decides which arguments the handler gets. Void and system command
    // handlers leave the result at 0, while a notify handler may write its own through pResult.
    switch (e->nSig) {
    case mqSigVoid:
        (pTarget->*e->pfn)();
        break;
    case mqSigSysCommand:
        (this->*MqRestore<void, UINT, LPARAM>(e->pfn))(static_cast<UINT>(wParam), lParam);
        break;
    case mqSigHCursor:
        *pResult = reinterpret_cast<LRESULT>((this->*MqRestore<HCURSOR>(e->pfn))());
        break;
    case mqSigNotify:
        (this->*MqRestore<void, NMHDR*, LRESULT*>(e->pfn))(pNMHDR, pResult);
        break;
    case mqSigMessage:
        *pResult = (this->*MqRestore<LRESULT, WPARAM, LPARAM>(e->pfn))(wParam, lParam);
        break;
    case mqSigEnd:
        break;
    }
    m_current = saved;
    return TRUE;
}

BOOL CWnd::DispatchGuarded(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // An exception must never unwind through the system's code: it ends the handler here.
    try {
        return OnWndMsg(message, wParam, lParam, pResult);
    } catch (CException& e) {
        e.ReportError();
    } catch (const std::bad_alloc&) {
        CMemoryException().ReportError();
    }
    *pResult = 0;
    // TRUE marks the message as handled, so the caller does not go on to other handling after the
    // failure has been reported.
    return TRUE;
}

void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    if (lpMeasureItemStruct->CtlType != ODT_MENU)
        return;
    // The request names only the command id: look for it in the menu being tracked.
    CMenu* pMenu = CMenu::FindTrackedItemMenu(lpMeasureItemStruct->itemID);
    if (pMenu)
        pMenu->MeasureItem(lpMeasureItemStruct);
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (lpDrawItemStruct->CtlType != ODT_MENU)
        return;
    // For a menu item hwndItem holds the menu's handle, so the menu is found directly, without the
    // search that measuring needs.
    CMenu* pMenu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(lpDrawItemStruct->hwndItem));
    if (pMenu)
        pMenu->DrawItem(lpDrawItemStruct);
}
