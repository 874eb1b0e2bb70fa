#include "WindowDC.h"
#include "Wnd.h"

IMPLEMENT_DYNAMIC(CWindowDC, CDC)

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->GetSafeHwnd() : nullptr)
{
    Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC()
{
    // A window DC is released, not deleted.
    if (m_hDC)
        ::ReleaseDC(m_hWnd, Detach());
}
