#include "MenuXP.h"
#include "AccelKeyText.h"
#include "Bitmap.h"
#include "BorrowedDC.h"
#include "Brush.h"
#include "Pen.h"
#include "WindowDC.h"
#include <cstddef>
#include <new>

IMPLEMENT_DYNAMIC(CMenuXP, CMenu)

namespace {
// Brush xor (source and (destination xor brush)): the brush where the source is black, the
// destination where it is white.
const DWORD ROP_BRUSH_WHERE_BLACK = 0x00B8074A;
const COLORREF WHITE = 0x00FFFFFF;
const int MAX_GRADIENT_COLORS = 256;
}

CMenuXP::CMenuXP()
{
    // The size without iPaddedBorderWidth: what systems before Vista know, and all later ones accept.
    NONCLIENTMETRICSA ncm = {};
    ncm.cbSize = offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth);
    ::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0);
    m_fontItems.CreateFontIndirect(&ncm.lfMenuFont);

    m_crMenuBack = ::GetSysColor(COLOR_MENU);
    m_crSelection = ::GetSysColor(COLOR_HIGHLIGHT);
    m_crSelectionText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_crItemText = ::GetSysColor(COLOR_MENUTEXT);
    m_crGrayedText = ::GetSysColor(COLOR_GRAYTEXT);
    m_crStripFrom = 0x00C00000;
    m_crStripTo = 0;
    m_crIconColumn = m_crMenuBack;
    m_bBreakNext = FALSE;
    m_bBarBreakNext = FALSE;
    m_hBackBitmap = nullptr;
    m_nLook = LOOK_FRAMED;

    CWindowDC dcScreen(nullptr);
    m_nScreenDpi = static_cast<UINT>(::GetDeviceCaps(dcScreen.GetSafeHdc(), LOGPIXELSY));
    if (m_nScreenDpi == 0)
        m_nScreenDpi = 96;
    m_nDpi = m_nScreenDpi;
}

void CMenuXP::SetDpi(UINT nDpi)
{
    if (nDpi == 0 || nDpi == m_nDpi)
        return;
    // The system's menu font for another DPI is the same font scaled: what Windows 10 gives for a
    // monitor, and all that earlier systems, with one DPI for every screen, could want.
    LOGFONTA lf;
    if (m_fontItems.GetLogFont(&lf)) {
        lf.lfHeight = ::MulDiv(lf.lfHeight, static_cast<int>(nDpi), static_cast<int>(m_nDpi));
        lf.lfWidth = ::MulDiv(lf.lfWidth, static_cast<int>(nDpi), static_cast<int>(m_nDpi));
        CFont fontNew;
        if (fontNew.CreateFontIndirect(&lf)) {
            m_fontItems.DeleteObject();
            m_fontItems.Attach(fontNew.Detach());
        }
    }
    m_nDpi = nDpi;
}

int CMenuXP::SystemMetric(int nIndex) const
{
    return ::MulDiv(::GetSystemMetrics(nIndex), static_cast<int>(m_nDpi), static_cast<int>(m_nScreenDpi));
}

CMenuXP::~CMenuXP()
{
    m_fontItems.DeleteObject();
    ReleaseItems();
    m_dcBack.DeleteDC();
    // The CMenu base destroys the menu and unbinds its handle.
}

void CMenuXP::ReleaseItems()
{
    if (m_hBackBitmap) {
        // A bitmap still selected into a DC cannot be deleted: the DC goes first.
        m_dcBack.DeleteDC();
        ::DeleteObject(m_hBackBitmap);
        m_hBackBitmap = nullptr;
    }
    // Without a handle the count is the error value -1: nothing to walk.
    const int nCount = m_hMenu ? GetMenuItemCount() : 0;
    for (int i = 0; i < nCount; ++i) {
        // The full structure size suits both pointer sizes; every system since Windows 2000 takes it.
        MENUITEMINFOA mii = {};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_TYPE | MIIM_DATA;
        if (GetMenuItemInfo(i, &mii, TRUE) && (mii.fType & MFT_OWNERDRAW) && mii.dwItemData) {
            auto* pItem = reinterpret_cast<CMenuXPItemData*>(mii.dwItemData);
            if (pItem->m_dwMarker == CMenuXPItemData::MARKER)
                delete pItem;
        }
        CMenu* pSub = GetSubMenu(i);
        if (pSub && pSub->IsKindOf(RUNTIME_CLASS(CMenuXP)))
            delete pSub;
    }
}

void CMenuXP::SetBackBitmap(HBITMAP hBitmap)
{
    if (m_hBackBitmap) {
        m_dcBack.DeleteDC();
        ::DeleteObject(m_hBackBitmap);
    }
    m_hBackBitmap = hBitmap;
    if (hBitmap) {
        m_dcBack.CreateCompatibleDC(nullptr);
        m_dcBack.SelectObject(hBitmap);
    }
}

BOOL CMenuXP::AppendItem(UINT nFlags, CMenuXPItemData* pItem, ACCEL* pAccel)
{
    nFlags |= MF_OWNERDRAW;
    if (m_bBreakNext)
        nFlags |= MF_MENUBREAK;
    if (m_bBarBreakNext)
        nFlags |= MF_MENUBARBREAK;
    m_bBreakNext = FALSE;
    m_bBarBreakNext = FALSE;

    if (pAccel) {
        CString strKey;
        CAccelKeyText(pAccel).Describe(strKey);
        if (!strKey.IsEmpty())
            pItem->m_strCaption += "\t" + strKey;
    }
    // With MF_OWNERDRAW the "content" is the item data: the record's address.
    return AppendMenu(nFlags, pItem->m_nCmdID, reinterpret_cast<LPCSTR>(pItem));
}

void CMenuXP::MeasureItem(LPMEASUREITEMSTRUCT lpMIS)
{
    if (lpMIS->CtlType != ODT_MENU || !lpMIS->itemData)
        return;
    const auto* pItem = reinterpret_cast<const CMenuXPItemData*>(lpMIS->itemData);
    if (pItem->m_dwMarker != CMenuXPItemData::MARKER)
        return;

    int nWidth, nHeight;
    if (pItem->m_bSideStrip) {
        nHeight = 0;
        nWidth = Scale(pItem->m_nIconExtent);
    } else if (pItem->m_bIsSeparator) {
        nHeight = SystemMetric(SM_CYMENUCHECK) >> 1;
        nWidth = 0;
    } else {
        // Every item is measured bold, so a default item fits as well.
        CWindowDC dc(nullptr);
        LOGFONTA lf;
        m_fontItems.GetLogFont(&lf);
        lf.lfWeight = FW_BOLD;
        CFont fontBold;
        fontBold.CreateFontIndirect(&lf);
        const HFONT hOldFont = dc.SelectObject(&fontBold);
        // No DT_VCENTER: it means nothing to a calculation on Windows, but Wine centres the
        // calculated rectangle on its top edge and so reports half the text's height.
        CRect rcText(0, 0, 0, 0);
        dc.DrawText(pItem->m_strCaption, rcText, DT_CALCRECT | DT_SINGLELINE);
        dc.SelectObject(hOldFont);
        fontBold.DeleteObject();

        const int nIconSide = Scale(pItem->m_nIconExtent + 4);
        nHeight = rcText.Height() > nIconSide ? rcText.Height() : nIconSide;
        nWidth = pItem->m_bIconOnly ? nHeight : rcText.Width() + Scale(2 * pItem->m_nIconExtent + 12);
    }
    // The system adds the width of a check mark to every owner-drawn item; take it back.
    nWidth = nWidth + 1 - SystemMetric(SM_CXMENUCHECK);
    lpMIS->itemWidth = static_cast<UINT>(nWidth);
    lpMIS->itemHeight = static_cast<UINT>(nHeight);
}

void CMenuXP::DrawItem(LPDRAWITEMSTRUCT lpDIS)
{
    if (lpDIS->CtlType != ODT_MENU || !lpDIS->itemData)
        return;
    const auto* pItem = reinterpret_cast<const CMenuXPItemData*>(lpDIS->itemData);

    // The system's DC is borrowed for the call: never deleted, whichever way the call ends.
    CBorrowedDC dc(lpDIS->hDC);
    const CRect rc(lpDIS->rcItem);
    const int h = rc.Height();

    if (pItem->m_bSideStrip) {
        CRect rcClip;
        dc.GetClipBox(rcClip);
        PaintSideStrip(&dc, CRect(rc.left, rcClip.top, rc.right, rcClip.bottom), pItem->m_hItemIcon,
                       pItem->m_strCaption);
    } else if (pItem->m_bIsSeparator) {
        PaintBackground(&dc, rc, FALSE, FALSE);
        CRect rcLine(rc.left, rc.top + h / 2, rc.right, rc.bottom);
        dc.DrawEdge(rcLine, EDGE_ETCHED, BF_TOP);
        if (m_nLook == LOOK_ICON_COLUMN) {
            const int nSide = Scale(pItem->m_nIconExtent + 4);
            PaintIconColumn(&dc, CRect(rc.left, rc.top, rc.left + nSide, rc.top + nSide), FALSE, FALSE, FALSE);
        }
    } else {
        const BOOL bSelected = (lpDIS->itemState & ODS_SELECTED) != 0;
        const BOOL bGrayed = (lpDIS->itemState & ODS_GRAYED) != 0;
        const BOOL bChecked = (lpDIS->itemState & ODS_CHECKED) != 0;
        const BOOL bDefault = (lpDIS->itemState & ODS_DEFAULT) != 0;

        PaintBackground(&dc, rc, bSelected, bGrayed);
        if (m_nLook == LOOK_ICON_COLUMN)
            PaintIconColumn(&dc, CRect(rc.left, rc.top, rc.left + h, rc.bottom), bSelected, bGrayed, bChecked);

        const CRect rcIcon = pItem->m_bIconOnly ? rc : CRect(rc.left, rc.top, rc.left + h, rc.bottom);
        if (pItem->m_hItemIcon || bChecked)
            PaintIconFrame(&dc, rcIcon, bSelected, bGrayed, bChecked);
        CRect rcGlyph = rcIcon;
        rcGlyph.InflateRect(-Scale(2), -Scale(2));
        if (pItem->m_hItemIcon)
            PaintIcon(&dc, rcGlyph, pItem->m_hItemIcon, bSelected, bGrayed, bChecked);
        else if (bChecked)
            PaintCheckGlyph(&dc, rcGlyph, bSelected);

        if (!pItem->m_bIconOnly) {
            const CRect rcText(rc.left + rcIcon.Width() + Scale(2), rc.top, rc.right - Scale(pItem->m_nIconExtent),
                               rc.bottom);
            PaintItemText(&dc, rcText, pItem->m_strCaption, bSelected, bGrayed, bDefault);
        }
    }
}

void CMenuXP::PaintBackground(CDC* pDC, CRect rect, BOOL bSelected, BOOL bGrayed)
{
    if (m_hBackBitmap && (!bSelected || bGrayed)) {
        // Column 0 of the bitmap lines up with the item's left edge, its rows with the menu's.
        pDC->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &m_dcBack, 0, rect.top, SRCCOPY);
        return;
    }
    COLORREF crFill;
    if (!bSelected)
        crFill = m_crMenuBack;
    else if (!bGrayed)
        crFill = m_crSelection;
    else
        crFill = m_nLook == LOOK_ICON_COLUMN ? m_crMenuBack : m_crSelection;
    FillSolid(pDC, rect, crFill);

    if (m_nLook == LOOK_ICON_COLUMN && bSelected && !bGrayed) {
        const HGDIOBJ hOldBrush = pDC->SelectStockObject(NULL_BRUSH);
        const HGDIOBJ hOldPen = pDC->SelectStockObject(BLACK_PEN);
        pDC->Rectangle(rect.left, rect.top, rect.right, rect.bottom);
        pDC->SelectObject(hOldBrush);
        pDC->SelectObject(hOldPen);
    }
}

void CMenuXP::PaintIconColumn(CDC* pDC, CRect rect, BOOL bSelected, BOOL bGrayed, BOOL)
{
    if (m_nLook == LOOK_ICON_COLUMN && (!bSelected || bGrayed))
        FillSolid(pDC, rect, m_crIconColumn);
}

void CMenuXP::PaintIconFrame(CDC* pDC, CRect rect, BOOL bSelected, BOOL bGrayed, BOOL bChecked)
{
    if (m_nLook == LOOK_FRAMED) {
        FillSolid(pDC, rect, bChecked && !bSelected ? ::GetSysColor(COLOR_BTNHIGHLIGHT) : m_crMenuBack);
        if (!bGrayed && (bSelected || bChecked))
            pDC->DrawEdge(rect, bChecked ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    } else if (m_nLook == LOOK_ICON_COLUMN) {
        if (!bSelected && bChecked && !bGrayed)
            PaintBackground(pDC, rect, TRUE, FALSE);
    }
}

void CMenuXP::PaintIcon(CDC* pDC, CRect rect, HICON hIcon, BOOL bSelected, BOOL bGrayed, BOOL bChecked)
{
    if (bGrayed) {
        PaintEmbossedIcon(pDC, hIcon, rect, FALSE, FALSE);
        return;
    }
    if (m_nLook == LOOK_ICON_COLUMN && bSelected && !bChecked) {
        // Lifted: the icon one pixel up and left over its shadow.
        PaintEmbossedIcon(pDC, hIcon, rect, FALSE, TRUE);
        rect.OffsetRect(-1, -1);
    }
    ::DrawIconEx(pDC->GetSafeHdc(), rect.left, rect.top, hIcon, rect.Width(), rect.Height(), 0, nullptr,
                 DI_NORMAL);
}

void CMenuXP::PaintEmbossedIcon(CDC* pDC, HICON hIcon, CRect rect, BOOL bColorBitmap, BOOL bShadowOnly)
{
    const int w = rect.Width(), h = rect.Height();
    CDC dcMem;
    dcMem.CreateCompatibleDC(pDC);
    CBitmap bmpShape;
    if (bColorBitmap)
        bmpShape.CreateCompatibleBitmap(pDC, w, h);
    else
        bmpShape.CreateBitmap(w, h, 1, 1, nullptr);
    const HBITMAP hOldBitmap = dcMem.SelectObject(&bmpShape);
    dcMem.PatBlt(0, 0, w, h, WHITENESS);
    ::DrawIconEx(dcMem.GetSafeHdc(), 0, 0, hIcon, w, h, 1, nullptr, DI_NORMAL);

    // A monochrome source takes the background colour for its white bits and the text colour for
    // its black ones: both are pinned so the raster operation sees pure white and pure black,
    // whatever colour the last item's text left behind.
    const COLORREF crOldBack = pDC->SetBkColor(WHITE);
    const COLORREF crOldText = pDC->SetTextColor(0);
    CBrush brShadow, brLight;
    brShadow.CreateSolidBrush(::GetSysColor(COLOR_BTNSHADOW));
    brLight.CreateSolidBrush(::GetSysColor(COLOR_BTNHIGHLIGHT));

    const HBRUSH hOldBrush = pDC->SelectObject(bShadowOnly ? &brShadow : &brLight);
    pDC->BitBlt(rect.left + 1, rect.top + 1, w, h, &dcMem, 0, 0, ROP_BRUSH_WHERE_BLACK);
    pDC->SelectObject(&brShadow);
    pDC->BitBlt(rect.left, rect.top, w, h, &dcMem, 0, 0, ROP_BRUSH_WHERE_BLACK);

    pDC->SelectObject(hOldBrush);
    pDC->SetTextColor(crOldText);
    pDC->SetBkColor(crOldBack);
    dcMem.SelectObject(hOldBitmap);
}

void CMenuXP::PaintCheckGlyph(CDC* pDC, CRect rect, BOOL)
{
    // An 8 x 8 box at 96 dpi, its tick three strokes of a one-pixel pen thick; at other DPIs the box
    // scales and so does the number of strokes.
    const int x0 = rect.left + (rect.Width() - Scale(8)) / 2;
    const int y0 = rect.top + (rect.Height() - Scale(8)) / 2;
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, 0);
    const HPEN hOldPen = pDC->SelectObject(&pen);
    for (int k = 0; k < Scale(3); ++k) {
        pDC->MoveTo(x0, y0 + Scale(3) + k);
        pDC->LineTo(x0 + Scale(2), y0 + Scale(5) + k);
        pDC->LineTo(x0 + Scale(7), y0 + k);
    }
    pDC->SelectObject(hOldPen);
}

void CMenuXP::PaintItemText(CDC* pDC, CRect rect, CString strCaption, BOOL bSelected, BOOL bGrayed,
                            BOOL bDefault)
{
    CFont fontBold;
    if (bDefault) {
        LOGFONTA lf;
        m_fontItems.GetLogFont(&lf);
        lf.lfWeight = FW_BOLD;
        fontBold.CreateFontIndirect(&lf);
    }
    const HFONT hOldFont = pDC->SelectObject(bDefault ? &fontBold : &m_fontItems);
    pDC->SetBkMode(TRANSPARENT);

    if (!bGrayed) {
        PaintTextColumns(pDC, rect, strCaption, bSelected ? m_crSelectionText : m_crItemText);
    } else {
        if (!bSelected || m_nLook == LOOK_ICON_COLUMN) {
            CRect rcLight = rect;
            rcLight.OffsetRect(1, 1);
            PaintTextColumns(pDC, rcLight, strCaption, m_crSelectionText);
        }
        PaintTextColumns(pDC, rect, strCaption, m_crGrayedText);
    }
    pDC->SelectObject(hOldFont);
}

void CMenuXP::PaintTextColumns(CDC* pDC, CRect rect, CString strText, COLORREF crText)
{
    const int nTab = strText.Find('\t');
    const CString strLeft = nTab >= 0 ? strText.Left(nTab) : strText;
    const CString strRight = nTab >= 0 ? strText.Mid(nTab + 1) : CString();
    pDC->SetTextColor(crText);
    pDC->DrawText(strLeft, rect, DT_SINGLELINE | DT_VCENTER);
    if (nTab > 0)
        pDC->DrawText(strRight, rect, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
}

void CMenuXP::PaintSideStrip(CDC* pDC, CRect rect, HICON, CString strCaption)
{
    // Three pixels wider than the strip, over the start of the items' own area.
    const int w = rect.Width() + Scale(3), h = rect.Height();
    const HBITMAP hGradient =
        MakeGradientBitmap(pDC->GetSafeHdc(), m_crStripFrom, m_crStripTo, w, h, GRADIENT_UP, MAX_GRADIENT_COLORS);
    if (hGradient) {
        CBitmap bmpGradient;
        bmpGradient.Attach(hGradient);
        CDC dcMem;
        dcMem.CreateCompatibleDC(pDC);
        const HBITMAP hOldBitmap = dcMem.SelectObject(&bmpGradient);
        pDC->BitBlt(rect.left, rect.top, w, h, &dcMem, 0, 0, SRCCOPY);
        dcMem.SelectObject(hOldBitmap);
    }

    // Escapement 900: the caption runs upwards from near the strip's bottom.
    CFont fontCaption;
    fontCaption.CreateFont(Scale(16), 0, 900, 900, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "Arial");
    const HFONT hOldFont = pDC->SelectObject(&fontCaption);
    const COLORREF crOldText = pDC->GetTextColor();
    pDC->SetTextColor(WHITE);
    pDC->SetBkMode(TRANSPARENT);
    pDC->TextOut(rect.left + Scale(2), rect.bottom - Scale(4), strCaption);
    pDC->SetTextColor(crOldText);
    pDC->SelectObject(hOldFont);
}

void CMenuXP::FillSolid(CDC* pDC, const RECT* pRect, COLORREF crColor)
{
    CBrush brush;
    brush.CreateSolidBrush(crColor);
    const HBRUSH hOldBrush = pDC->SelectObject(&brush);
    pDC->PatBlt(pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, PATCOPY);
    pDC->SelectObject(hOldBrush);
}

HBITMAP CMenuXP::MakeGradientBitmap(HDC hDC, COLORREF crFrom, COLORREF crTo, int cx, int cy, int nLayout,
                                    int nColors)
{
    if (nColors > MAX_GRADIENT_COLORS)
        nColors = MAX_GRADIENT_COLORS;
    if (cx <= 0 || cy <= 0)
        return nullptr;

    // Entries in the order of a 32-bit DIB pixel: red in bits 16-23, blue in bits 0-7.
    DWORD table[MAX_GRADIENT_COLORS] = {};
    for (int i = 0; i < nColors; ++i) {
        const int r = (GetRValue(crFrom) + ::MulDiv(GetRValue(crTo) - GetRValue(crFrom), i, nColors - 1)) & 0xFF;
        const int g = (GetGValue(crFrom) + ::MulDiv(GetGValue(crTo) - GetGValue(crFrom), i, nColors - 1)) & 0xFF;
        const int b = (GetBValue(crFrom) + ::MulDiv(GetBValue(crTo) - GetBValue(crFrom), i, nColors - 1)) & 0xFF;
        table[i] = static_cast<DWORD>(r * 65536 + g * 256 + b);
    }

    const size_t nPixels = static_cast<size_t>(cx) * static_cast<size_t>(cy);
    if (nPixels / static_cast<size_t>(cx) != static_cast<size_t>(cy))
        return nullptr;
    DWORD* pPixels = new (std::nothrow) DWORD[nPixels];
    if (!pPixels)
        return nullptr;

    // Rounding lets the index reach nColors on the last rows or columns of an extent at least twice
    // nColors; those take the last colour. The clamp also keeps any other input inside the table.
    const int nLast = nColors > 0 ? nColors - 1 : 0;
    const int half = nColors / 2;
    DWORD* p = pPixels;
    for (int y = 0; y < cy; ++y) {  // row 0 is the bottom row of the image
        for (int x = 0; x < cx; ++x) {
            int i;
            switch (nLayout) {
            case GRADIENT_UP:
                i = ::MulDiv(nColors, y, cy);
                break;
            case GRADIENT_UP_RIGHT:
                i = ::MulDiv(half, y, cy) + ::MulDiv(half - 1, x, cx);
                break;
            case GRADIENT_RIGHT:
                i = ::MulDiv(nColors, x, cx);
                break;
            case GRADIENT_UP_LEFT:
                i = (half - 1 + ::MulDiv(half, y, cy)) + ::MulDiv(1 - half, x, cx);
                break;
            default:
                i = 0;
                break;
            }
            *p++ = table[i < 0 ? 0 : i > nLast ? nLast : i];
        }
    }

    struct {
        BITMAPINFOHEADER bmiHeader;
        DWORD dwColorSlot;
    } bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = cx;
    bmi.bmiHeader.biHeight = cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    const HBITMAP hBitmap = ::CreateDIBitmap(hDC, &bmi.bmiHeader, CBM_INIT, pPixels,
                                             reinterpret_cast<const BITMAPINFO*>(&bmi), DIB_RGB_COLORS);
    delete[] pPixels;
    return hBitmap;
}
