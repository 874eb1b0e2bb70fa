// CMenuXP: a popup menu whose items are all owner-drawn from CMenuXPItemData records it owns.
#pragma once
#include "Menu.h"
#include "DC.h"
#include "Font.h"
#include "Rect.h"
#include "MenuXPItemData.h"

class CMenuXP : public CMenu {
    DECLARE_DYNAMIC(CMenuXP)
public:
    enum {
        LOOK_FRAMED = 0,       // 3-D edge round the icon area of a selected or checked item
        LOOK_ICON_COLUMN = 2,  // icon column down the left side, outlined selection
    };
    enum {
        GRADIENT_UP = 0,        // from-colour at the bottom, to-colour at the top
        GRADIENT_UP_RIGHT = 1,  // from bottom-left to top-right
        GRADIENT_RIGHT = 2,     // from left to right
        GRADIENT_UP_LEFT = 3,   // from bottom-right to top-left
    };

    // Attributes; the owner may change them between construction and tracking.
    CFont m_fontItems;
    COLORREF m_crMenuBack;
    COLORREF m_crSelection;
    COLORREF m_crItemText;
    COLORREF m_crSelectionText;  // also the light layer of embossed grayed text
    COLORREF m_crGrayedText;
    COLORREF m_crStripFrom;      // side strip colour at its bottom
    COLORREF m_crStripTo;        // and at its top
    COLORREF m_crIconColumn;
    BOOL m_bBreakNext;     // the next appended item starts a new column
    BOOL m_bBarBreakNext;  // the same, with a dividing line
    // Owned; selected into m_dcBack, whose rows are the menu's own y coordinates.
    HBITMAP m_hBackBitmap;
    CDC m_dcBack;
    int m_nLook;

    CMenuXP();
    ~CMenuXP() override;

    // The pixel geometry (margins, icon area, check mark, side strip) and the item font are made for
    // the screen's dots per inch at construction; SetDpi makes them for another, that of the window
    // the menu is tracked for. At 96 every size is the one the geometry is written in.
    void SetDpi(UINT nDpi);
    UINT GetDpi() const { return m_nDpi; }

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) override;
    virtual void PaintBackground(CDC* pDC, CRect rect, BOOL bSelected, BOOL bGrayed);
    virtual void PaintIconFrame(CDC* pDC, CRect rect, BOOL bSelected, BOOL bGrayed, BOOL bChecked);
    virtual void PaintIcon(CDC* pDC, CRect rect, HICON hIcon, BOOL bSelected, BOOL bGrayed, BOOL bChecked);
    virtual void PaintSideStrip(CDC* pDC, CRect rect, HICON hIcon, CString strCaption);
    virtual void PaintItemText(CDC* pDC, CRect rect, CString strCaption, BOOL bSelected, BOOL bGrayed,
                               BOOL bDefault);
    virtual void PaintCheckGlyph(CDC* pDC, CRect rect, BOOL bSelected);
    // The text up to its first tab left-aligned, the rest right-aligned, in one rectangle.
    virtual void PaintTextColumns(CDC* pDC, CRect rect, CString strText, COLORREF crText);
    virtual void PaintIconColumn(CDC* pDC, CRect rect, BOOL bSelected, BOOL bGrayed, BOOL bChecked);

    // Appends an owner-drawn item for pItem; from a successful call on, the menu owns the record.
    // An accelerator's key text is added to the caption after a tab.
    BOOL AppendItem(UINT nFlags, CMenuXPItemData* pItem, ACCEL* pAccel = nullptr);
    // Deletes the background bitmap, the records of the items and the CMenuXP objects of sub-menus.
    void ReleaseItems();
    // Takes ownership of hBitmap and puts it in place as the background of the unselected items.
    void SetBackBitmap(HBITMAP hBitmap);

    void FillSolid(CDC* pDC, const RECT* pRect, COLORREF crColor);
    // Draws the icon's shape: a light copy one pixel down and right under a shadow copy, or two
    // shadow copies.
    static void PaintEmbossedIcon(CDC* pDC, HICON hIcon, CRect rect, BOOL bColorBitmap, BOOL bShadowOnly);
    // A cx x cy bitmap compatible with hDC, nColors steps (at most 256) from crFrom to crTo along
    // nLayout; NULL when none could be made. The caller deletes it.
    static HBITMAP MakeGradientBitmap(HDC hDC, COLORREF crFrom, COLORREF crTo, int cx, int cy, int nLayout,
                                      int nColors);

protected:
    // A length of the 96-dpi geometry at the menu's DPI.
    int Scale(int n) const { return ::MulDiv(n, static_cast<int>(m_nDpi), 96); }
    // A system metric as the system gives it at the menu's DPI.
    int SystemMetric(int nIndex) const;

private:
    UINT m_nDpi;
    // The screen's DPI, the one the system's menu font and metrics are given in.
    UINT m_nScreenDpi;
};
