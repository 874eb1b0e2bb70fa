#include "PaintDC.h"
#include "Wnd.h"

IMPLEMENT_DYNAMIC(CPaintDC, CDC)

CPaintDC::CPaintDC(CWnd* pWnd) : m_ps(), m_hWnd(pWnd->GetSafeHwnd())
{
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC()
{
    // The DC belongs to the paint cycle: EndPaint gives it back, it is never deleted.
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
}
