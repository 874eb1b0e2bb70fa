// The drawing classes: who deletes which handle, and selections that can be put back.
#include "Bitmap.h"
#include "Brush.h"
#include "DC.h"
#include "Font.h"
#include "Menu.h"
#include "Pen.h"
#include "Rect.h"
#include "WindowDC.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>

// The inner block makes the destructors run before the handles are checked. GetObjectType returns
// 0 for a handle that no longer names an object.
TEST(CGdiObject, DeletesItsHandleUnlessDetached)
{
    HGDIOBJ hKept = nullptr, hDeleted = nullptr;
    {
        CBrush brKept, brDeleted;
        ASSERT_TRUE(brKept.CreateSolidBrush(RGB(1, 2, 3)));
        ASSERT_TRUE(brDeleted.CreateSolidBrush(RGB(4, 5, 6)));
        // Detach hands the brush to the test, which therefore deletes it at the end. GetSafeHandle
        // merely looks, so the other brush stays with its object.
        hKept = brKept.Detach();
        hDeleted = brDeleted.GetSafeHandle();
    }
    EXPECT_EQ(GetObjectType(hKept), static_cast<DWORD>(OBJ_BRUSH)) << "a detached brush must outlive its object";
    EXPECT_EQ(GetObjectType(hDeleted), 0u) << "an owned brush must go with its object";
    DeleteObject(hKept);
}

// hBorrowed belongs to the test throughout. It is attached for a while and detached again before
// the block ends, so the destructor of dcBorrowed finds nothing to delete.
TEST(CDC, DeletesWhatItHoldsAndLeavesWhatWasDetached)
{
    HDC hBorrowed = CreateCompatibleDC(nullptr);
    HDC hOwned = nullptr;
    {
        CDC dcOwned, dcBorrowed;
        ASSERT_TRUE(dcOwned.CreateCompatibleDC(nullptr));
        hOwned = dcOwned.GetSafeHdc();
        ASSERT_TRUE(dcBorrowed.Attach(hBorrowed));
        // Had this succeeded, two objects would own hOwned and hBorrowed would be lost. The Detach
        // that follows shows that the first handle is still the one held.
        EXPECT_FALSE(dcBorrowed.Attach(hOwned)) << "a second Attach must be refused";
        EXPECT_EQ(dcBorrowed.Detach(), hBorrowed);
    }
    EXPECT_EQ(GetObjectType(hBorrowed), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GetObjectType(hOwned), 0u);
    DeleteDC(hBorrowed);
}

TEST(CDC, SelectReturnsThePreviousObjectSoItCanBeRestoredAndTheNewOneDeleted)
{
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    // A new memory DC already has a stock font and a one-pixel monochrome bitmap selected. They
    // are kept here to be compared with what SelectObject returns and to be put back later.
    const HGDIOBJ hStockFont = GetCurrentObject(dc, OBJ_FONT);
    const HGDIOBJ hStockBitmap = GetCurrentObject(dc, OBJ_BITMAP);

    CFont font;
    ASSERT_TRUE(font.CreateFont(-12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "Arial"));
    CBitmap bmp;
    // One plane of one bit per pixel makes a monochrome bitmap, which can be selected into a
    // memory DC of any colour format.
    ASSERT_TRUE(bmp.CreateBitmap(4, 4, 1, 1, nullptr));
    CPen pen;
    ASSERT_TRUE(pen.CreatePen(PS_SOLID, 1, RGB(9, 9, 9)));

    EXPECT_EQ(dc.SelectObject(&font), hStockFont);
    EXPECT_EQ(dc.SelectObject(&bmp), hStockBitmap);
    const HPEN hOldPen = dc.SelectObject(&pen);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen.GetSafeHandle());

    // Putting the stock objects back hands out the test's own ones, and takes them out of the DC
    // before they are deleted below.
    EXPECT_EQ(dc.SelectObject(hStockFont), font.GetSafeHandle());
    EXPECT_EQ(dc.SelectObject(hStockBitmap), bmp.GetSafeHandle());
    // The pen is not deleted by hand. It was declared after dc and so is destroyed before it,
    // which means it has to be out of the DC by then.
    dc.SelectObject(hOldPen);
    const HGDIOBJ hFont = font.GetSafeHandle(), hBitmap = bmp.GetSafeHandle();
    EXPECT_TRUE(font.DeleteObject());
    EXPECT_TRUE(bmp.DeleteObject());
    EXPECT_EQ(GetObjectType(hFont), 0u);
    EXPECT_EQ(GetObjectType(hBitmap), 0u);
}

TEST(CDC, FillsAndDrawsOnAMemoryBitmap)
{
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    BITMAPINFO bmi = {};
    // The negative height makes row 0 the top one. With 32 bits per pixel the colours below are
    // stored exactly, so GetPixel can be compared for equality.
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* pBits = nullptr;
    CBitmap bmp;
    // Attach passes the bitmap to bmp, whose destructor deletes it. pBits points into that bitmap
    // and goes with it.
    ASSERT_TRUE(bmp.Attach(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0)));
    const HBITMAP hOld = dc.SelectObject(&bmp);

    dc.FillSolidRect(CRect(0, 0, 20, 20), RGB(255, 255, 255));
    // The rectangle from 2 to 5 covers the pixels 2, 3 and 4 in both directions, so (4, 4) is
    // filled and (5, 5) keeps the white.
    dc.FillSolidRect(CRect(2, 2, 5, 5), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 255, 255)) << "right and bottom edges are outside";

    dc.SelectStockObject(BLACK_PEN);
    dc.MoveTo(0, 10);
    // The line starts at x = 0 and colours 0 to 9. A caller who wants the pixel at 10 must draw to
    // 11.
    dc.LineTo(10, 10);
    EXPECT_EQ(GetPixel(dc, 9, 10), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255)) << "LineTo stops short of its end point";

    CRect rcClip;
    EXPECT_NE(dc.GetClipBox(rcClip), ERROR);
    EXPECT_EQ(rcClip, CRect(0, 0, 20, 20));
    // bmp is destroyed before dc, so the old bitmap goes back first.
    dc.SelectObject(hOld);
}

TEST(CWindowDC, TheScreenForNoWindow)
{
    CWindowDC dc(nullptr);
    // A null window stands for the whole screen, and the DC's horizontal resolution has to match
    // the primary screen's width in pixels.
    ASSERT_NE(dc.GetSafeHdc(), nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), GetSystemMetrics(SM_CXSCREEN));
}

TEST(CRect, SizesAndAdjustments)
{
    CRect rc(10, 20, 110, 40);
    EXPECT_EQ(rc.Width(), 100);
    EXPECT_EQ(rc.Height(), 20);
    // A negative amount shrinks the rectangle on both sides: left goes from 10 to 12 and right
    // from 110 to 108, so the width drops by 4.
    rc.InflateRect(-2, -2);
    EXPECT_EQ(rc, CRect(12, 22, 108, 38));
    rc.OffsetRect(-1, 3);
    EXPECT_EQ(rc, CRect(11, 25, 107, 41));
}

namespace {
int g_nPopupMenusMade = 0;
HMENU WINAPI CountingCreatePopupMenu();
CImportHook* g_pCreatePopupMenu = nullptr;
// Stands in for the system's function while the hook is in place, and passes the call on.
// g_pCreatePopupMenu must be set before a menu is created, because the real function is reached
// through it.
HMENU WINAPI CountingCreatePopupMenu()
{
    ++g_nPopupMenusMade;
    return g_pCreatePopupMenu->Real<HMENU(WINAPI*)()>()();
}
}

TEST(CGdiObject, ACreateOnAnObjectThatHoldsOneFailsAndMakesNothing)
{
    CFont font, fontIndirect;
    CBrush brush;
    CPen pen;
    CBitmap bmp, bmpCompatible;
    CDC dc;
    LOGFONTA lf = {};
    lf.lfHeight = -12;
    strcpy(lf.lfFaceName, "Arial");
    auto createFont = [&] {
        return font.CreateFont(-12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "Arial");
    };
    // Each case pairs a create call with a look at the handle held. The lambdas refer to the
    // objects above by reference, so those are declared before the table.
    const struct {
        const char* name;
        std::function<BOOL()> create;
        std::function<void*()> held;
    } cases[] = {
        {"CreateFont", createFont, [&] { return font.GetSafeHandle(); }},
        {"CreateFontIndirect", [&] { return fontIndirect.CreateFontIndirect(&lf); },
         [&] { return fontIndirect.GetSafeHandle(); }},
        {"CreateSolidBrush", [&] { return brush.CreateSolidBrush(RGB(1, 2, 3)); }, [&] { return brush.GetSafeHandle(); }},
        {"CreatePen", [&] { return pen.CreatePen(PS_SOLID, 1, RGB(1, 2, 3)); }, [&] { return pen.GetSafeHandle(); }},
        {"CreateBitmap", [&] { return bmp.CreateBitmap(4, 4, 1, 1, nullptr); }, [&] { return bmp.GetSafeHandle(); }},
        {"CreateCompatibleBitmap", [&] { return bmpCompatible.CreateCompatibleBitmap(&dc, 4, 4); },
         [&] { return bmpCompatible.GetSafeHandle(); }},
        {"CreateCompatibleDC", [&] { return dc.CreateCompatibleDC(nullptr); },
         [&] { return static_cast<void*>(dc.GetSafeHdc()); }},
    };
    // The DC comes first because CreateCompatibleBitmap needs it. The loop below then skips its
    // case, since it already holds a handle.
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    for (const auto& c : cases) {
        if (!c.held()) {
            ASSERT_TRUE(c.create()) << c.name << ": the first one";
        }
    }
    for (const auto& c : cases) {
        void* hHeld = c.held();
        // A create that made an object first and then refused to store it would leave the count
        // one higher, with nobody left to delete the extra object.
        const DWORD nBefore = GdiObjectCount();
        EXPECT_FALSE(c.create()) << c.name;
        EXPECT_EQ(c.held(), hHeld) << c.name << ": the object keeps what it held";
        EXPECT_EQ(GdiObjectCount(), nBefore) << c.name << ": no object made to be lost";
    }

    // Menus are not GDI objects, so the count used above cannot show a lost one. The calls to the
    // system are counted instead.
    CImportHook hook("user32.dll", "CreatePopupMenu", reinterpret_cast<void*>(CountingCreatePopupMenu));
    g_pCreatePopupMenu = &hook;
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    const HMENU hMenu = menu.m_hMenu;
    // The first, successful create went through the hook too. Starting again from 0 leaves just
    // the refused one to be counted.
    g_nPopupMenusMade = 0;
    EXPECT_FALSE(menu.CreatePopupMenu());
    EXPECT_EQ(menu.m_hMenu, hMenu);
    EXPECT_EQ(g_nPopupMenusMade, 0) << "CreatePopupMenu: no menu made to be lost";
    g_pCreatePopupMenu = nullptr;
}
