// CWnd: a window handle bound to an object; messages reach the object's handlers through its message map.
#pragma once
#include "CmdTarget.h"
#include "String.h"
#include "StringW.h"

class CMenu;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    HWND m_hWnd = nullptr;

    CWnd() {}
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    // The object bound to hWnd; for a window without one, a temporary object that lives
    // until that window is gone.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    BOOL Attach(HWND hWnd);
    HWND Detach();

    int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = nullptr, UINT nType = MB_OK);
    CWnd* GetDlgItem(int nID) const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    // Sent and posted as ANSI messages: text they carry is in the ANSI code page, and the system
    // converts it for a wide window.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SetWindowText(LPCSTR lpszString);
    void SetWindowText(LPCWSTR lpszString);
    // In the ANSI code page: a character it lacks comes out as its default character.
    void GetWindowText(CString& rString) const;
    // The text as it is.
    void GetWindowText(CStringW& rString) const;
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL DestroyWindow();
    CMenu* GetSystemMenu(BOOL bRevert) const;
    // The dots per inch the window is drawn at: its monitor's where the system scales per monitor.
    UINT GetDpi() const;

    // Dispatches one message through the message map; FALSE when no handler took it.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The platform's own handling of the message being dispatched now, in the window's own form
    // (wide or ANSI), in which the message came.
    virtual LRESULT Default();

    // Owner-draw requests for menu items go to the menu object of the item.
    void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);

    // Calls OnWndMsg and reports a framework exception that a handler lets through.
    BOOL DispatchGuarded(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

protected:
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_current = {0, 0, 0};

    // Forgets every bound object whose window no longer exists.
    static void PurgeDeadWindows();
};
