// CBrush: an owned brush.
#pragma once
#include "GdiObject.h"

class CBrush : public CGdiObject {
    DECLARE_DYNAMIC(CBrush)
public:
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }

    // FALSE when a brush is already held; that one stays in place.
    BOOL CreateSolidBrush(COLORREF crColor);
};
