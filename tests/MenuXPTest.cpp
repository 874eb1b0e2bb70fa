// The owner-drawn menu: its records, measuring, painting into a real bitmap, and a real tracked popup.
#include "Bitmap.h"
#include "Brush.h"
#include "Pen.h"
#include "menuxp/AccelKeyText.h"
#include "menuxp/MenuXP.h"
#include "WindowDC.h"
#include "Wnd.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace {

// None of the test colours equals this pure green, so a pixel that is still green after a paint
// was not touched by it.
const COLORREF MARKER_GREEN = RGB(0, 255, 0);

// A 32-bit DIB section in a memory DC: what the menu paints is read back pixel by pixel.
class CSurface {
public:
    // Creates a memory DC, selects a DIB section into it and fills it with crFill. Pixels are then
    // read straight from the section's memory, with no window or screen involved.
    CSurface(int cx, int cy, COLORREF crFill = RGB(255, 255, 255)) : m_cx(cx), m_cy(cy)
    {
        m_dc.CreateCompatibleDC(nullptr);
        BITMAPINFO bmi = {};
        // The negative height makes the bitmap top-down, so row 0 in memory is the top row. At 32
        // bits a pixel the rows need no padding, which is why At() can index with y * m_cx + x.
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* pBits = nullptr;
        // The memory behind pBits belongs to the bitmap that m_bmp now holds, so m_pBits is valid
        // for as long as m_bmp is, and it is not freed separately.
        m_bmp.Attach(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0));
        m_pBits = static_cast<const DWORD*>(pBits);
        m_hOld = m_dc.SelectObject(&m_bmp);
        m_dc.FillSolidRect(CRect(0, 0, cx, cy), crFill);
    }
    // The DC's first bitmap goes back in before the members are destroyed. m_bmp is declared after
    // m_dc and so is destroyed before it, and a bitmap still selected into a DC could not be
    // deleted then.
    ~CSurface() { m_dc.SelectObject(m_hOld); }

    CDC* DC() { return &m_dc; }
    int Width() const { return m_cx; }
    int Height() const { return m_cy; }
    // Reads one pixel from memory and returns it as a COLORREF. The coordinates are not checked,
    // so the caller keeps x and y inside the width and height given to the constructor.
    COLORREF At(int x, int y) const
    {
        // GDI may queue drawing calls, while this code reads the bitmap's memory directly. Without
        // the flush a pixel could be read before the drawing has reached it.
        GdiFlush();
        const DWORD p = m_pBits[y * m_cx + x];
        // A 32-bit DIB stores a pixel as 0x00RRGGBB, but a COLORREF is 0x00BBGGRR. The stored
        // value 0x00FF0000 therefore has to come back as RGB(255, 0, 0), which is 0x000000FF.
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The pixels of one colour, as a set of points.
    std::set<std::pair<int, int>> PointsOf(COLORREF cr, const RECT& rc) const
    {
        std::set<std::pair<int, int>> points;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                if (At(x, y) == cr)
                    points.insert({x, y});
        return points;
    }
    // The smallest rectangle round every pixel that differs from crBack; empty when there is none.
    CRect InkBox(COLORREF crBack, const RECT& rc) const
    {
        // The box starts inside out, with the largest left and top and the smallest right and
        // bottom, so the first differing pixel sets all four sides.
        CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                if (At(x, y) != crBack) {
                    box.left = std::min<int>(box.left, x);
                    box.top = std::min<int>(box.top, y);
                    // Right and bottom are exclusive, as in other Windows rectangles. A single
                    // differing pixel at (5, 7) gives (5, 7, 6, 8), a box of width and height 1.
                    box.right = std::max<int>(box.right, x + 1);
                    box.bottom = std::max<int>(box.bottom, y + 1);
                }
        // A left side that never moved means that no pixel differed. The result is then the
        // all-zero CRect, which callers compare with CRect() or test with IsRectEmpty().
        return box.left == INT_MAX ? CRect() : box;
    }

private:
    int m_cx, m_cy;
    CDC m_dc;
    CBitmap m_bmp;
    HBITMAP m_hOld;
    const DWORD* m_pBits = nullptr;
};

// Turns a colour into text so that a failed comparison prints readable hex. The digits are in
// COLORREF order, blue first: RGB(255, 0, 0) is shown as 0x0000FF.
std::string Hex(COLORREF cr)
{
    char sz[16];
    snprintf(sz, sizeof sz, "0x%06lX", static_cast<unsigned long>(cr));
    return sz;
}

// Gives a rectangle as (left, top, right, bottom) for failure messages. The side strip test also
// compares two rectangles through this text.
std::string Str(const RECT& rc)
{
    char sz[64];
    snprintf(sz, sizeof sz, "(%ld, %ld, %ld, %ld)", rc.left, rc.top, rc.right, rc.bottom);
    return sz;
}

// Crisp text, so every ink pixel has exactly its text colour.
void UseCrispFont(CMenuXP& menu)
{
    LOGFONTA lf;
    menu.m_fontItems.GetLogFont(&lf);
    // Smoothed text would blend the text colour with the background at the edges of the letters,
    // and PointsOf() counts exact matches only.
    lf.lfQuality = NONANTIALIASED_QUALITY;
    // The old font is deleted first, and the same m_fontItems object then takes the new one, so
    // that the menu draws with it from here on.
    menu.m_fontItems.DeleteObject();
    menu.m_fontItems.CreateFontIndirect(&lf);
}

// Colours no two of which are alike, nor like the system's.
void UseTestColours(CMenuXP& menu)
{
    menu.m_crMenuBack = RGB(200, 200, 100);
    // The literal is in COLORREF order, so this is red 0x66, green 0x99, blue 0xFF.
    menu.m_crSelection = 0x00FF9966;
    menu.m_crItemText = RGB(0, 0, 128);
    menu.m_crSelectionText = RGB(0, 255, 255);
    // This is the same red that the tests give their solid icons. A test that counts red icon
    // pixels must therefore not draw a grayed caption on the same surface.
    menu.m_crGrayedText = RGB(255, 0, 0);
    menu.m_crIconColumn = RGB(90, 40, 160);
}

// Builds an opaque n by n icon of one colour. The tests hand the result to a record's m_hItemIcon
// and do not destroy it themselves, since deleting the record destroys the icon.
HICON MakeSolidIcon(int n, COLORREF cr)
{
    HDC hScreen = GetDC(nullptr);
    // The bitmap is made compatible with the screen DC and not with hMem. A new memory DC holds a
    // monochrome bitmap, and a bitmap compatible with it would be monochrome too.
    HBITMAP hColor = CreateCompatibleBitmap(hScreen, n, n);
    HDC hMem = CreateCompatibleDC(hScreen);
    HGDIOBJ hOld = SelectObject(hMem, hColor);
    RECT rc = {0, 0, n, n};
    HBRUSH hBrush = CreateSolidBrush(cr);
    FillRect(hMem, &rc, hBrush);
    DeleteObject(hBrush);
    // The colour bitmap has to leave the DC before the icon is made from it and before it is
    // deleted below.
    SelectObject(hMem, hOld);
    DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
    // Rows of a monochrome bitmap passed to CreateBitmap are padded to 16 bits. For n = 16 a row
    // takes (16 + 15) / 16 * 2 = 2 bytes, and for n = 20 it takes 4.
    std::vector<BYTE> zeros(static_cast<size_t>(n) * ((n + 15) / 16 * 2), 0);  // all opaque
    HBITMAP hMask = CreateBitmap(n, n, 1, 1, zeros.data());
    // TRUE asks for an icon and not a cursor, so the two hot spot zeros have no effect.
    ICONINFO ii = {TRUE, 0, 0, hMask, hColor};
    HICON hIcon = CreateIconIndirect(&ii);
    // CreateIconIndirect makes its own copies of the mask and colour bitmaps, so these two still
    // belong to this function and are deleted here.
    DeleteObject(hMask);
    DeleteObject(hColor);
    return hIcon;
}

// Fills in the request that the system would send with WM_DRAWITEM and calls DrawItem() directly.
// A paint can so be tested with no window and no popup on the screen; many tests do not even
// create a menu handle.
void Draw(CMenuXP& menu, CSurface& surface, CMenuXPItemData& item, const RECT& rc, UINT nState,
          UINT nCtlType = ODT_MENU)
{
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = nCtlType;
    dis.itemID = item.m_nCmdID;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = nState;
    // For a menu, hwndItem carries the menu handle and not a window. It is null when the test has
    // not called CreatePopupMenu().
    dis.hwndItem = reinterpret_cast<HWND>(menu.m_hMenu);
    dis.hDC = surface.DC()->GetSafeHdc();
    dis.rcItem = rc;
    // The record travels as item data, the same pointer that AppendItem() stores in a real menu
    // item.
    dis.itemData = reinterpret_cast<ULONG_PTR>(&item);
    menu.DrawItem(&dis);
}

// Records each painting operation the drawing reaches through the virtual table, then paints.
class CRecordingMenu : public CMenuXP {
public:
    // One recorded operation. For an operation that has no colour or text to report, cr is 0 and
    // text is empty.
    struct Call {
        std::string op;
        CRect rect;
        COLORREF cr;
        CString text;
    };
    // In the order of the calls. Each override records first and then calls its base, so an
    // operation reached from inside another one comes after it in this list.
    std::vector<Call> m_calls;

    // Returns copies of the calls named op, in the order they were made. The result is empty when
    // the operation never ran.
    std::vector<Call> Of(const std::string& op) const
    {
        std::vector<Call> v;
        for (const Call& c : m_calls)
            if (c.op == op)
                v.push_back(c);
        return v;
    }

    void PaintBackground(CDC* pDC, CRect rect, BOOL bSelected, BOOL bGrayed) override
    {
        m_calls.push_back({"Background", rect, 0, ""});
        CMenuXP::PaintBackground(pDC, rect, bSelected, bGrayed);
    }
    void PaintIconFrame(CDC* pDC, CRect rect, BOOL bSelected, BOOL bGrayed, BOOL bChecked) override
    {
        m_calls.push_back({"IconFrame", rect, 0, ""});
        CMenuXP::PaintIconFrame(pDC, rect, bSelected, bGrayed, bChecked);
    }
    void PaintIcon(CDC* pDC, CRect rect, HICON hIcon, BOOL bSelected, BOOL bGrayed, BOOL bChecked) override
    {
        m_calls.push_back({"Icon", rect, 0, ""});
        CMenuXP::PaintIcon(pDC, rect, hIcon, bSelected, bGrayed, bChecked);
    }
    void PaintSideStrip(CDC* pDC, CRect rect, HICON hIcon, CString strCaption) override
    {
        m_calls.push_back({"SideStrip", rect, 0, strCaption});
        CMenuXP::PaintSideStrip(pDC, rect, hIcon, strCaption);
    }
    void PaintItemText(CDC* pDC, CRect rect, CString strCaption, BOOL bSelected, BOOL bGrayed,
                       BOOL bDefault) override
    {
        m_calls.push_back({"ItemText", rect, 0, strCaption});
        CMenuXP::PaintItemText(pDC, rect, strCaption, bSelected, bGrayed, bDefault);
    }
    void PaintCheckGlyph(CDC* pDC, CRect rect, BOOL bSelected) override
    {
        m_calls.push_back({"CheckGlyph", rect, 0, ""});
        CMenuXP::PaintCheckGlyph(pDC, rect, bSelected);
    }
    // The override that also records a colour. Embossed text is drawn in two passes with different
    // colours and rectangles, and this is where the tests tell the passes apart.
    void PaintTextColumns(CDC* pDC, CRect rect, CString strText, COLORREF crText) override
    {
        m_calls.push_back({"TextColumns", rect, crText, strText});
        CMenuXP::PaintTextColumns(pDC, rect, strText, crText);
    }
    void PaintIconColumn(CDC* pDC, CRect rect, BOOL bSelected, BOOL bGrayed, BOOL bChecked) override
    {
        m_calls.push_back({"IconColumn", rect, 0, ""});
        CMenuXP::PaintIconColumn(pDC, rect, bSelected, bGrayed, bChecked);
    }
};

// Records that count their own deletion, by command id.
std::map<UINT, int> g_nDeleted;
// Counts deletions of CCountedMenu objects. Like g_nDeleted it is shared by the tests, so a test
// that reads it sets it to 0 first.
int g_nMenusDeleted = 0;

class CCountedItem : public CMenuXPItemData {
public:
    explicit CCountedItem(UINT nID, const char* pszCaption = "Item")
    {
        m_nCmdID = nID;
        m_strCaption = pszCaption;
    }
    // The id is read at the moment of deletion. Incrementing through the map creates a missing
    // entry, so a deletion nobody expected shows up as an extra key when the whole map is
    // compared.
    ~CCountedItem() override { ++g_nDeleted[m_nCmdID]; }
};

// Used for the sub-menu in the deletion test. The parent there is a plain CMenuXP, so a count of 1
// can come only from the sub-menu's object.
class CCountedMenu : public CMenuXP {
public:
    ~CCountedMenu() override { ++g_nMenusDeleted; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Item records and appending

TEST(CMenuXPItemData, StartsAsTheRecordOfAPlainTextItem)
{
    CMenuXPItemData item;
    // The marker tells a menu record from other item data. With another value in this field,
    // measuring leaves the request untouched and deleting the menu leaves the record alone.
    EXPECT_EQ(item.m_dwMarker, 0x0505A0A0u);
    EXPECT_FALSE(item.m_bIsSeparator);
    EXPECT_FALSE(item.m_bSideStrip);
    EXPECT_FALSE(item.m_bIconOnly);
    EXPECT_TRUE(item.m_strCaption.IsEmpty());
    EXPECT_EQ(item.m_hItemIcon, nullptr);
    // Measuring and painting build on this extent: an item is at least extent + 4 high, which is
    // 20 here, and the caption's right margin is as wide as the extent.
    EXPECT_EQ(item.m_nIconExtent, 16);
}

// Compares the defaults with what the system reports at run time, so the test holds under any
// colour scheme or menu font. A new object has no menu handle and no background DC yet.
TEST(CMenuXP, StartsWithTheSystemColoursAndTheMenuFont)
{
    CMenuXP menu;
    EXPECT_EQ(menu.m_hMenu, nullptr);
    EXPECT_EQ(menu.m_crMenuBack, GetSysColor(COLOR_MENU));
    EXPECT_EQ(menu.m_crSelection, GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(menu.m_crItemText, GetSysColor(COLOR_MENUTEXT));
    EXPECT_EQ(menu.m_crSelectionText, GetSysColor(COLOR_HIGHLIGHTTEXT));
    EXPECT_EQ(menu.m_crGrayedText, GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(menu.m_crStripFrom, 0x00C00000u);
    EXPECT_EQ(menu.m_crStripTo, 0u);
    EXPECT_EQ(menu.m_crIconColumn, menu.m_crMenuBack);
    EXPECT_FALSE(menu.m_bBreakNext);
    EXPECT_FALSE(menu.m_bBarBreakNext);
    EXPECT_EQ(menu.m_hBackBitmap, nullptr);
    EXPECT_EQ(menu.m_dcBack.GetSafeHdc(), nullptr);
    EXPECT_EQ(menu.m_nLook, CMenuXP::LOOK_FRAMED);

    NONCLIENTMETRICSA ncm = {};
    // The size stops before iPaddedBorderWidth, a field added with Windows Vista. Earlier systems
    // refuse a structure size that includes it, while later ones still accept the shorter size.
    ncm.cbSize = offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth);
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0));
    LOGFONTA lf;
    // GetLogFont() returns the number of bytes it copied, so this also shows that m_fontItems
    // holds a real font before lf is looked at.
    ASSERT_EQ(menu.m_fontItems.GetLogFont(&lf), static_cast<int>(sizeof lf));
    EXPECT_STREQ(lf.lfFaceName, ncm.lfMenuFont.lfFaceName);
    EXPECT_EQ(lf.lfHeight, ncm.lfMenuFont.lfHeight);
    EXPECT_TRUE(menu.IsKindOf(RUNTIME_CLASS(CMenuXP)));
    EXPECT_TRUE(menu.IsKindOf(RUNTIME_CLASS(CMenu)));
    EXPECT_STREQ(menu.GetRuntimeClass()->m_lpszClassName, "CMenuXP");
}

TEST(CMenuXP, AppendItemMakesAnOwnerDrawnItemThatPointsAtItsRecord)
{
    CMenuXP menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    // Records are made with new because the menu takes them over when the append succeeds and
    // deletes them in the end. The test keeps the pointers for comparison but does not delete
    // them.
    auto* pOpen = new CMenuXPItemData;
    pOpen->m_nCmdID = 101;
    pOpen->m_strCaption = "添加文件...";
    auto* pDelete = new CMenuXPItemData;
    pDelete->m_nCmdID = 103;
    pDelete->m_strCaption = "删除";
    ASSERT_TRUE(menu.AppendItem(0, pOpen));
    ASSERT_TRUE(menu.AppendItem(MF_GRAYED, pDelete));
    ASSERT_EQ(menu.GetMenuItemCount(), 2);

    const struct {
        CMenuXPItemData* pItem;
        bool bGrayed;
    } cases[] = {{pOpen, false}, {pDelete, true}};
    for (int i = 0; i < 2; ++i) {
        MENUITEMINFOA mii = {};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA;
        // TRUE means that i is a position in the menu. With FALSE it would be taken for a command
        // id, and ids 0 and 1 do not exist here.
        ASSERT_TRUE(menu.GetMenuItemInfo(i, &mii, TRUE)) << "item " << i;
        EXPECT_TRUE(mii.fType & MFT_OWNERDRAW) << "item " << i;
        EXPECT_EQ(mii.wID, cases[i].pItem->m_nCmdID) << "item " << i;
        // The item data must be the record's own address, because that is how a later measure or
        // draw request finds its way back to the record.
        EXPECT_EQ(mii.dwItemData, reinterpret_cast<ULONG_PTR>(cases[i].pItem)) << "item " << i;
        EXPECT_EQ((mii.fState & MFS_GRAYED) != 0, cases[i].bGrayed) << "item " << i;
    }
    EXPECT_STREQ(pOpen->m_strCaption, "添加文件...") << "no accelerator, no tab";
}

// Sets the break flags once and appends two items. The first item must carry the breaks and the
// second must not, which shows that an append uses the flags up.
TEST(CMenuXP, ABreakFlagAppliesToExactlyOneAppendedItem)
{
    const struct {
        const char* name;
        bool bBreak, bBar;
        UINT fTypeFirst;
    } cases[] = {
        {"break", true, false, MFT_MENUBREAK},
        {"bar break", false, true, MFT_MENUBARBREAK},
        {"both", true, true, MFT_MENUBREAK | MFT_MENUBARBREAK},
    };
    for (const auto& c : cases) {
        CMenuXP menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        menu.m_bBreakNext = c.bBreak;
        menu.m_bBarBreakNext = c.bBar;
        for (UINT id = 1; id <= 2; ++id) {
            auto* pItem = new CMenuXPItemData;
            pItem->m_nCmdID = id;
            ASSERT_TRUE(menu.AppendItem(0, pItem)) << c.name;
            // Checked after both appends: the first has to clear the flags, and the second must
            // not set them again.
            EXPECT_FALSE(menu.m_bBreakNext) << c.name;
            EXPECT_FALSE(menu.m_bBarBreakNext) << c.name;
        }
        for (int i = 0; i < 2; ++i) {
            MENUITEMINFOA mii = {};
            mii.cbSize = sizeof mii;
            mii.fMask = MIIM_FTYPE;
            ASSERT_TRUE(menu.GetMenuItemInfo(i, &mii, TRUE));
            // The type field also holds MFT_OWNERDRAW, so the break bits are masked out before the
            // comparison.
            EXPECT_EQ(mii.fType & (MFT_MENUBREAK | MFT_MENUBARBREAK), i == 0 ? c.fTypeFirst : 0u)
                << c.name << ", item " << i;
        }
    }
}

TEST(CMenuXP, AFailedAppendStillUsesUpTheBreakAndLeavesTheRecordToTheCaller)
{
    CMenuXP menu;  // no menu handle: the system refuses the append
    menu.m_bBreakNext = TRUE;
    menu.m_bBarBreakNext = TRUE;
    // The record is on the stack. That works because a refused append does not take it over; if
    // the menu tried to delete it, the count for id 7 would no longer be 0 below.
    CCountedItem item(7);
    g_nDeleted.clear();
    EXPECT_FALSE(menu.AppendItem(0, &item));
    EXPECT_FALSE(menu.m_bBreakNext);
    EXPECT_FALSE(menu.m_bBarBreakNext);
    // Gives the menu a chance to delete whatever it believes it owns before the count is read. The
    // record's own destructor runs after the check and does not disturb it.
    menu.ReleaseItems();
    EXPECT_EQ(g_nDeleted[7], 0);
}

TEST(CAccelKeyText, ModifiersInTheOrderCtrlShiftAltThenTheKey)
{
    // Without FVIRTKEY the key is a character and is shown as it stands. A key word equal to 27
    // gives no key text, only the modifiers. The whole word is compared but its low byte is shown:
    // 0x0141 gives 0x41, which is A, and 0x011B is not 27 and so shows the byte 0x1B.
    const struct {
        const char* name;
        BYTE fVirt;
        WORD key;
        const char* text;
    } cases[] = {
        {"character with Ctrl", FCONTROL, 'x', "Ctrl+x"},
        {"character with all modifiers", FALT | FSHIFT | FCONTROL, 'x', "Ctrl+Shift+Alt+x"},
        {"virtual key with all modifiers", FVIRTKEY | FALT | FCONTROL | FSHIFT, VK_F5, "Ctrl+Shift+Alt+F5"},
        {"virtual key alone", FVIRTKEY, VK_F5, "F5"},
        {"Alt and Shift", FALT | FSHIFT, 'Q', "Shift+Alt+Q"},
        {"Escape character", 0, 27, ""},
        {"Escape character with modifiers", FSHIFT | FALT, 27, "Shift+Alt+"},
        {"low byte of the key", 0, 0x0141, "A"},
        {"0x011B is not the Escape character: its low byte is shown", 0, 0x011B, "\x1B"},
        {"0x011B with Ctrl", FCONTROL, 0x011B, "Ctrl+\x1B"},
    };
    for (const auto& c : cases) {
        ACCEL accel = {c.fVirt, c.key, 1};
        // Starts with other text to show that Describe() replaces the string and does not append
        // to it, also when the result is empty.
        CString strKey("stale");
        CAccelKeyText(&accel).Describe(strKey);
        EXPECT_STREQ(strKey, c.text) << c.name;
    }
    CString strKey("stale");
    CAccelKeyText(nullptr).Describe(strKey);
    EXPECT_STREQ(strKey, "") << "no accelerator";

    // Keys whose scan code comes with the extended bit: the name asked for is that of the key's twin
    // without it, the bit being left clear.
    for (WORD vk : {VK_DELETE, VK_HOME, VK_RIGHT}) {
        // GetKeyNameText reads the scan code from bits 16 to 23 of its argument and the
        // extended-key flag from bit 24, the layout of a keyboard message's lParam.
        const LONG lScan = static_cast<LONG>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC)) << 16;
        char szPlain[64] = "", szExtended[64] = "";
        GetKeyNameTextA(lScan, szPlain, sizeof szPlain);
        GetKeyNameTextA(lScan | (1 << 24), szExtended, sizeof szExtended);
        // If the keyboard layout gave both keys the same name, the comparison below would pass
        // whichever name was used, so the test stops here instead.
        ASSERT_STRNE(szPlain, szExtended) << "key " << vk << ": the two names must differ for this to tell";
        ACCEL accel = {FVIRTKEY | FSHIFT, vk, 1};
        CAccelKeyText(&accel).Describe(strKey);
        EXPECT_EQ(std::string(strKey), std::string("Shift+") + szPlain) << "key " << vk;
    }
}

// The key text is joined to the caption when the item is appended: "Open" with Ctrl and the
// character x becomes "Open", a tab and "Ctrl+x". With empty key text the tab is left out too, as
// the Escape case shows.
TEST(CMenuXP, AnAcceleratorAddsATabAndItsKeyTextToTheCaption)
{
    const struct {
        const char* name;
        bool bAccel;
        BYTE fVirt;
        WORD key;
        const char* caption;
    } cases[] = {
        {"no accelerator", false, 0, 0, "Open"},
        {"Escape character: empty key text, no tab", true, 0, 27, "Open"},
        {"character with Ctrl", true, FCONTROL, 'x', "Open\tCtrl+x"},
        {"virtual key", true, FVIRTKEY | FCONTROL | FSHIFT | FALT, VK_F5, "Open\tCtrl+Shift+Alt+F5"},
    };
    for (const auto& c : cases) {
        CMenuXP menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        auto* pItem = new CMenuXPItemData;
        pItem->m_nCmdID = 5;
        pItem->m_strCaption = "Open";
        ACCEL accel = {c.fVirt, c.key, 5};
        // A null accelerator stands for an item without a shortcut, and its caption must come back
        // unchanged.
        ASSERT_TRUE(menu.AppendItem(0, pItem, c.bAccel ? &accel : nullptr)) << c.name;
        EXPECT_STREQ(pItem->m_strCaption, c.caption) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Deleting

TEST(CMenuXP, DeletingTheMenuDeletesEveryRecordOnceAndDestroysItsIcon)
{
    g_nDeleted.clear();
    g_nMenusDeleted = 0;
    HICON hIcon = MakeSolidIcon(16, RGB(255, 0, 0));
    ASSERT_NE(hIcon, nullptr);
    ICONINFO ii;
    // GetIconInfo() serves as a probe for whether the icon handle is alive. It succeeds here and
    // must fail once the menu is gone.
    ASSERT_TRUE(GetIconInfo(hIcon, &ii));
    // GetIconInfo() hands out new copies of the icon's bitmaps, which belong to the caller.
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);

    // A record of something else: item data without the marker is left to its owner.
    CCountedItem foreign(99);
    // Clearing the marker turns this record into item data the menu does not know. It is on the
    // stack, so a menu that deleted it anyway would destroy something that was never made with
    // new.
    foreign.m_dwMarker = 0;

    // The handles are copied out because they have to be tested after the menu objects that held
    // them are deleted.
    HMENU hMenu = nullptr, hSub = nullptr;
    {
        auto* pMenu = new CMenuXP;
        ASSERT_TRUE(pMenu->CreatePopupMenu());
        hMenu = pMenu->m_hMenu;
        for (UINT id = 1; id <= 4; ++id) {
            auto* pItem = new CCountedItem(id);
            // Item 3 is a separator and item 2 has an icon, so the walk that deletes the records
            // is tried on more than plain text items.
            pItem->m_bIsSeparator = id == 3;
            if (id == 2)
                pItem->m_hItemIcon = hIcon;
            ASSERT_TRUE(pMenu->AppendItem(0, pItem));
        }
        // Appended through the base function, so this item is owner-drawn but its data is the
        // unmarked record. The menu must neither delete it nor count it.
        ASSERT_TRUE(pMenu->AppendMenu(MF_OWNERDRAW, 99, reinterpret_cast<LPCSTR>(&foreign)));
        ASSERT_TRUE(pMenu->AppendMenu(MF_STRING, 98, "plain"));

        // The sub-menu has its own object and its own records. Nothing in the test deletes pSub,
        // because deleting the parent has to do that.
        auto* pSub = new CCountedMenu;
        ASSERT_TRUE(pSub->CreatePopupMenu());
        hSub = pSub->m_hMenu;
        ASSERT_TRUE(pSub->AppendItem(0, new CCountedItem(11)));
        ASSERT_TRUE(pSub->AppendItem(0, new CCountedItem(12)));
        // With MF_POPUP the id parameter carries the handle of the sub-menu.
        ASSERT_TRUE(pMenu->AppendMenu(MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(hSub), "sub"));

        CBitmap bmp;
        bmp.CreateBitmap(8, 8, 1, 1, nullptr);
        // Detach() takes the handle away from the local wrapper. Otherwise its destructor would
        // delete the bitmap as well, although the menu owns it once SetBackBitmap() has been
        // called.
        const HGDIOBJ hBack = bmp.Detach();
        pMenu->SetBackBitmap(static_cast<HBITMAP>(hBack));

        delete pMenu;
        // GetObjectType() returns 0 for a handle that no longer names a GDI object.
        EXPECT_EQ(GetObjectType(hBack), 0u) << "the background bitmap goes with the menu";
    }
    // Every appended record is deleted exactly once, in the parent and in the sub-menu. Comparing
    // the whole map also catches a second deletion, and an entry for 99 would mean that the
    // foreign record was deleted.
    const std::map<UINT, int> expected = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {11, 1}, {12, 1}};
    EXPECT_EQ(g_nDeleted, expected);
    EXPECT_EQ(g_nMenusDeleted, 1) << "the CMenuXP of the sub-menu is deleted with it";
    EXPECT_FALSE(GetIconInfo(hIcon, &ii)) << "the record's icon is destroyed";
    EXPECT_FALSE(IsMenu(hMenu));
    EXPECT_FALSE(IsMenu(hSub));
    // The handle must also be gone from the framework's permanent map. A leftover entry would lead
    // from a dead handle to a deleted object.
    EXPECT_EQ(CMenu::FromHandlePermanent(hMenu), nullptr);
    foreign.m_dwMarker = CMenuXPItemData::MARKER;  // its own destructor may now count it
}

namespace {
// Counts the questions asked about menu items while the hooks are in; a walk that does not stop
// is stopped after a few.
int g_nItemQuestions = 0;
// The system's own functions, filled in once the hooks are installed. The counting versions call
// through these pointers, so no menu question may be asked before they are set.
BOOL(WINAPI* g_pfnGetMenuItemInfoA)(HMENU, UINT, BOOL, LPMENUITEMINFOA) = nullptr;
HMENU(WINAPI* g_pfnGetSubMenu)(HMENU, int) = nullptr;
struct CRunawayWalk {};

// Sixteen questions pass and the seventeenth throws. The exception leaves through the hook and the
// walk that called it, and the test catches it.
void CountItemQuestion()
{
    if (++g_nItemQuestions > 16)
        throw CRunawayWalk();
}
BOOL WINAPI CountingGetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPos, LPMENUITEMINFOA pInfo)
{
    CountItemQuestion();
    return g_pfnGetMenuItemInfoA(hMenu, uItem, fByPos, pInfo);
}
HMENU WINAPI CountingGetSubMenu(HMENU hMenu, int nPos)
{
    CountItemQuestion();
    return g_pfnGetSubMenu(hMenu, nPos);
}
}

TEST(CMenuXP, AMenuWithoutAHandleWalksNoItems)
{
    g_nDeleted.clear();
    // Made with new so that the test can choose whether to delete it. No handle is ever created
    // for it, which is the case under test.
    auto* pMenu = new CMenuXP;
    bool bRunaway = false;
    {
        // The system counts the items of no menu as -1; taken for a number of items, it would be
        // a walk over four thousand million of them.
        CImportHook itemInfo("user32.dll", "GetMenuItemInfoA", reinterpret_cast<void*>(CountingGetMenuItemInfoA));
        // Both ways of asking about an item are hooked, since a walk may begin with either. The
        // hooks stay in until the end of this block.
        CImportHook subMenu("user32.dll", "GetSubMenu", reinterpret_cast<void*>(CountingGetSubMenu));
        g_pfnGetMenuItemInfoA = itemInfo.Real<decltype(g_pfnGetMenuItemInfoA)>();
        g_pfnGetSubMenu = subMenu.Real<decltype(g_pfnGetSubMenu)>();
        // Reset after the hooks are in, so that the count covers ReleaseItems() alone.
        g_nItemQuestions = 0;
        try {
            pMenu->ReleaseItems();
        } catch (const CRunawayWalk&) {
            bRunaway = true;
        }
    }
    EXPECT_FALSE(bRunaway) << "the walk over the items did not stop";
    EXPECT_EQ(g_nItemQuestions, 0) << "no item was asked about";
    // After a runaway the object is left undeleted on purpose: its destructor could begin the same
    // walk again, this time with no hook to stop it.
    if (!bRunaway)
        delete pMenu;
    EXPECT_TRUE(g_nDeleted.empty());
}

// Deleting a menu also deletes the object of a sub-menu, but only when that object is a CMenuXP.
// Here a plain CMenu on the stack is attached to the sub-menu, and it must survive with its handle
// still recorded.
TEST(CMenuXP, AMenuObjectOnABorrowedSubMenuIsNotDeletedUnlessItIsACMenuXP)
{
    g_nMenusDeleted = 0;
    auto* pMenu = new CMenuXP;
    ASSERT_TRUE(pMenu->CreatePopupMenu());
    HMENU hSub = ::CreatePopupMenu();
    CMenu subPlain;
    subPlain.Attach(hSub);
    ASSERT_TRUE(pMenu->AppendMenu(MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(hSub), "sub"));
    delete pMenu;  // the system destroys the sub-menu with its parent
    EXPECT_EQ(CMenu::FromHandlePermanent(hSub), &subPlain) << "a plain CMenu is left to its owner";
    // The system has already destroyed the handle along with the parent. Detaching it keeps
    // subPlain's destructor from destroying it a second time.
    subPlain.Detach();
}

// ---------------------------------------------------------------------------------------------
// Measuring

namespace {
// Builds the request that the system would send with WM_MEASUREITEM and returns what MeasureItem()
// made of it. pItem may be null, which stands for an item without item data.
MEASUREITEMSTRUCT Measure(CMenuXP& menu, CMenuXPItemData* pItem, UINT nCtlType = ODT_MENU)
{
    MEASUREITEMSTRUCT mis = {};
    mis.CtlType = nCtlType;
    mis.itemID = pItem ? pItem->m_nCmdID : 0;
    // 777 and 888 are sizes that measuring would not give by chance. Finding them again afterwards
    // means that the request was ignored.
    mis.itemWidth = 777;
    mis.itemHeight = 888;
    mis.itemData = reinterpret_cast<ULONG_PTR>(pItem);
    menu.MeasureItem(&mis);
    return mis;
}
}

TEST(CMenuXP, ACaptionIsMeasuredInBoldWithRoomForTheIconAndMargins)
{
    CMenuXP menu;
    // What the screen says of the bold menu font, independently of DrawText.
    LOGFONTA lf;
    menu.m_fontItems.GetLogFont(&lf);
    // Captions are measured in bold whatever the item, so an item later drawn bold as the default
    // still fits. The menu's own font is left alone, and the test makes a bold copy from its
    // description.
    lf.lfWeight = FW_BOLD;
    HFONT hBold = CreateFontIndirectA(&lf);
    HDC hScreen = GetDC(nullptr);
    HGDIOBJ hOld = SelectObject(hScreen, hBold);
    TEXTMETRICA tm;
    GetTextMetricsA(hScreen, &tm);
    // GetTextExtentPoint32 counts an ampersand as a normal character, while a menu caption hides
    // it. That is why the mnemonic case gives the text as it appears, in the shown field.
    auto extent = [&](const char* psz) {
        SIZE size;
        GetTextExtentPoint32A(hScreen, psz, static_cast<int>(strlen(psz)), &size);
        return static_cast<int>(size.cx);
    };
    // The system adds the width of a check mark to what an owner-drawn item reports, so the menu
    // takes it off beforehand, all but one pixel.
    const int cxCheck = GetSystemMetrics(SM_CXMENUCHECK);

    const struct {
        const char* name;
        const char* caption;
        int nExtent;
        bool bIconOnly;
        const char* shown;  // what takes room on the screen, when not the caption as it is
    } cases[] = {
        {"Chinese caption", "添加文件...", 16, false, nullptr},
        {"caption taller than the icon square", "Mq", 2, false, nullptr},
        {"icon square taller than the caption", "Open", 30, false, nullptr},
        {"icon-only item", "Mq", 16, true, nullptr},
        {"icon-only item, caption taller", "Mq", 2, true, nullptr},
        {"caption with a tab and key text: all of it counts", "Open\tCtrl+Shift+O", 16, false, nullptr},
        {"a mnemonic's ampersand takes no room", "&Open", 16, false, "Open"},
    };
    for (const auto& c : cases) {
        CMenuXPItemData item;
        item.m_nCmdID = 1;
        item.m_strCaption = c.caption;
        item.m_nIconExtent = c.nExtent;
        item.m_bIconOnly = c.bIconOnly;
        const MEASUREITEMSTRUCT mis = Measure(menu, &item);
        // The item is as high as the taller of the bold text and the icon square, which has a
        // 2-pixel margin on each side. An extent of 30 gives at least 34, while an extent of 2
        // asks for just 6, so the text decides.
        const int nHeight = std::max<int>(tm.tmHeight, c.nExtent + 4);
        // An icon-only item is as wide as it is high. Otherwise two icon extents and 12 more
        // pixels are added to the text: with extent 16 the width is the text plus 44, with extent
        // 30 the text plus 72.
        const int nWidth = c.bIconOnly ? nHeight : extent(c.shown ? c.shown : c.caption) + 2 * c.nExtent + 12;
        EXPECT_EQ(static_cast<int>(mis.itemHeight), nHeight) << c.name;
        // itemWidth is unsigned, so it is cast back before comparing. With a check mark 15 pixels
        // wide, an icon-only item 20 high would report 20 + 1 - 15 = 6.
        EXPECT_EQ(static_cast<int>(mis.itemWidth), nWidth + 1 - cxCheck) << c.name;
    }
    // The font has to be out of the screen DC before the DC is released and the font deleted.
    SelectObject(hScreen, hOld);
    ReleaseDC(nullptr, hScreen);
    DeleteObject(hBold);
}

TEST(CMenuXP, SeparatorsAndSideStripsHaveFixedSizes)
{
    CMenuXP menu;
    const int cxCheck = GetSystemMetrics(SM_CXMENUCHECK);
    const int cyCheck = GetSystemMetrics(SM_CYMENUCHECK);

    CMenuXPItemData separator;
    separator.m_bIsSeparator = true;
    // A separator takes its size from the system's check mark alone. Had the caption been
    // measured, the width below would come out larger.
    separator.m_strCaption = "ignored";
    MEASUREITEMSTRUCT mis = Measure(menu, &separator);
    EXPECT_EQ(mis.itemHeight, static_cast<UINT>(cyCheck / 2)) << "separator";
    // The content width is 0, so the correction for the check mark makes the result negative. The
    // unsigned field stores it wrapped round, and the cast recovers it.
    EXPECT_EQ(static_cast<int>(mis.itemWidth), 1 - cxCheck) << "separator: negative, stored as is";

    CMenuXPItemData strip;
    strip.m_bSideStrip = true;
    strip.m_bIsSeparator = true;  // the strip is tested first
    strip.m_nIconExtent = 30;
    mis = Measure(menu, &strip);
    // Height 0 keeps the strip from making its column taller. When it is painted it covers the
    // height of the whole drawing surface and not that of its item.
    EXPECT_EQ(mis.itemHeight, 0u) << "side strip";
    EXPECT_EQ(static_cast<int>(mis.itemWidth), 30 + 1 - cxCheck) << "side strip";
}

// Three things make a request foreign: a control type other than a menu, no item data, or data
// without the marker. Measuring must then keep the sizes it was given, and drawing must neither
// call a paint step nor change a pixel.
TEST(CMenuXP, RequestsThatAreNotItsOwnAreLeftUntouched)
{
    CMenuXP menu;
    CMenuXPItemData item;
    item.m_strCaption = "Open";
    CMenuXPItemData foreign;
    foreign.m_dwMarker = 0x12345678;

    const struct {
        const char* name;
        CMenuXPItemData* pItem;
        UINT nCtlType;
    } cases[] = {
        {"not a menu", &item, ODT_BUTTON},
        {"no item data", nullptr, ODT_MENU},
        {"item data without the marker", &foreign, ODT_MENU},
    };
    for (const auto& c : cases) {
        const MEASUREITEMSTRUCT mis = Measure(menu, c.pItem, c.nCtlType);
        EXPECT_EQ(mis.itemWidth, 777u) << c.name;
        EXPECT_EQ(mis.itemHeight, 888u) << c.name;
    }

    CRecordingMenu recording;
    CSurface surface(60, 30, MARKER_GREEN);
    Draw(recording, surface, item, CRect(0, 0, 60, 20), 0, ODT_BUTTON);
    // Written out by hand because Draw() needs a record, while this request has none: its item
    // data is 0.
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = ODT_MENU;
    dis.hDC = surface.DC()->GetSafeHdc();
    dis.rcItem = CRect(0, 0, 60, 20);
    recording.DrawItem(&dis);
    EXPECT_TRUE(recording.m_calls.empty()) << "a draw request not for a menu item, or without a record";
    // An empty box against the fill colour means that the whole surface is still green.
    EXPECT_EQ(surface.InkBox(MARKER_GREEN, CRect(0, 0, 60, 30)), CRect());
}

// ---------------------------------------------------------------------------------------------
// Painting

TEST(CMenuXP, ATextItemPaintsItsIconAreaGlyphAndTextWhereTheyBelong)
{
    const struct {
        const char* name;
        int nLook;
        bool bChecked;
        bool bIcon;
        bool bIconOnly;
        CRect rcItem;
        std::vector<std::pair<std::string, CRect>> calls;
        // The record's icon extent. In an item 200 wide and 20 high the icon area is a square of
        // 20, the glyph or icon sits in it shrunk by 2, and the text runs from 20 + 2 = 22 to 200
        // - 16 = 184. With extent 24 only the right end changes, to 176.
        int nExtent;
    } cases[] = {
        {"checked, look 0", 0, true, false, false, CRect(0, 0, 200, 20),
         {{"Background", CRect(0, 0, 200, 20)}, {"IconFrame", CRect(0, 0, 20, 20)},
          {"CheckGlyph", CRect(2, 2, 18, 18)}, {"ItemText", CRect(22, 0, 184, 20)}}, 16},
        {"plain, look 0: no icon area", 0, false, false, false, CRect(0, 0, 200, 20),
         {{"Background", CRect(0, 0, 200, 20)}, {"ItemText", CRect(22, 0, 184, 20)}}, 16},
        {"icon, look 2, moved item", 2, false, true, false, CRect(10, 40, 210, 64),
         {{"Background", CRect(10, 40, 210, 64)}, {"IconColumn", CRect(10, 40, 34, 64)},
          {"IconFrame", CRect(10, 40, 34, 64)}, {"Icon", CRect(12, 42, 32, 62)},
          {"ItemText", CRect(36, 40, 194, 64)}}, 16},
        {"icon only", 0, false, true, true, CRect(0, 0, 40, 24),
         {{"Background", CRect(0, 0, 40, 24)}, {"IconFrame", CRect(0, 0, 40, 24)},
          {"Icon", CRect(2, 2, 38, 22)}}, 16},
        // The right margin is the record's icon extent; the icon area is as wide as the item is high.
        {"icon extent 24", 0, true, false, false, CRect(0, 0, 200, 20),
         {{"Background", CRect(0, 0, 200, 20)}, {"IconFrame", CRect(0, 0, 20, 20)},
          {"CheckGlyph", CRect(2, 2, 18, 18)}, {"ItemText", CRect(22, 0, 176, 20)}}, 24},
        {"icon extent 10, moved item", 0, false, false, false, CRect(10, 40, 210, 64),
         {{"Background", CRect(10, 40, 210, 64)}, {"ItemText", CRect(36, 40, 200, 64)}}, 10},
    };
    for (const auto& c : cases) {
        CRecordingMenu menu;
        // In look 0 the frame is painted only when there is an icon or a check to hold, whereas
        // look 2 also paints the icon column first.
        menu.m_nLook = c.nLook;
        CMenuXPItemData item;
        item.m_nIconExtent = c.nExtent;
        item.m_strCaption = "Open";
        item.m_bIconOnly = c.bIconOnly;
        if (c.bIcon)
            item.m_hItemIcon = MakeSolidIcon(16, RGB(255, 0, 0));
        CSurface surface(220, 70);
        Draw(menu, surface, item, c.rcItem, c.bChecked ? ODS_CHECKED : 0);
        // The text columns are drawn from within the item text and have tests of their own, so
        // they are left out of the comparison.
        std::vector<std::pair<std::string, CRect>> calls;
        for (const auto& call : menu.m_calls)
            if (call.op != "TextColumns")
                calls.push_back({call.op, call.rect});
        // Stops the case when the counts differ, because the loop below reads both lists with the
        // same index.
        ASSERT_EQ(calls.size(), c.calls.size()) << c.name;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].first, c.calls[i].first) << c.name << ", call " << i;
            EXPECT_EQ(calls[i].second, c.calls[i].second)
                << c.name << ", " << c.calls[i].first << " got " << Str(calls[i].second);
        }
    }
}

TEST(CMenuXP, TheCheckGlyphIsThreeBlackPolylinesInAnEightPixelBox)
{
    CMenuXP menu;
    // Any background but black will do, since the glyph is found by its black pixels.
    menu.m_crMenuBack = RGB(200, 200, 100);
    CMenuXPItemData item;
    CSurface surface(200, 20);
    Draw(menu, surface, item, CRect(0, 0, 200, 20), ODS_CHECKED);

    // (6, 9+k)-(8, 11+k)-(13, 6+k), each segment without its end point.
    std::set<std::pair<int, int>> expected;
    // Three copies of the same tick, one pixel lower each time. A polyline leaves out its end
    // point, so for k = 0 the long stroke covers (8, 11) to (12, 7) and not (13, 6). Together the
    // copies cover 3 * 7 = 21 pixels.
    for (int k = 0; k < 3; ++k) {
        expected.insert({6, 9 + k});
        expected.insert({7, 10 + k});
        for (int i = 0; i < 5; ++i)
            expected.insert({8 + i, 11 + k - i});
    }
    // Only the glyph area is searched. It is 16 wide, so the 8-pixel box begins at 2 + (16 - 8) /
    // 2 = 6 in both directions.
    EXPECT_EQ(surface.PointsOf(RGB(0, 0, 0), CRect(2, 2, 18, 18)), expected);
    EXPECT_EQ(surface.At(3, 3), GetSysColor(COLOR_BTNHIGHLIGHT)) << "a checked item's icon area";
}

TEST(CMenuXP, TheCheckGlyphIsCentredInAnAreaThatIsNotSquare)
{
    // An icon-only item's glyph area is the whole item shrunk by 2; the box's corner is found by
    // halves that drop their fraction toward zero, x from the width and y from the height.
    const struct {
        const char* name;
        CRect rcItem;
        // Expected corner of the 8-pixel box. For the item 41 x 21 the area is 37 x 17 from (2,
        // 2): x is 2 + 29 / 2 = 16 and y is 2 + 9 / 2 = 6. For an area 5 wide, (5 - 8) / 2 is -1,
        // not -2, so x is 1.
        int x0, y0;
    } cases[] = {
        {"37 x 17 area", CRect(0, 0, 41, 21), 16, 6},
        {"17 x 37 area", CRect(0, 0, 21, 41), 6, 16},
        {"area narrower than the box", CRect(0, 0, 9, 21), 1, 6},
    };
    for (const auto& c : cases) {
        CMenuXP menu;
        menu.m_nLook = 1;  // no frame: only the glyph is drawn over the background
        menu.m_crMenuBack = RGB(200, 200, 100);
        CMenuXPItemData item;
        item.m_bIconOnly = true;
        CSurface surface(60, 60);
        Draw(menu, surface, item, c.rcItem, ODS_CHECKED);
        std::set<std::pair<int, int>> expected;
        for (int k = 0; k < 3; ++k) {
            // The same tick as in the test before, written relative to the box corner: the first
            // point lies 3 rows below the corner, the turn 2 columns right and 5 rows down.
            expected.insert({c.x0, c.y0 + 3 + k});
            expected.insert({c.x0 + 1, c.y0 + 4 + k});
            for (int i = 0; i < 5; ++i)
                expected.insert({c.x0 + 2 + i, c.y0 + 5 + k - i});
        }
        EXPECT_EQ(surface.PointsOf(RGB(0, 0, 0), CRect(0, 0, 60, 60)), expected) << c.name;
    }
}

// The same 16 x 16 icon is drawn into areas of different shape. A text item gives it 16 x 16
// pixels and an icon-only item 36 x 20, so the second case can pass only if the icon is stretched
// in both directions.
TEST(CMenuXP, TheIconIsStretchedOverTheIconAreaShrunkByTwo)
{
    const struct {
        const char* name;
        bool bIconOnly;
        CRect rcItem, rcIcon;
    } cases[] = {
        {"text item", false, CRect(0, 0, 200, 20), CRect(2, 2, 18, 18)},
        {"icon-only item", true, CRect(0, 0, 40, 24), CRect(2, 2, 38, 22)},
    };
    for (const auto& c : cases) {
        CMenuXP menu;
        UseTestColours(menu);
        CMenuXPItemData item;
        item.m_strCaption = "Open";
        item.m_bIconOnly = c.bIconOnly;
        item.m_hItemIcon = MakeSolidIcon(16, RGB(255, 0, 0));
        CSurface surface(c.rcItem.right, c.rcItem.bottom);
        Draw(menu, surface, item, c.rcItem, 0);
        // For a text item the search stops at the icon square, because the caption to its right
        // would enlarge the box.
        EXPECT_EQ(surface.InkBox(menu.m_crMenuBack, c.bIconOnly ? c.rcItem : CRect(0, 0, 20, 20)), c.rcIcon)
            << c.name;
        EXPECT_EQ(surface.PointsOf(RGB(255, 0, 0), c.rcItem).size(),
                  static_cast<size_t>(c.rcIcon.Width() * c.rcIcon.Height()))
            << c.name << ": the icon is solid red";
        if (c.bIconOnly) {
            // Taking red as the background colour turns the check round: an empty box means that
            // nothing but the icon was painted there, even though the record has a caption.
            EXPECT_EQ(surface.InkBox(RGB(255, 0, 0), c.rcIcon), CRect()) << c.name << ": no text";
        }
    }
}

TEST(CMenuXP, TheCaptionSitsInItsRectangleWithTheAcceleratorRightAligned)
{
    const struct {
        const char* name;
        const char* caption;
        bool bLeftInk, bRightInk;
    } cases[] = {
        {"caption without a tab", "MMMM", true, false},
        {"caption with a tab", "MMMM\tWW", true, true},
        {"caption beginning with a tab", "\tWW", false, false},
    };
    // The part before the tab is drawn from the left and the part after it against the right edge.
    // A caption that begins with a tab shows nothing at all, not even its right part.
    for (const auto& c : cases) {
        CMenuXP menu;
        UseTestColours(menu);
        UseCrispFont(menu);
        CMenuXPItemData item;
        item.m_strCaption = c.caption;
        CSurface surface(200, 20);
        Draw(menu, surface, item, CRect(0, 0, 200, 20), 0);
        // The surface is split at x = 100 so that each part is found by itself. The captions are
        // short enough to stay in their own halves.
        const CRect rcLeft = surface.InkBox(menu.m_crMenuBack, CRect(0, 0, 100, 20));
        const CRect rcRight = surface.InkBox(menu.m_crMenuBack, CRect(100, 0, 200, 20));
        EXPECT_EQ(!rcLeft.IsRectEmpty(), c.bLeftInk) << c.name;
        EXPECT_EQ(!rcRight.IsRectEmpty(), c.bRightInk) << c.name;
        if (c.bLeftInk) {
            // The text rectangle begins at 22. A few pixels of slack are allowed because a letter
            // may start slightly to the right of its origin.
            EXPECT_GE(rcLeft.left, 22) << c.name << ": left part at " << Str(rcLeft);
            EXPECT_LE(rcLeft.left, 25) << c.name << ": left part at " << Str(rcLeft);
        }
        if (c.bRightInk) {
            // The right margin is the default icon extent, so the text rectangle ends at 200 - 16
            // = 184, and the last letter must finish within 3 pixels of it.
            EXPECT_LE(rcRight.right, 184) << c.name << ": right part at " << Str(rcRight);
            EXPECT_GE(rcRight.right, 181) << c.name << ": right part at " << Str(rcRight);
        }
        EXPECT_EQ(surface.PointsOf(menu.m_crItemText, CRect(0, 0, 200, 20)).empty(), !c.bLeftInk)
            << c.name << ": drawn in the item text colour";
    }
}

TEST(CMenuXP, BothPartsOfTheCaptionAreCentredInTheItemsHeight)
{
    // One height close to that of the text, one odd and one much larger. The item starts at y =
    // 10, so text centred from the top of the surface instead of the item would be noticed.
    for (int nHeight : {20, 41, 60}) {
        CMenuXP menu;
        UseTestColours(menu);
        UseCrispFont(menu);
        CMenuXPItemData item;
        item.m_strCaption = "MMMM\tWW";
        CSurface surface(200, 100);
        Draw(menu, surface, item, CRect(0, 10, 200, 10 + nHeight), 0);
        const CRect rcLeft = surface.InkBox(menu.m_crMenuBack, CRect(0, 10, 100, 10 + nHeight));
        const CRect rcRight = surface.InkBox(menu.m_crMenuBack, CRect(100, 10, 200, 10 + nHeight));
        ASSERT_FALSE(rcLeft.IsRectEmpty()) << nHeight;
        ASSERT_FALSE(rcRight.IsRectEmpty()) << nHeight;
        // Capital letters: as far from the item's top as from its bottom, give or take the rounding.
        const int nMiddle2 = 2 * 10 + nHeight;
        // Both sides are doubled to avoid halves. For a height of 41 the doubled middle is 20 + 41
        // = 61, and top plus bottom may differ from it by 2, so the letters may lie one pixel off
        // centre.
        EXPECT_LE(std::abs(rcLeft.top + rcLeft.bottom - nMiddle2), 2) << nHeight << ": left part at " << Str(rcLeft);
        EXPECT_LE(std::abs(rcRight.top + rcRight.bottom - nMiddle2), 2)
            << nHeight << ": right part at " << Str(rcRight);
        // Both parts are capitals in the same font, so they must stand in exactly the same rows.
        EXPECT_EQ(rcLeft.top, rcRight.top) << nHeight;
        EXPECT_EQ(rcLeft.bottom, rcRight.bottom) << nHeight;
    }
}

TEST(CMenuXP, ADefaultItemIsDrawnBold)
{
    // What the menu font covers of "MMMM" in each weight, drawn by the test itself.
    auto inkOf = [](CMenuXP& menu, int nWeight) {
        LOGFONTA lf;
        menu.m_fontItems.GetLogFont(&lf);
        lf.lfWeight = nWeight;
        CFont font;
        font.CreateFontIndirect(&lf);
        CSurface surface(200, 20);
        // The surface is made after the font, so it is destroyed first. Even so, the DC gets its
        // own font back below before either of them goes.
        const HFONT hOld = surface.DC()->SelectObject(&font);
        surface.DC()->SetTextColor(RGB(0, 0, 128));
        surface.DC()->SetBkMode(TRANSPARENT);
        // The position does not matter as long as the text fits, because the result is a number of
        // pixels and not a set of places.
        surface.DC()->TextOut(30, 2, "MMMM");
        surface.DC()->SelectObject(hOld);
        return surface.PointsOf(RGB(0, 0, 128), CRect(0, 0, 200, 20)).size();
    };
    CMenuXP menu;
    UseTestColours(menu);
    UseCrispFont(menu);
    const size_t nNormal = inkOf(menu, FW_NORMAL), nBold = inkOf(menu, FW_BOLD);
    // If the font had no heavier form, both counts would be equal and the comparison below could
    // not tell bold from normal.
    ASSERT_GT(nBold, nNormal) << "the menu font must have a bolder form for this to tell";
    for (const bool bDefault : {false, true}) {
        CMenuXPItemData item;
        item.m_strCaption = "MMMM";
        CSurface surface(200, 20);
        Draw(menu, surface, item, CRect(0, 0, 200, 20), bDefault ? ODS_DEFAULT : 0);
        // Compares the amount of ink and not its shape: the menu must cover exactly as many pixels
        // as the test's own drawing in the same weight.
        EXPECT_EQ(surface.PointsOf(menu.m_crItemText, CRect(0, 0, 200, 20)).size(), bDefault ? nBold : nNormal)
            << (bDefault ? "default item: bold" : "other items: the menu font as it is");
    }
    LOGFONTA lf;
    menu.m_fontItems.GetLogFont(&lf);
    EXPECT_NE(lf.lfWeight, FW_BOLD) << "the menu's own font is left as it was";
}

TEST(CMenuXP, AnAmpersandMarksTheMnemonicAndIsNotDrawn)
{
    CMenuXP menu;
    UseTestColours(menu);
    UseCrispFont(menu);
    // Draws a caption on a fresh surface, stores the box round its ink in pBox and returns the
    // pixels in the text colour, so that two captions can be compared point by point.
    auto paint = [&](const char* pszCaption, CRect* pBox) {
        CMenuXPItemData item;
        item.m_strCaption = pszCaption;
        CSurface surface(200, 20);
        Draw(menu, surface, item, CRect(0, 0, 200, 20), 0);
        *pBox = surface.InkBox(menu.m_crMenuBack, CRect(0, 0, 200, 20));
        return surface.PointsOf(menu.m_crItemText, CRect(0, 0, 200, 20));
    };
    CRect rcPlain, rcMnemonic, rcDouble;
    const auto plain = paint("MMMM", &rcPlain);
    const auto mnemonic = paint("&MMMM", &rcMnemonic);
    // The letters stand where they stand without the ampersand: it takes no room and shows nothing.
    for (const auto& pt : plain)
        EXPECT_TRUE(mnemonic.count(pt)) << "the letters themselves at " << pt.first << "," << pt.second;
    EXPECT_EQ(rcMnemonic.right, rcPlain.right);
    // What more there is, is one line under the first letter.
    std::set<int> rows;
    int nRight = INT_MIN;
    // Takes the pixels that appear only with the ampersand, noting their rows and the rightmost
    // column. If there are none, rows stays empty and the size check fails.
    for (const auto& pt : mnemonic)
        if (!plain.count(pt)) {
            rows.insert(pt.second);
            nRight = std::max(nRight, pt.first);
        }
    EXPECT_EQ(rows.size(), 1u) << "the mnemonic letter is underlined";
    // Reading the first row of an empty set would be undefined, so the position is checked only if
    // an underline was found.
    if (!rows.empty()) {
        EXPECT_GE(*rows.begin(), rcPlain.bottom - 1) << "under the letters";
    }
    // Four letters of equal width share the box, so a line under the first one must end well
    // before the middle.
    EXPECT_LT(nRight, rcPlain.left + rcPlain.Width() / 2) << "under the first letter only";
    // Two ampersands show one.
    paint("&&", &rcDouble);
    EXPECT_FALSE(rcDouble.IsRectEmpty()) << "\"&&\" shows an ampersand";
}

TEST(CMenuXP, TheBackgroundFollowsSelectionGrayingAndLook)
{
    // Probes: the item's top-left corner, its inside, and the middle of its icon area.
    const struct {
        const char* name;
        int nLook;
        UINT nState;
        const char* corner;  // "back", "selection", "column" or "black"
        const char* inside;
        const char* icon;
    } cases[] = {
        {"look 0, plain", 0, 0, "back", "back", "back"},
        {"look 0, selected", 0, ODS_SELECTED, "selection", "selection", "selection"},
        {"look 0, selected and grayed", 0, ODS_SELECTED | ODS_GRAYED, "selection", "selection", "selection"},
        {"look 0, grayed", 0, ODS_GRAYED, "back", "back", "back"},
        {"look 2, plain", 2, 0, "column", "back", "column"},
        {"look 2, selected: outlined", 2, ODS_SELECTED, "black", "selection", "selection"},
        {"look 2, selected and grayed", 2, ODS_SELECTED | ODS_GRAYED, "column", "back", "column"},
        {"plain look, selected", 1, ODS_SELECTED, "selection", "selection", "selection"},
    };
    // Look 0 shows the selection on a grayed item too, while look 2 paints a selected and grayed
    // item like a plain one. Look 2 is also the look that adds the icon column and outlines a
    // selected item.
    for (const auto& c : cases) {
        CMenuXP menu;
        UseTestColours(menu);
        menu.m_nLook = c.nLook;
        // Turns the words used in the table into colours. It is built for each menu, after the
        // test colours are set, because it reads them from the menu.
        const std::map<std::string, COLORREF> colours = {{"back", menu.m_crMenuBack},
                                                         {"selection", menu.m_crSelection},
                                                         {"column", menu.m_crIconColumn},
                                                         {"black", RGB(0, 0, 0)}};
        CMenuXPItemData item;  // no caption: nothing but the background
        CSurface surface(200, 20, MARKER_GREEN);
        Draw(menu, surface, item, CRect(0, 0, 200, 20), c.nState);
        EXPECT_EQ(Hex(surface.At(0, 0)), Hex(colours.at(c.corner))) << c.name << ": corner";
        EXPECT_EQ(Hex(surface.At(100, 10)), Hex(colours.at(c.inside))) << c.name << ": inside";
        EXPECT_EQ(Hex(surface.At(10, 10)), Hex(colours.at(c.icon))) << c.name << ": icon area";
        if (std::string(c.corner) == "black") {
            // A one-pixel outline on the item's edge, the inside untouched.
            for (auto pt : {std::make_pair(199, 19), std::make_pair(100, 0), std::make_pair(0, 10),
                            std::make_pair(199, 10), std::make_pair(100, 19)})
                EXPECT_EQ(surface.At(pt.first, pt.second), RGB(0, 0, 0))
                    << c.name << ": outline at " << pt.first << "," << pt.second;
            // One step in from the corner the selection colour must already show, so the outline
            // is one pixel thick.
            EXPECT_EQ(Hex(surface.At(1, 1)), Hex(menu.m_crSelection)) << c.name;
            EXPECT_EQ(Hex(surface.At(198, 18)), Hex(menu.m_crSelection)) << c.name;
        }
    }
}

// A grayed caption is drawn twice: a light copy one pixel right and down, then the grayed copy
// over it. The light copy is left out when the item is also selected, except in look 2.
TEST(CMenuXP, GrayedTextIsEmbossedUnlessSelectedOutsideLookTwo)
{
    const struct {
        const char* name;
        int nLook;
        UINT nState;
        bool bLight;           // the light copy one pixel down and right
        const char* colour;    // of the last, uppermost copy
    } cases[] = {
        {"grayed, look 0", 0, ODS_GRAYED, true, "grayed"},
        {"grayed and selected, look 0", 0, ODS_GRAYED | ODS_SELECTED, false, "grayed"},
        {"grayed and selected, look 2", 2, ODS_GRAYED | ODS_SELECTED, true, "grayed"},
        {"enabled", 0, 0, false, "item"},
        {"enabled and selected", 0, ODS_SELECTED, false, "selection"},
    };
    for (const auto& c : cases) {
        CRecordingMenu menu;
        UseTestColours(menu);
        UseCrispFont(menu);
        menu.m_nLook = c.nLook;
        const std::map<std::string, COLORREF> colours = {{"grayed", menu.m_crGrayedText},
                                                         {"item", menu.m_crItemText},
                                                         {"selection", menu.m_crSelectionText}};
        CMenuXPItemData item;
        item.m_strCaption = "删除 IM";
        CSurface surface(200, 20);
        Draw(menu, surface, item, CRect(0, 0, 200, 20), c.nState);

        const auto texts = menu.Of("TextColumns");
        // Must hold before front() and back() are used. With two copies the first is the light one
        // and the last is the one on top.
        ASSERT_EQ(texts.size(), c.bLight ? 2u : 1u) << c.name;
        EXPECT_EQ(texts.back().rect, CRect(22, 0, 184, 20)) << c.name;
        EXPECT_EQ(Hex(texts.back().cr), Hex(colours.at(c.colour))) << c.name;
        const CRect rcAll(0, 0, 200, 20);
        const auto top = surface.PointsOf(colours.at(c.colour), rcAll);
        ASSERT_FALSE(top.empty()) << c.name;
        // The light copy uses the selection text colour, which is also the normal text colour of
        // an enabled, selected item. That case is therefore left out of the check that no light
        // pixels exist.
        const auto light = surface.PointsOf(menu.m_crSelectionText, rcAll);
        if (c.bLight) {
            // The whole rectangle is moved by (1, 1), from (22, 0, 184, 20) to (23, 1, 185, 21),
            // so both copies wrap and centre alike.
            EXPECT_EQ(texts.front().rect, CRect(23, 1, 185, 21)) << c.name;
            EXPECT_EQ(Hex(texts.front().cr), Hex(menu.m_crSelectionText)) << c.name;
            // Where the upper copy leaves a pixel uncovered one step left and up of a light one, the
            // light copy is its twin moved by (1, 1).
            ASSERT_FALSE(light.empty()) << c.name;
            for (const auto& pt : light)
                EXPECT_TRUE(top.count({pt.first - 1, pt.second - 1}))
                    << c.name << ": light pixel " << pt.first << "," << pt.second << " has no twin";
        } else if (std::string(c.colour) != "selection") {
            EXPECT_TRUE(light.empty()) << c.name;
        }
    }
}

TEST(CMenuXP, TheIconFrameOfLookZeroShowsCheckedAndSelectedItems)
{
    // The two system colours that make up an edge. With shadow on the left and light on the right
    // the area looks pressed in, as for a checked item; the other way round it looks raised, as
    // for a selected item with an icon.
    const COLORREF crLight = GetSysColor(COLOR_BTNHIGHLIGHT), crShadow = GetSysColor(COLOR_BTNSHADOW);
    const struct {
        const char* name;
        UINT nState;
        bool bIcon;
        COLORREF crFill, crLeft, crRight;  // crFill 0xFFFFFFFF: the menu background
    } cases[] = {
        {"checked", ODS_CHECKED, false, crLight, crShadow, crLight},
        {"checked and selected", ODS_CHECKED | ODS_SELECTED, false, CLR_INVALID, crShadow, crLight},
        {"selected, with an icon", ODS_SELECTED, true, CLR_INVALID, crLight, crShadow},
        {"checked and grayed: no edge", ODS_CHECKED | ODS_GRAYED, false, crLight, crLight, crLight},
        {"selected, grayed, with an icon: no edge", ODS_SELECTED | ODS_GRAYED, true, CLR_INVALID, CLR_INVALID,
         CLR_INVALID},
        {"plain, with an icon: no edge", 0, true, CLR_INVALID, CLR_INVALID, CLR_INVALID},
    };
    // When there is an icon or a check, look 0 fills the icon area again, so the selection colour
    // does not show there. A grayed item keeps the fill but loses its edge.
    for (const auto& c : cases) {
        CMenuXP menu;
        UseTestColours(menu);
        // The table is built before any menu exists, so it uses CLR_INVALID for the menu
        // background, and this replaces it with the colour of the menu at hand.
        auto colour = [&](COLORREF cr) { return cr == CLR_INVALID ? menu.m_crMenuBack : cr; };
        CMenuXPItemData item;
        if (c.bIcon)
            item.m_hItemIcon = MakeSolidIcon(16, RGB(255, 0, 0));
        CSurface surface(200, 20);
        Draw(menu, surface, item, CRect(0, 0, 200, 20), c.nState);
        // Pixel (1, 1) lies inside the one-pixel edge and outside the icon, which begins at (2,
        // 2), so it shows the fill alone.
        EXPECT_EQ(Hex(surface.At(1, 1)), Hex(colour(c.crFill))) << c.name << ": fill";
        EXPECT_EQ(Hex(surface.At(0, 10)), Hex(colour(c.crLeft))) << c.name << ": left edge";
        // The icon area is a square as wide as the item is high, so for height 20 its last column
        // is 19.
        EXPECT_EQ(Hex(surface.At(19, 10)), Hex(colour(c.crRight))) << c.name << ": right edge";
    }
}

TEST(CMenuXP, TheIconOfLookTwoIsLiftedOverItsShadowOrFramedWhenChecked)
{
    const COLORREF crShadow = GetSysColor(COLOR_BTNSHADOW), crRed = RGB(255, 0, 0);
    CMenuXP menu;
    UseTestColours(menu);
    menu.m_nLook = CMenuXP::LOOK_ICON_COLUMN;
    CMenuXPItemData item;
    item.m_hItemIcon = MakeSolidIcon(16, crRed);

    CSurface lifted(200, 20);
    Draw(menu, lifted, item, CRect(0, 0, 200, 20), ODS_SELECTED);
    // The search leaves out row 0, row 19 and column 0, where the black outline of the selected
    // item runs. The box found covers the icon together with its shadow.
    EXPECT_EQ(lifted.InkBox(menu.m_crSelection, CRect(1, 1, 20, 19)), CRect(1, 1, 19, 19));
    // The icon normally stands at (2, 2). Lifting moves it one pixel up and left without changing
    // its size, so there are still 16 * 16 = 256 red pixels.
    EXPECT_EQ(lifted.PointsOf(crRed, CRect(0, 0, 20, 20)).size(), 256u) << "the icon at (1, 1, 17, 17)";
    EXPECT_EQ(lifted.At(1, 1), crRed);
    EXPECT_EQ(lifted.At(16, 16), crRed);
    // These probes fit a shadow made of the icon's shape at (2, 2) and again at (3, 3): (17, 2)
    // belongs to the first only, the points in column 18 and row 18 to the second, and (18, 2) to
    // neither.
    for (auto pt : {std::make_pair(17, 2), std::make_pair(18, 10), std::make_pair(10, 18), std::make_pair(18, 18)})
        EXPECT_EQ(Hex(lifted.At(pt.first, pt.second)), Hex(crShadow)) << "shadow at " << pt.first << "," << pt.second;
    EXPECT_EQ(Hex(lifted.At(18, 2)), Hex(menu.m_crSelection));

    // A surface of its own for each state, so that no pixel left from the state before can satisfy
    // a check.
    CSurface checked(200, 20);
    Draw(menu, checked, item, CRect(0, 0, 200, 20), ODS_CHECKED);
    EXPECT_EQ(checked.At(0, 0), RGB(0, 0, 0)) << "checked: icon area outlined";
    EXPECT_EQ(checked.At(19, 19), RGB(0, 0, 0));
    // The item itself is not selected here. Look 2 uses the selection colour to mark the icon area
    // of a checked item.
    EXPECT_EQ(Hex(checked.At(1, 1)), Hex(menu.m_crSelection)) << "checked: icon area in the selection colour";
    EXPECT_EQ(checked.At(2, 2), crRed) << "checked: the icon in its place";
    // Column 20 is the first one past the icon area, so the checked colour must stop before it.
    EXPECT_EQ(Hex(checked.At(20, 10)), Hex(menu.m_crMenuBack));

    // Selected and checked: the icon stays in its place, without a shadow.
    CSurface selectedChecked(200, 20);
    Draw(menu, selectedChecked, item, CRect(0, 0, 200, 20), ODS_SELECTED | ODS_CHECKED);
    EXPECT_EQ(selectedChecked.PointsOf(crRed, CRect(0, 0, 20, 20)).size(), 256u);
    EXPECT_EQ(selectedChecked.At(2, 2), crRed) << "selected and checked: not lifted";
    EXPECT_EQ(selectedChecked.At(17, 17), crRed);
    EXPECT_EQ(Hex(selectedChecked.At(1, 1)), Hex(menu.m_crSelection));
    EXPECT_TRUE(selectedChecked.PointsOf(crShadow, CRect(0, 0, 20, 20)).empty()) << "selected and checked: no shadow";

    // Grayed and checked: the icon area keeps the icon column's colour, with no frame round it.
    CSurface grayedChecked(200, 20);
    Draw(menu, grayedChecked, item, CRect(0, 0, 200, 20), ODS_GRAYED | ODS_CHECKED);
    for (auto pt : {std::make_pair(0, 0), std::make_pair(19, 19), std::make_pair(1, 1), std::make_pair(0, 10)})
        EXPECT_EQ(Hex(grayedChecked.At(pt.first, pt.second)), Hex(menu.m_crIconColumn))
            << "grayed and checked: not framed, at " << pt.first << "," << pt.second;
    // Searches the whole item and not just the icon area: graying must suppress the mark of a
    // checked item entirely.
    EXPECT_TRUE(grayedChecked.PointsOf(menu.m_crSelection, CRect(0, 0, 200, 20)).empty());
}

// The icon's own colours disappear and its outline is drawn twice, first light at (3, 3) and then
// in shadow at (2, 2). With an opaque square icon, the light copy shows only along its right and
// bottom sides.
TEST(CMenuXP, AGrayedIconShowsOnlyItsEmbossedShape)
{
    const COLORREF crShadow = GetSysColor(COLOR_BTNSHADOW), crLight = GetSysColor(COLOR_BTNHIGHLIGHT);
    CMenuXP menu;
    UseTestColours(menu);
    CMenuXPItemData item;
    item.m_hItemIcon = MakeSolidIcon(16, RGB(255, 0, 0));
    CSurface surface(200, 20);
    // A text colour left by an earlier item must not tint the shape.
    surface.DC()->SetTextColor(RGB(128, 128, 128));
    Draw(menu, surface, item, CRect(0, 0, 200, 20), ODS_GRAYED);
    EXPECT_TRUE(surface.PointsOf(RGB(255, 0, 0), CRect(0, 0, 200, 20)).empty());
    // The shadow copy lies on top and is complete, so all 16 * 16 pixels of it are visible.
    EXPECT_EQ(surface.PointsOf(crShadow, CRect(0, 0, 20, 20)).size(), 256u) << "shadow shape at (2, 2, 18, 18)";
    EXPECT_EQ(Hex(surface.At(2, 2)), Hex(crShadow));
    EXPECT_EQ(Hex(surface.At(17, 17)), Hex(crShadow));
    for (auto pt : {std::make_pair(18, 3), std::make_pair(18, 18), std::make_pair(3, 18)})
        EXPECT_EQ(Hex(surface.At(pt.first, pt.second)), Hex(crLight)) << "light at " << pt.first << "," << pt.second;
    // The corner at (18, 2) lies right of the shadow copy and above the light one, so the
    // background must show through.
    EXPECT_EQ(Hex(surface.At(18, 2)), Hex(menu.m_crMenuBack));
    EXPECT_EQ(Hex(surface.At(1, 1)), Hex(menu.m_crMenuBack));
}

TEST(CMenuXP, ASeparatorIsAnEtchedLineAcrossItsMiddle)
{
    const COLORREF crShadow = GetSysColor(COLOR_BTNSHADOW), crLight = GetSysColor(COLOR_BTNHIGHLIGHT);
    for (int nLook : {0, 2}) {
        CMenuXP menu;
        UseTestColours(menu);
        menu.m_nLook = nLook;
        CMenuXPItemData item;
        item.m_bIsSeparator = true;
        CSurface surface(200, 30, MARKER_GREEN);
        // The item is 11 high, so the line is at 11 / 2 = 5: shadow in row 5 and light in row 6.
        // The selected state is passed to show that a separator ignores it.
        Draw(menu, surface, item, CRect(0, 0, 200, 11), ODS_SELECTED);
        EXPECT_EQ(Hex(surface.At(100, 4)), Hex(menu.m_crMenuBack)) << "look " << nLook << ": never selected";
        EXPECT_EQ(Hex(surface.At(100, 5)), Hex(crShadow)) << "look " << nLook;
        EXPECT_EQ(Hex(surface.At(100, 6)), Hex(crLight)) << "look " << nLook;
        EXPECT_EQ(Hex(surface.At(100, 10)), Hex(menu.m_crMenuBack)) << "look " << nLook;
        EXPECT_EQ(Hex(surface.At(20, 5)), Hex(crShadow)) << "look " << nLook;
        if (nLook == 2) {
            // The square of the icon column, m_nIconExtent + 4 from the top-left corner, over the line.
            EXPECT_EQ(Hex(surface.At(10, 5)), Hex(menu.m_crIconColumn));
            // The default extent of 16 gives a square of 20, larger than this item's height of 11.
            // It therefore reaches below the item, down to row 19, and row 20 is untouched.
            EXPECT_EQ(Hex(surface.At(19, 19)), Hex(menu.m_crIconColumn));
            EXPECT_EQ(Hex(surface.At(10, 20)), Hex(MARKER_GREEN));
        } else {
            EXPECT_EQ(Hex(surface.At(10, 5)), Hex(crShadow));
            EXPECT_EQ(Hex(surface.At(10, 15)), Hex(MARKER_GREEN));
        }
    }
}

TEST(CMenuXP, TheBackgroundBitmapShowsBehindUnselectedItemsRowForRow)
{
    // Each pixel of the bitmap tells its own place: red = row, green = column.
    const int cx = 120, cy = 100;
    // With a pixel's place written in its colour, one reading shows which bitmap pixel landed
    // there. The constant 7 in blue tells bitmap pixels from a black or empty surface.
    std::vector<DWORD> pixels(cx * cy);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            pixels[y * cx + x] = (static_cast<DWORD>(y) << 16) | (static_cast<DWORD>(x) << 8) | 7;
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    CWindowDC screen(nullptr);

    const struct {
        const char* name;
        UINT nState;
        bool bBitmap;
    } cases[] = {
        {"plain", 0, true},
        {"grayed", ODS_GRAYED, true},
        {"selected and grayed", ODS_SELECTED | ODS_GRAYED, true},
        {"selected", ODS_SELECTED, false},
    };
    // With a background bitmap set, an item that is both selected and grayed shows the bitmap.
    // Without one, the same state in look 0 shows the selection colour.
    for (const auto& c : cases) {
        CMenuXP menu;
        UseTestColours(menu);
        // The menu owns the bitmap from here on and deletes it, so the test keeps no handle to it.
        menu.SetBackBitmap(CreateDIBitmap(screen, &bmi.bmiHeader, CBM_INIT, pixels.data(), &bmi, DIB_RGB_COLORS));
        ASSERT_NE(menu.m_hBackBitmap, nullptr);
        CMenuXPItemData item;
        CSurface surface(120, 100);
        Draw(menu, surface, item, CRect(5, 30, 100, 50), c.nState);
        // Points are relative to the item at (5, 30). The row comes from the item's place in the
        // menu, but the column counts from the item's left edge: (60, 10) is surface pixel (65,
        // 40) and must show bitmap row 40, column 60, which is RGB(40, 60, 7).
        for (auto pt : {std::make_pair(0, 0), std::make_pair(60, 10), std::make_pair(94, 19)}) {
            const COLORREF expected =
                c.bBitmap ? RGB(30 + pt.second, pt.first, 7) : menu.m_crSelection;
            EXPECT_EQ(Hex(surface.At(5 + pt.first, 30 + pt.second)), Hex(expected))
                << c.name << ": item pixel " << pt.first << "," << pt.second;
        }
    }
}

TEST(CMenuXP, EveryPaintPutsTheDeviceContextBackAndLeavesNoObjectBehind)
{
    const COLORREF crTextBefore = RGB(1, 2, 3), crBackBefore = RGB(4, 5, 6);
    // A record is told to be a separator or a strip by its flags; this enum lets the table name
    // one of the three forms.
    enum Kind { TEXT, SEPARATOR, STRIP };
    const struct Case {
        const char* name;
        Kind kind;
        int nLook;
        UINT nState;
        bool bIcon, bIconOnly, bBitmap;
        const char* textColour;  // of the last text drawn, which stays; nullptr: no text, the colour is put back
    } cases[] = {
        {"plain text", TEXT, 0, 0, false, false, false, "item"},
        {"selected and checked", TEXT, 0, ODS_SELECTED | ODS_CHECKED, false, false, false, "selection"},
        {"grayed, with an icon", TEXT, 0, ODS_GRAYED, true, false, false, "grayed"},
        {"look 2, selected, with an icon", TEXT, 2, ODS_SELECTED, true, false, false, "selection"},
        {"look 2, checked, with an icon", TEXT, 2, ODS_CHECKED, true, false, false, "item"},
        {"look 2, selected and grayed", TEXT, 2, ODS_SELECTED | ODS_GRAYED, false, false, false, "grayed"},
        {"default item with key text", TEXT, 0, ODS_DEFAULT, false, false, false, "item"},
        {"checked, icon only", TEXT, 0, ODS_CHECKED, false, true, false, nullptr},
        {"icon only, look 2, selected", TEXT, 2, ODS_SELECTED, true, true, false, nullptr},
        {"on a background bitmap", TEXT, 0, ODS_GRAYED, false, false, true, "grayed"},
        {"separator, look 2", SEPARATOR, 2, 0, false, false, false, nullptr},
        {"side strip", STRIP, 0, 0, false, false, false, nullptr},
    };
    CWindowDC screen(nullptr);
    for (const Case& c : cases) {
        CMenuXP menu;
        UseTestColours(menu);
        menu.m_nLook = c.nLook;
        if (c.bBitmap)
            menu.SetBackBitmap(CreateCompatibleBitmap(screen, 220, 60));
        const std::map<std::string, COLORREF> colours = {
            {"item", menu.m_crItemText}, {"selection", menu.m_crSelectionText}, {"grayed", menu.m_crGrayedText}};
        CMenuXPItemData item;
        // A mnemonic and key text together make the text cases go through the underline and both
        // text columns.
        item.m_strCaption = "&Open\tCtrl+O";
        item.m_bIsSeparator = c.kind == SEPARATOR;
        item.m_bSideStrip = c.kind == STRIP;
        item.m_bIconOnly = c.bIconOnly;
        if (c.bIcon)
            item.m_hItemIcon = MakeSolidIcon(16, RGB(255, 0, 0));

        // A state of the caller's that the paint must find and leave, but for what it may leave set.
        CSurface surface(220, 60);
        CDC* pDC = surface.DC();
        CFont font;
        font.CreateFont(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "Arial");
        CBrush brush;
        brush.CreateSolidBrush(RGB(7, 8, 9));
        CPen pen;
        pen.CreatePen(PS_DOT, 1, RGB(10, 11, 12));
        // Objects made by the test are selected in place of the stock ones, so a paint that put
        // back a stock object instead of the previous one would be noticed.
        const HFONT hOldFont = pDC->SelectObject(&font);
        const HBRUSH hOldBrush = pDC->SelectObject(&brush);
        const HPEN hOldPen = pDC->SelectObject(&pen);
        pDC->SetTextColor(crTextBefore);
        pDC->SetBkColor(crBackBefore);
        pDC->SetBkMode(OPAQUE);
        const HGDIOBJ hBitmap = GetCurrentObject(*pDC, OBJ_BITMAP);

        const CRect rcItem(5, 10, 205, 34);
        Draw(menu, surface, item, rcItem, c.nState);  // the system's own objects made once, beforehand
        // The first paint may have changed the text colour and the background mode, as text
        // drawing leaves them set. They are put back so that the repeated paints start from the
        // known state.
        pDC->SetTextColor(crTextBefore);
        pDC->SetBkMode(OPAQUE);
        const DWORD nObjects = GdiObjectCount();
        // Repeating the paint makes a small leak visible: one object lost in each paint would
        // raise the count by 50.
        for (int i = 0; i < 50; ++i)
            Draw(menu, surface, item, rcItem, c.nState);
        EXPECT_EQ(GdiObjectCount(), nObjects) << c.name << ": what 50 paints made, they deleted";

        EXPECT_EQ(GetCurrentObject(*pDC, OBJ_FONT), font.GetSafeHandle()) << c.name << ": font";
        EXPECT_EQ(GetCurrentObject(*pDC, OBJ_BRUSH), brush.GetSafeHandle()) << c.name << ": brush";
        EXPECT_EQ(GetCurrentObject(*pDC, OBJ_PEN), pen.GetSafeHandle()) << c.name << ": pen";
        EXPECT_EQ(GetCurrentObject(*pDC, OBJ_BITMAP), hBitmap) << c.name << ": bitmap";
        EXPECT_EQ(Hex(pDC->GetBkColor()), Hex(crBackBefore)) << c.name << ": background colour";
        // Text leaves the colour it was last drawn in; a caption or strip leaves the mode transparent.
        EXPECT_EQ(Hex(pDC->GetTextColor()), Hex(c.textColour ? colours.at(c.textColour) : crTextBefore))
            << c.name << ": text colour";
        // Drawing a caption or a side strip leaves the mode transparent. An item with neither must
        // leave it opaque, as it was found.
        EXPECT_EQ(pDC->GetBkMode(), c.textColour || c.kind == STRIP ? TRANSPARENT : OPAQUE)
            << c.name << ": background mode";
        // The font, brush and pen are destroyed before the surface, as they were declared after
        // it, so the DC has to let go of them here.
        pDC->SelectObject(hOldFont);
        pDC->SelectObject(hOldBrush);
        pDC->SelectObject(hOldPen);
    }
}

namespace {
// Each deletion of the watched object, and whether the watched DC still held it selected then.
HGDIOBJ g_hWatchedObject = nullptr;
HDC g_hWatchedDC = nullptr;
int g_nWatchedDeleted = 0;
int g_nDeletedWhileSelected = 0;
BOOL(WINAPI* g_pfnDeleteObject)(HGDIOBJ) = nullptr;

// Stands in for DeleteObject while the hook is in. It looks at the DC at the very moment of the
// request and then passes the call on, so the deletion itself still takes place.
BOOL WINAPI WatchingDeleteObject(HGDIOBJ hObject)
{
    // The watched handle is null outside a measurement, so without the first test a call to delete
    // a null handle would count as a match.
    if (hObject && hObject == g_hWatchedObject) {
        ++g_nWatchedDeleted;
        // The DC may be gone by now, and then it no longer holds anything. Its type is checked
        // first so that a dead handle is not asked for its bitmap.
        if (GetObjectType(g_hWatchedDC) == OBJ_MEMDC && GetCurrentObject(g_hWatchedDC, OBJ_BITMAP) == hObject)
            ++g_nDeletedWhileSelected;
    }
    return g_pfnDeleteObject(hObject);
}
}

TEST(CMenuXP, TheBackgroundBitmapIsDeletedOnlyAfterItsDCHasLetItGo)
{
    // Windows refuses to delete a bitmap still selected into a DC, and the bitmap is lost; Wine
    // defers the deletion instead, so the deletion is watched as it is asked for.
    CWindowDC screen(nullptr);
    const struct {
        const char* name;
        // Takes the pointer by reference so that the deleting case can set it to null. The delete
        // at the end of the loop then does nothing for that case and cleans up after the others.
        std::function<void(CMenuXP*&)> release;
    } cases[] = {
        {"the menu deleted", [](CMenuXP*& p) { delete p; p = nullptr; }},
        {"its items released", [](CMenuXP*& p) { p->ReleaseItems(); }},
        {"another bitmap put in its place",
         [&](CMenuXP*& p) { p->SetBackBitmap(CreateCompatibleBitmap(screen, 8, 8)); }},
    };
    for (const auto& c : cases) {
        auto* pMenu = new CMenuXP;
        const HBITMAP hBitmap = CreateCompatibleBitmap(screen, 8, 8);
        pMenu->SetBackBitmap(hBitmap);
        // Confirms the starting point: the bitmap is selected into the menu's own DC. Without
        // that, the order of release would not matter and the test would prove nothing.
        ASSERT_EQ(GetCurrentObject(pMenu->m_dcBack, OBJ_BITMAP), hBitmap) << c.name;
        g_hWatchedObject = hBitmap;
        // Copied now because in the first case the menu and its DC are gone by the time the
        // deletion is examined.
        g_hWatchedDC = pMenu->m_dcBack.GetSafeHdc();
        g_nWatchedDeleted = g_nDeletedWhileSelected = 0;
        {
            CImportHook hook("gdi32.dll", "DeleteObject", reinterpret_cast<void*>(WatchingDeleteObject));
            g_pfnDeleteObject = hook.Real<decltype(g_pfnDeleteObject)>();
            c.release(pMenu);
        }
        // Ends the watch before anything else is deleted, since Windows may give the same handle
        // value to a new object.
        g_hWatchedObject = nullptr;
        EXPECT_EQ(g_nWatchedDeleted, 1) << c.name << ": deleted once";
        EXPECT_EQ(g_nDeletedWhileSelected, 0) << c.name << ": not while its DC still held it";
        EXPECT_EQ(GetObjectType(hBitmap), 0u) << c.name << ": and gone";
        delete pMenu;
    }
}

// ---------------------------------------------------------------------------------------------
// Gradient and side strip

namespace {
// The pixels of a bitmap, row by row from the top.
std::vector<COLORREF> Pixels(HBITMAP hBitmap, int cx, int cy)
{
    // Selects the bitmap into a DC of its own and reads it with GetPixel, which works for any
    // colour depth. Pixel (x, y) ends up at index y * cx + x. The bitmap must not be selected into
    // another DC at the time.
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    const HGDIOBJ hOld = dc.SelectObject(hBitmap);
    std::vector<COLORREF> v;
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            v.push_back(GetPixel(dc, x, y));
    // Releases the bitmap so that the caller can delete it.
    dc.SelectObject(hOld);
    return v;
}
}

TEST(CMenuXP, GradientEntriesRunFromTheFirstColourToTheLast)
{
    CSurface surface(4, 4);
    // 256 columns and 256 colours give each colour entry one column, so a pixel's x is the number
    // of its entry.
    HBITMAP h = CMenuXP::MakeGradientBitmap(surface.DC()->GetSafeHdc(), 0x00C00000, 0, 256, 1,
                                            CMenuXP::GRADIENT_RIGHT, 256);
    ASSERT_NE(h, nullptr);
    const auto row = Pixels(h, 256, 1);
    DeleteObject(h);
    // Column x shows entry x: blue 192 + MulDiv(-192, x, 255).
    EXPECT_EQ(Hex(row[0]), Hex(0x00C00000)) << "entry 0";
    // MulDiv(-192, 128, 255) is -96.4, rounded to -96, and 192 - 96 = 96 is 0x60.
    EXPECT_EQ(Hex(row[128]), Hex(0x00600000)) << "entry 128";
    EXPECT_EQ(Hex(row[255]), Hex(0)) << "entry 255";
    EXPECT_EQ(Hex(row[1]), Hex(0x00BF0000)) << "entry 1: 192 - 0.75, rounded";
}

TEST(CMenuXP, GradientLayoutsPutTheColoursInTheirCorners)
{
    const COLORREF crFrom = RGB(0, 0, 0), crTo = RGB(255, 255, 255);
    const struct {
        const char* name;
        int nLayout;
        // The probes sit at the two ends of each direction. For the straight layouts the other
        // coordinate, 100, is arbitrary because the colour does not change along it.
        int xFrom, yFrom, xTo, yTo;  // top-down coordinates of a 256 x 256 bitmap
    } cases[] = {
        {"up", CMenuXP::GRADIENT_UP, 100, 255, 100, 0},
        {"up right", CMenuXP::GRADIENT_UP_RIGHT, 0, 255, 255, 0},
        {"right", CMenuXP::GRADIENT_RIGHT, 0, 100, 255, 100},
        {"up left", CMenuXP::GRADIENT_UP_LEFT, 255, 255, 0, 0},
    };
    CSurface surface(4, 4);
    for (const auto& c : cases) {
        HBITMAP h = CMenuXP::MakeGradientBitmap(surface.DC()->GetSafeHdc(), crFrom, crTo, 256, 256, c.nLayout, 256);
        ASSERT_NE(h, nullptr) << c.name;
        const auto px = Pixels(h, 256, 256);
        DeleteObject(h);
        EXPECT_EQ(Hex(px[c.yFrom * 256 + c.xFrom]), Hex(crFrom)) << c.name;
        EXPECT_EQ(Hex(px[c.yTo * 256 + c.xTo]), Hex(crTo)) << c.name;
    }
}

TEST(CMenuXP, DiagonalGradientsGiveEachCornerAndTheMiddleItsEntry)
{
    // From black to white in 256 colours, entry i is grey i. In a 256 x 256 bitmap, with half 128:
    // up-right takes MulDiv(128, y, 256) + MulDiv(127, x, 256) and up-left
    // 127 + MulDiv(128, y, 256) + MulDiv(-127, x, 256), y counted from the bottom row.
    const struct {
        const char* name;
        int nLayout;
        // The expected entry at each probe. For up-right the top right corner has x = y = 255:
        // MulDiv(128, 255, 256) is 127.5, rounded to 128, and MulDiv(127, 255, 256) is 126.5,
        // rounded to 127, which makes 255.
        int bottomLeft, bottomRight, topLeft, topRight, middle;
    } cases[] = {
        {"up right", CMenuXP::GRADIENT_UP_RIGHT, 0, 127, 128, 255, 128},
        {"up left", CMenuXP::GRADIENT_UP_LEFT, 127, 0, 255, 128, 127},
    };
    CSurface surface(4, 4);
    for (const auto& c : cases) {
        HBITMAP h = CMenuXP::MakeGradientBitmap(surface.DC()->GetSafeHdc(), 0, RGB(255, 255, 255), 256, 256,
                                                c.nLayout, 256);
        ASSERT_NE(h, nullptr) << c.name;
        const auto px = Pixels(h, 256, 256);
        DeleteObject(h);
        auto grey = [](int i) { return Hex(RGB(i, i, i)); };
        // Pixels() runs top-down: row 255 is the bottom row.
        EXPECT_EQ(Hex(px[255 * 256 + 0]), grey(c.bottomLeft)) << c.name << ": bottom left";
        EXPECT_EQ(Hex(px[255 * 256 + 255]), grey(c.bottomRight)) << c.name << ": bottom right";
        EXPECT_EQ(Hex(px[0 * 256 + 0]), grey(c.topLeft)) << c.name << ": top left";
        EXPECT_EQ(Hex(px[0 * 256 + 255]), grey(c.topRight)) << c.name << ": top right";
        // Row 128 from the bottom is row 127 from the top. Up-right gives 64 + 64 = 128, since
        // 63.5 rounds up to 64. Up-left gives 127 + 64 - 64 = 127, as MulDiv rounds -63.5 away
        // from zero.
        EXPECT_EQ(Hex(px[(255 - 128) * 256 + 128]), grey(c.middle)) << c.name << ": middle (128, 128)";
    }
}

TEST(CMenuXP, GradientUpHasTheFirstColourInItsBottomRow)
{
    CSurface surface(4, 4);
    HBITMAP h = CMenuXP::MakeGradientBitmap(surface.DC()->GetSafeHdc(), 0x00C00000, 0, 5, 40,
                                            CMenuXP::GRADIENT_UP, 256);
    ASSERT_NE(h, nullptr);
    const auto px = Pixels(h, 5, 40);
    DeleteObject(h);
    // The whole row is read and not just one pixel, because in this layout the colour must not
    // vary from left to right.
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(Hex(px[39 * 5 + x]), Hex(0x00C00000)) << "bottom row, column " << x;
    // Guards against a bitmap of a single colour, which would pass the check on the bottom row.
    EXPECT_NE(Hex(px[0]), Hex(0x00C00000)) << "top row";
}

TEST(CMenuXP, GradientsLongerThanTwiceTheirColoursEndInTheLastColour)
{
    const struct {
        const char* name;
        int nLayout, cx, cy;
        int x, y;  // the far end, top-down
    } cases[] = {
        {"up, 64 rows of 16 colours", CMenuXP::GRADIENT_UP, 3, 64, 1, 0},
        {"right, 64 columns of 16 colours", CMenuXP::GRADIENT_RIGHT, 64, 3, 63, 1},
        {"up, 600 rows of 256 colours", CMenuXP::GRADIENT_UP, 2, 600, 1, 0},
    };
    CSurface surface(4, 4);
    for (const auto& c : cases) {
        // Picks the number of colours from the size: 3 * 64 = 192 pixels get 16 colours and 2 *
        // 600 = 1200 get 256. In each case the gradient is more than twice as long as it has
        // colours, so a colour has to cover several rows or columns.
        const int nColors = c.cx * c.cy > 1000 ? 256 : 16;
        HBITMAP h = CMenuXP::MakeGradientBitmap(surface.DC()->GetSafeHdc(), 0, RGB(255, 255, 255), c.cx, c.cy,
                                                c.nLayout, nColors);
        ASSERT_NE(h, nullptr) << c.name;
        const auto px = Pixels(h, c.cx, c.cy);
        DeleteObject(h);
        // The far end must reach the last entry exactly, pure white, and not stop short of it or
        // run beyond the colours.
        EXPECT_EQ(Hex(px[c.y * c.cx + c.x]), Hex(RGB(255, 255, 255))) << c.name;
    }
}

TEST(CMenuXP, MoreThan256GradientColoursAre256)
{
    CSurface surface(4, 4);
    // The limit must hold in each layout, so numbers 0 to 3 are gone through. The bitmaps asked
    // for with 300 and 256 colours are compared pixel by pixel.
    for (int nLayout = 0; nLayout <= 3; ++nLayout) {
        HBITMAP h300 = CMenuXP::MakeGradientBitmap(surface.DC()->GetSafeHdc(), 0x00C00000, 0x000080FF, 300, 40,
                                                   nLayout, 300);
        HBITMAP h256 = CMenuXP::MakeGradientBitmap(surface.DC()->GetSafeHdc(), 0x00C00000, 0x000080FF, 300, 40,
                                                   nLayout, 256);
        ASSERT_TRUE(h300 && h256) << "layout " << nLayout;
        EXPECT_EQ(Pixels(h300, 300, 40), Pixels(h256, 300, 40)) << "layout " << nLayout;
        DeleteObject(h300);
        DeleteObject(h256);
    }
}

TEST(CMenuXP, ASideStripIsPaintedThreePixelsWiderWithItsCaptionRunningUp)
{
    CMenuXP menu;
    CSurface surface(100, 100, MARKER_GREEN);
    // Calls the paint step directly, with no record and no icon. The rectangle is 30 wide, but the
    // strip fills 33 columns, x = 10 to 42, so 43 is the first column left green.
    menu.PaintSideStrip(surface.DC(), CRect(10, 0, 40, 100), nullptr, "Marrowquill");
    for (int x = 10; x <= 42; ++x)
        EXPECT_EQ(Hex(surface.At(x, 99)), Hex(0x00C00000)) << "bottom row, column " << x;
    EXPECT_EQ(Hex(surface.At(43, 99)), Hex(MARKER_GREEN)) << "33 pixels wide";
    EXPECT_EQ(Hex(surface.At(9, 99)), Hex(MARKER_GREEN));

    // Neither the default strip colours nor the green fill contain pure white, so these pixels
    // belong to the caption.
    const auto white = surface.PointsOf(RGB(255, 255, 255), CRect(0, 0, 100, 100));
    ASSERT_FALSE(white.empty()) << "the caption in white";
    CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    for (const auto& pt : white) {
        box.left = std::min<int>(box.left, pt.first);
        box.right = std::max<int>(box.right, pt.first + 1);
        box.top = std::min<int>(box.top, pt.second);
        box.bottom = std::max<int>(box.bottom, pt.second + 1);
    }
    EXPECT_GE(box.left, 12) << "caption at " << Str(box);
    EXPECT_LE(box.right, 12 + 20) << "caption at " << Str(box);
    EXPECT_LE(box.bottom, 97) << "caption at " << Str(box) << ": starts 4 pixels above the bottom";
    // Text running upwards covers a tall, narrow box, whereas the same word drawn level would be
    // wider than high.
    EXPECT_GT(box.Height(), box.Width()) << "caption at " << Str(box) << ": runs upwards";
    EXPECT_EQ(surface.DC()->GetBkMode(), TRANSPARENT);
}

namespace {
// What each TextOut was given, and the font and colour it drew with.
struct TextOutCall {
    int x, y;
    std::string text;
    // The full description of the font that was selected at the time, not just its handle, since
    // the drawing code may delete the font straight afterwards.
    LOGFONTA lf;
    COLORREF crText;
};
std::vector<TextOutCall> g_textOuts;
BOOL(WINAPI* g_pfnTextOutA)(HDC, int, int, LPCSTR, int) = nullptr;

// Notes what was asked for and then passes the call on, so that the caption still reaches the
// surface and can be compared there.
BOOL WINAPI RecordingTextOutA(HDC hdc, int x, int y, LPCSTR psz, int n)
{
    // TextOut receives a length and its text need not end in a zero, so the string is built from
    // exactly n characters.
    TextOutCall call = {x, y, std::string(psz, n), {}, GetTextColor(hdc)};
    GetObjectA(GetCurrentObject(hdc, OBJ_FONT), sizeof call.lf, &call.lf);
    g_textOuts.push_back(call);
    return g_pfnTextOutA(hdc, x, y, psz, n);
}
}

TEST(CMenuXP, TheSideStripCaptionIsBoldArialSixteenHighFromFourPixelsAboveTheBottom)
{
    const CRect rcStrip(10, 0, 40, 200);
    const char* pszCaption = "Marrowquill";
    // The strip's own colours, white not among them: only the caption is white.
    CMenuXP menu;
    // Setting both ends to black makes the gradient one solid colour, which leaves the caption as
    // the only white on the surface.
    menu.m_crStripFrom = RGB(0, 0, 0);
    menu.m_crStripTo = RGB(0, 0, 0);
    CSurface painted(100, 200, MARKER_GREEN);
    g_textOuts.clear();
    {
        CImportHook hook("gdi32.dll", "TextOutA", reinterpret_cast<void*>(RecordingTextOutA));
        g_pfnTextOutA = hook.Real<decltype(g_pfnTextOutA)>();
        menu.PaintSideStrip(painted.DC(), rcStrip, nullptr, pszCaption);
    }
    // The font asked for: a system without Arial draws the caption in another face, so the request
    // is what tells.
    ASSERT_EQ(g_textOuts.size(), 1u);
    const TextOutCall& call = g_textOuts[0];
    EXPECT_EQ(call.text, pszCaption);
    EXPECT_EQ(call.x, rcStrip.left + 2) << "2 pixels right of the strip's left edge";
    EXPECT_EQ(call.y, rcStrip.bottom - 4) << "4 pixels above its bottom";
    EXPECT_STREQ(call.lf.lfFaceName, "Arial");
    // A positive height means the height of the character cell, where a negative one would mean
    // the letters alone.
    EXPECT_EQ(call.lf.lfHeight, 16);
    EXPECT_EQ(call.lf.lfWidth, 0);
    // Angles are given in tenths of a degree, so 900 is a quarter turn anticlockwise.
    EXPECT_EQ(call.lf.lfEscapement, 900) << "running upwards";
    EXPECT_EQ(call.lf.lfOrientation, 900);
    EXPECT_EQ(call.lf.lfWeight, FW_BOLD);
    EXPECT_FALSE(call.lf.lfItalic || call.lf.lfUnderline || call.lf.lfStrikeOut);
    EXPECT_EQ(call.lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(Hex(call.crText), Hex(RGB(255, 255, 255)));

    // What the screen shows: the caption as that font draws it there, and nothing else in white.
    CSurface expected(100, 200, MARKER_GREEN);
    {
        CFont font;
        font.CreateFont(16, 0, 900, 900, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "Arial");
        // The test draws the same text in the same font at the same point on a surface of its own,
        // so both pictures go through the same font substitution if Arial is missing.
        const HFONT hOld = expected.DC()->SelectObject(&font);
        expected.DC()->SetTextColor(RGB(255, 255, 255));
        expected.DC()->SetBkMode(TRANSPARENT);
        expected.DC()->TextOut(rcStrip.left + 2, rcStrip.bottom - 4, pszCaption);
        expected.DC()->SelectObject(hOld);
    }
    // Only pure white counts. Smoothed edges would blend with black on one surface and with green
    // on the other, and such pixels could not be compared.
    const auto caption = expected.PointsOf(RGB(255, 255, 255), CRect(0, 0, 100, 200));
    ASSERT_FALSE(caption.empty());
    const auto white = painted.PointsOf(RGB(255, 255, 255), CRect(0, 0, 100, 200));
    CRect rcWhite(INT_MAX, INT_MAX, INT_MIN, INT_MIN), rcCaption = rcWhite;
    // Pairs each set of points with its rectangle so that one loop works out both boxes. The pairs
    // hold addresses, so the results land in rcWhite and rcCaption.
    for (const auto& pts : {std::make_pair(&white, &rcWhite), std::make_pair(&caption, &rcCaption)})
        for (const auto& pt : *pts.first) {
            pts.second->left = std::min<int>(pts.second->left, pt.first);
            pts.second->top = std::min<int>(pts.second->top, pt.second);
            pts.second->right = std::max<int>(pts.second->right, pt.first + 1);
            pts.second->bottom = std::max<int>(pts.second->bottom, pt.second + 1);
        }
    EXPECT_EQ(Str(rcWhite), Str(rcCaption)) << "where the caption stands";
    // Compared as a plain truth value, so a failure does not print the two sets in full.
    EXPECT_TRUE(white == caption) << "the caption's letters";
}

TEST(CMenuXP, ASideStripItemCoversTheWholeHeightBeingPainted)
{
    CRecordingMenu menu;
    CMenuXPItemData item;
    item.m_bSideStrip = true;
    item.m_nIconExtent = 30;
    item.m_strCaption = "Mq";
    CSurface surface(100, 120, MARKER_GREEN);
    // The item is just 20 high, but the surface is 120 high. The recorded rectangle must keep the
    // item's width and take the surface's height.
    Draw(menu, surface, item, CRect(0, 0, 30, 20), 0);
    ASSERT_EQ(menu.m_calls.size(), 1u);
    EXPECT_EQ(menu.m_calls[0].op, "SideStrip");
    EXPECT_EQ(menu.m_calls[0].rect, CRect(0, 0, 30, 120));
    EXPECT_STREQ(menu.m_calls[0].text, "Mq");
    // The painted strip is three pixels wider than its rectangle, so x = 32 is its last column and
    // 33 is untouched.
    EXPECT_EQ(Hex(surface.At(32, 119)), Hex(0x00C00000));
    EXPECT_EQ(Hex(surface.At(33, 119)), Hex(MARKER_GREEN));

    // A record that says both side strip and separator is a side strip.
    CRecordingMenu both;
    // Painting tests the side strip flag first, in the same order as measuring. If it did not, the
    // strip would get a strip's size and a separator's look.
    item.m_bIsSeparator = true;
    CSurface bothSurface(100, 120, MARKER_GREEN);
    Draw(both, bothSurface, item, CRect(0, 0, 30, 20), 0);
    ASSERT_EQ(both.m_calls.size(), 1u) << "side strip and separator";
    EXPECT_EQ(both.m_calls[0].op, "SideStrip");
}

// ---------------------------------------------------------------------------------------------
// A real popup, tracked on a window of the test

namespace {
// A window whose messages go through the framework's dispatch and nothing of its own: owner-draw
// requests take the framework's default routing.
class COwnerWnd : public CWnd {
public:
    // Number of WM_COMMAND messages received. It must stay 0, because the popups are tracked with
    // TPM_RETURNCMD.
    int m_nCommands = 0;

    // Looks up the object for the window and offers it the message first. Messages that arrive
    // before Attach() or after Detach() find no object and go straight to the default procedure.
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* pWnd = static_cast<COwnerWnd*>(CWnd::FromHandlePermanent(hWnd));
        if (pWnd) {
            if (message == WM_COMMAND)
                ++pWnd->m_nCommands;
            LRESULT lResult = 0;
            // When the dispatch has handled the message its result is returned as it is, and
            // DefWindowProc is not asked as well.
            if (pWnd->DispatchGuarded(message, wParam, lParam, &lResult))
                return lResult;
        }
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }

    BOOL Create()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = WndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = "MqMenuOwner";
        // The result is ignored on purpose: a second window in the same process finds the class
        // already registered, and the creation below works with the existing one.
        RegisterClassA(&wc);
        HWND h = CreateWindowExA(0, "MqMenuOwner", "Menu owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400,
                                 300, nullptr, nullptr, wc.hInstance, nullptr);
        if (!h)
            return FALSE;
        Attach(h);
        // A popup menu behaves properly only when its owner is the foreground window; otherwise it
        // may not close as it should.
        SetForegroundWindow(h);
        return TRUE;
    }
    ~COwnerWnd() override
    {
        // The handle is detached before the window is destroyed, so the messages sent during the
        // destruction no longer reach this half-destroyed object.
        if (m_hWnd)
            ::DestroyWindow(Detach());
    }
};

// Counts the measure and draw requests that reach this object, by item id, and then lets the base
// do the work. The counts show that the system's requests found their way from the owner window to
// the right menu.
class CTrackedMenu : public CMenuXP {
public:
    std::map<UINT, int> m_measured, m_drawn;
    void MeasureItem(LPMEASUREITEMSTRUCT p) override
    {
        ++m_measured[p->itemID];
        CMenuXP::MeasureItem(p);
    }
    void DrawItem(LPDRAWITEMSTRUCT p) override
    {
        ++m_drawn[p->itemID];
        CMenuXP::DrawItem(p);
    }
};

// Presses keys in the menu's modal loop from a thread timer, each once its condition holds.
class CMenuKeys {
public:
    // A key and the condition it waits for. The condition is asked again at each tick until it
    // holds.
    struct Step {
        std::function<bool()> ready;
        UINT vk;
    };
    CMenuKeys(HWND hOwner, std::vector<Step> steps) : m_hOwner(hOwner), m_steps(std::move(steps))
    {
        // Set before the timer starts, because the callback has no other way to reach the object.
        // For the same reason only one CMenuKeys may exist at a time.
        s_pThis = this;
        // A timer without a window is delivered through the thread's message loop, so it also runs
        // inside the menu's modal loop, while TrackPopupMenu() has not yet returned.
        m_timer = SetTimer(nullptr, 0, 20, OnTimer);
    }
    ~CMenuKeys()
    {
        KillTimer(nullptr, m_timer);
        s_pThis = nullptr;
    }
    // The number of keys posted so far. After the popup has closed, a smaller number than expected
    // shows that a condition was never met.
    size_t Done() const { return m_next; }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) { s_pThis->Tick(); }
    void Tick()
    {
        // A guard against a menu that never came up or never took a key; not a measure of speed.
        if (++m_nTicks > 1500) {
            // 1500 ticks of 20 ms are about 30 seconds. Closing the menu lets TrackPopupMenu()
            // return, so the test fails on its checks instead of hanging.
            EndMenu();
            return;
        }
        // The order matters: the index is checked first, so that m_steps is never read past its
        // end. "#32768" is the system's window class for popup menus, so no condition is asked
        // before one is open.
        if (m_next >= m_steps.size() || !FindWindowA("#32768", nullptr) || !m_steps[m_next].ready())
            return;
        // Posted keys reach the menu's own loop, which reads the thread's queue.
        const UINT vk = m_steps[m_next++].vk;
        // A key message carries the scan code in bits 16 to 23 and the repeat count, here 1, in
        // the low word.
        const LPARAM lScan = static_cast<LPARAM>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC)) << 16;
        PostMessageA(m_hOwner, WM_KEYDOWN, vk, lScan | 1);
        // For a key going up, bits 30 and 31 are set as well: the key was down before and is now
        // being released.
        PostMessageA(m_hOwner, WM_KEYUP, vk, lScan | 0xC0000001);
    }

    static CMenuKeys* s_pThis;
    HWND m_hOwner;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_nTicks = 0;
    UINT_PTR m_timer = 0;
};
CMenuKeys* CMenuKeys::s_pThis = nullptr;

// Makes a record with new, ready to be appended. A menu that accepts it deletes it.
CMenuXPItemData* NewItem(UINT nID, const char* pszCaption)
{
    auto* p = new CMenuXPItemData;
    p->m_nCmdID = nID;
    p->m_strCaption = pszCaption;
    return p;
}
}  // namespace

TEST(CMenuXP, ATrackedPopupIsMeasuredAndDrawnThroughItsOwnerAndReturnsTheChosenId)
{
    COwnerWnd owner;
    ASSERT_TRUE(owner.Create());

    const struct {
        const char* name;
        // DOWN on a freshly opened menu highlights the first item, so one DOWN and RETURN choose
        // 201, and three DOWNs choose 203.
        std::vector<UINT> keys;
        UINT nResult;
    } cases[] = {
        {"first item", {VK_DOWN, VK_RETURN}, 201},
        {"third item", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 203},
        {"dismissed", {VK_ESCAPE}, 0},
    };
    for (const auto& c : cases) {
        auto* pMenu = new CTrackedMenu;
        ASSERT_TRUE(pMenu->CreatePopupMenu());
        pMenu->m_crSelection = 0x00FF9966;
        pMenu->AppendItem(0, NewItem(201, "添加文件..."));
        pMenu->AppendItem(0, NewItem(202, "添加目录..."));
        pMenu->AppendItem(0, NewItem(203, "Open\tCtrl+O"));
        pMenu->AppendItem(MF_GRAYED, NewItem(204, "删除"));

        // The first key waits for the painted menu, each later one for the highlight the DOWNs before it gave.
        std::vector<CMenuKeys::Step> steps;
        int nDowns = 0;
        for (UINT vk : c.keys) {
            // Position of the item that the DOWNs so far have highlighted, or -1 before the first
            // one. For the third item the four keys wait for -1, 0, 1 and 2 in turn.
            const int nLit = nDowns - 1;
            // The menu counts as painted once all four ids have appeared in m_drawn. The step
            // copies the pointer and the position, as both change from one key or case to the
            // next.
            steps.push_back({[pMenu, nLit] {
                                 return pMenu->m_drawn.size() == 4 &&
                                        (nLit < 0 || (GetMenuState(pMenu->m_hMenu, nLit, MF_BYPOSITION) & MF_HILITE));
                             },
                             vk});
            if (vk == VK_DOWN)
                ++nDowns;
        }
        // Must exist before TrackPopupMenu() is called, since that call does not return until the
        // menu is closed.
        CMenuKeys keys(owner.GetSafeHwnd(), steps);
        // With TPM_RETURNCMD the result is the id of the chosen item, or 0 when the menu is
        // dismissed.
        const BOOL nResult = pMenu->TrackPopupMenu(TPM_RETURNCMD, 150, 150, &owner);
        EXPECT_EQ(keys.Done(), c.keys.size()) << c.name << ": keys pressed";
        EXPECT_EQ(static_cast<UINT>(nResult), c.nResult) << c.name;
        for (UINT id = 201; id <= 204; ++id) {
            EXPECT_GE(pMenu->m_measured[id], 1) << c.name << ": item " << id << " measured through the owner";
            EXPECT_GE(pMenu->m_drawn[id], 1) << c.name << ": item " << id << " drawn through the owner";
        }
        delete pMenu;
    }
    EXPECT_EQ(owner.m_nCommands, 0) << "TPM_RETURNCMD sends no command";
}

TEST(CMenuXP, ItemsOfASubMenuReachTheSubMenusObject)
{
    COwnerWnd owner;
    ASSERT_TRUE(owner.Create());
    auto* pMenu = new CTrackedMenu;
    ASSERT_TRUE(pMenu->CreatePopupMenu());
    pMenu->AppendItem(0, NewItem(201, "One"));
    // Belongs to the parent once its handle has been appended as a popup, so the test does not
    // delete it.
    auto* pSub = new CTrackedMenu;
    ASSERT_TRUE(pSub->CreatePopupMenu());
    pSub->AppendItem(0, NewItem(301, "Inner one"));
    pSub->AppendItem(0, NewItem(302, "Inner two"));
    pMenu->AppendMenu(MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(pSub->m_hMenu), "More");

    // Each key waits for the highlight the one before it gave: a key that comes early is lost on a
    // loaded machine, and the menu then goes elsewhere.
    auto lit = [](CMenu* p, UINT nPos) {
        return [p, nPos] { return (GetMenuState(p->m_hMenu, nPos, MF_BYPOSITION) & MF_HILITE) != 0; };
    };
    // One drawn id is enough here: the second entry, "More", is a plain string that the system
    // draws itself.
    auto parentReady = [pMenu] { return pMenu->m_drawn.size() == 1; };
    // Two DOWNs reach "More", RIGHT opens the sub-menu and highlights its first item, another DOWN
    // goes to the second, and RETURN chooses 302. From the fourth key on, the condition looks at
    // the sub-menu and not the parent.
    CMenuKeys keys(owner.GetSafeHwnd(), {{parentReady, VK_DOWN}, {lit(pMenu, 0), VK_DOWN}, {lit(pMenu, 1), VK_RIGHT},
                                         {lit(pSub, 0), VK_DOWN}, {lit(pSub, 1), VK_RETURN}});
    const BOOL nResult = pMenu->TrackPopupMenu(TPM_RETURNCMD, 150, 150, &owner);
    EXPECT_EQ(keys.Done(), 5u);
    EXPECT_EQ(nResult, 302);
    // Uses count() because the index operator would create the entry it is looking for.
    EXPECT_EQ(pMenu->m_measured.count(301), 0u) << "sub-menu items are measured by the sub-menu";
    EXPECT_GE(pSub->m_measured[301], 1);
    EXPECT_GE(pSub->m_measured[302], 1);
    EXPECT_GE(pSub->m_drawn[302], 1);
    delete pMenu;  // and its sub-menu object with it
}

namespace {
// A painting step that fails, as an allocation inside it could.
class CFailingMenu : public CMenuXP {
public:
    void PaintItemText(CDC*, CRect, CString, BOOL, BOOL, BOOL) override { throw std::bad_alloc(); }
};
}

TEST(CMenuXP, TheSystemsDCOutlivesADrawingThatEndsByAnException)
{
    CSurface surface(200, 20);
    const HDC hDC = surface.DC()->GetSafeHdc();
    CFailingMenu menu;
    CMenuXPItemData item;
    item.m_nCmdID = 1;
    item.m_strCaption = "Open";
    // The exception must come out of DrawItem() unchanged. On its way the drawing's own objects
    // are unwound, and none of them may delete a DC that was merely lent to the menu.
    EXPECT_THROW(Draw(menu, surface, item, CRect(0, 0, 200, 20), 0), std::bad_alloc);
    // The DC is the caller's: still there, still drawing into its bitmap.
    EXPECT_EQ(GetObjectType(hDC), static_cast<DWORD>(OBJ_MEMDC));
    // Paints a single pixel black through the old handle. Reading it back from the surface shows
    // that the DC is alive and still has the test's bitmap selected.
    EXPECT_TRUE(PatBlt(hDC, 0, 0, 1, 1, BLACKNESS));
    EXPECT_EQ(surface.At(0, 0), RGB(0, 0, 0));
}
