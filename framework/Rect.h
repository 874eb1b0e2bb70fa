// CRect: a RECT with its width, height and the usual adjustments.
#pragma once
#include <windows.h>

// Adds no data to RECT, so it can be passed wherever the system reads or fills one.
class CRect : public RECT {
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    CRect(const RECT& rc) { *static_cast<RECT*>(this) = rc; }

    // Right and bottom lie just outside: edges 2 and 5 give 3. Crossed edges give a negative size.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }

    void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    // Negative amounts shrink the rectangle on every side.
    void InflateRect(int x, int y) { left -= x; top -= y; right += x; bottom += y; }
    // DeflateRect(2, 1) takes 4 off the width and 2 off the height; too large an amount crosses
    // the edges, which IsRectEmpty reports as empty.
    void DeflateRect(int x, int y) { InflateRect(-x, -y); }
    void OffsetRect(int x, int y) { left += x; top += y; right += x; bottom += y; }

    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }

    friend bool operator==(const CRect& a, const CRect& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    friend bool operator!=(const CRect& a, const CRect& b) { return !(a == b); }
};
