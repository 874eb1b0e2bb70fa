/*
 * Holds one device context handle and passes drawing calls on to GDI with it. A handle comes in
 * through Attach, directly or from CreateCompatibleDC, and goes out through Detach, which gives it
 * to the caller, or DeleteDC, which destroys it. The drawing methods don't test for an empty
 * object, so a handle must be in place before they are of use.
 */
#include "DC.h"
#include "Bitmap.h"
#include "Brush.h"
#include "Font.h"
#include "Pen.h"

IMPLEMENT_DYNAMIC(CDC, CObject)

CDC::~CDC()
{
    DeleteDC();
}

BOOL CDC::Attach(HDC hDC)
{
    // Refusing a second handle keeps the first from being overwritten and leaked. On FALSE the
    // caller still owns hDC.
    if (!hDC || m_hDC)
        return FALSE;
    m_hDC = hDC;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC h = m_hDC;
    m_hDC = nullptr;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC)
{
    // The test for a held handle comes first, so that no DC is made which Attach would refuse and
    // nobody would delete.
    return !m_hDC && Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr));
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    // Detach clears m_hDC before the deletion, so the destructor, after an explicit DeleteDC,
    // finds null and doesn't delete the handle twice.
    return ::DeleteDC(Detach());
}

HFONT CDC::SelectObject(CFont* pFont)
{
    return static_cast<HFONT>(::SelectObject(m_hDC, pFont->GetSafeHandle()));
}

HBRUSH CDC::SelectObject(CBrush* pBrush)
{
    return static_cast<HBRUSH>(::SelectObject(m_hDC, pBrush->GetSafeHandle()));
}

HPEN CDC::SelectObject(CPen* pPen)
{
    return static_cast<HPEN>(::SelectObject(m_hDC, pPen->GetSafeHandle()));
}

HBITMAP CDC::SelectObject(CBitmap* pBitmap)
{
    // GDI takes a bitmap into memory DCs only, and into one at a time; otherwise the result is
    // null.
    return static_cast<HBITMAP>(::SelectObject(m_hDC, pBitmap->GetSafeHandle()));
}

HGDIOBJ CDC::SelectObject(HGDIOBJ hObject)
{
    return ::SelectObject(m_hDC, hObject);
}

HGDIOBJ CDC::SelectStockObject(int nIndex)
{
    return ::SelectObject(m_hDC, ::GetStockObject(nIndex));
}

BOOL CDC::PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop)
{
    return ::PatBlt(m_hDC, x, y, nWidth, nHeight, dwRop);
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop)
{
    // A null source suits raster operations that read none, such as BLACKNESS.
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, dwRop);
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF crColor)
{
    // ExtTextOut with an opaque rectangle fills in the background colour without a brush.
    const COLORREF crOld = ::SetBkColor(m_hDC, crColor);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, crOld);
}

int CDC::DrawText(LPCSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat)
{
    return ::DrawTextA(m_hDC, lpszString, nCount, lpRect, nFormat);
}

int CDC::DrawText(const CString& str, LPRECT lpRect, UINT nFormat)
{
    return DrawText(str, str.GetLength(), lpRect, nFormat);
}

BOOL CDC::DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags)
{
    return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags);
}

BOOL CDC::TextOut(int x, int y, LPCSTR lpszString, int nCount)
{
    return ::TextOutA(m_hDC, x, y, lpszString, nCount);
}

BOOL CDC::TextOut(int x, int y, const CString& str)
{
    return TextOut(x, y, str, str.GetLength());
}

POINT CDC::MoveTo(int x, int y)
{
    // Set beforehand, so that a failed MoveToEx yields (0, 0) and not an undefined point.
    POINT pt = {0, 0};
    ::MoveToEx(m_hDC, x, y, &pt);
    return pt;
}

BOOL CDC::LineTo(int x, int y)
{
    return ::LineTo(m_hDC, x, y);
}

BOOL CDC::Rectangle(int x1, int y1, int x2, int y2)
{
    return ::Rectangle(m_hDC, x1, y1, x2, y2);
}

int CDC::GetClipBox(LPRECT lpRect) const
{
    return ::GetClipBox(m_hDC, lpRect);
}

COLORREF CDC::SetTextColor(COLORREF crColor)
{
    return ::SetTextColor(m_hDC, crColor);
}

COLORREF CDC::GetTextColor() const
{
    return ::GetTextColor(m_hDC);
}

COLORREF CDC::SetBkColor(COLORREF crColor)
{
    return ::SetBkColor(m_hDC, crColor);
}

COLORREF CDC::GetBkColor() const
{
    return ::GetBkColor(m_hDC);
}

int CDC::SetBkMode(int nBkMode)
{
    // With TRANSPARENT, text leaves the pixels behind it alone; with OPAQUE, they take the
    // SetBkColor colour.
    return ::SetBkMode(m_hDC, nBkMode);
}

int CDC::GetBkMode() const
{
    return ::GetBkMode(m_hDC);
}
