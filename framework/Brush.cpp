/*
 * Makes a solid brush, but only while no handle is held.
 */
#include "Brush.h"

IMPLEMENT_DYNAMIC(CBrush, CGdiObject)

BOOL CBrush::CreateSolidBrush(COLORREF crColor)
{
    return !m_hObject && Attach(::CreateSolidBrush(crColor));
}
