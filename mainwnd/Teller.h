// CTeller: tells the user something in a message box over a window, with the program's name as its caption.
#pragma once
#include "Wnd.h"

class CTeller {
public:
    explicit CTeller(CWnd& owner) : m_owner(owner) {}

    // A message with OK alone.
    void Tell(LPCSTR lpszText) const;
    void Tell(LPCWSTR lpszText) const;
    // A question; the button pressed (IDOK, IDCANCEL ...).
    int Ask(LPCSTR lpszText, UINT nType) const;

private:
    CWnd& m_owner;
};
