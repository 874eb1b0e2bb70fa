// The program on today's screens: the manifest built into Marrowquill.exe, what it switches on, and
// the owner-drawn menu and the main dialog at 144 dots per inch against 96. CTest runs this program
// twice: in the build's prefix at 96 dpi, and in one whose system DPI is 144 (MQ_WINE_DPI).
#include "WinApp.h"
#include "Bitmap.h"
#include "mainwnd/MainDlg.h"
#include "menuxp/MenuXP.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

CWinApp g_app;

std::string ModuleDir()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\'));
}

// One element of an XML text: its name, attributes and the text up to its first child or end.
struct Element {
    std::string name;
    std::map<std::string, std::string> attrs;
    std::string text;
};

std::vector<Element> Elements(const std::string& xml)
{
    std::vector<Element> elements;
    for (size_t p = xml.find('<'); p != std::string::npos; p = xml.find('<', p + 1)) {
        if (xml.compare(p, 2, "</") == 0 || xml.compare(p, 2, "<?") == 0 || xml.compare(p, 2, "<!") == 0)
            continue;
        const size_t end = xml.find('>', p);
        if (end == std::string::npos)
            break;
        const std::string tag = xml.substr(p + 1, end - p - 1);
        Element e;
        size_t i = tag.find_first_of(" \t\r\n/");
        e.name = tag.substr(0, i);
        while (i != std::string::npos && i < tag.size()) {
            const size_t eq = tag.find('=', i);
            if (eq == std::string::npos)
                break;
            size_t k = tag.find_last_not_of(" \t\r\n", eq - 1);
            const size_t b = tag.find_last_of(" \t\r\n", k);
            const std::string key = tag.substr(b + 1, k - b);
            const size_t q1 = tag.find('"', eq);
            const size_t q2 = tag.find('"', q1 + 1);
            e.attrs[key] = tag.substr(q1 + 1, q2 - q1 - 1);
            i = q2 + 1;
        }
        const size_t next = xml.find('<', end);
        e.text = xml.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
        elements.push_back(e);
    }
    return elements;
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    const size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The manifest the loader reads from a program file: resource 1 of type 24.
std::string ManifestOf(const std::string& path)
{
    HMODULE h = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!h)
        return "";
    std::string text;
    if (HRSRC hRes = FindResourceA(h, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        const char* p = static_cast<const char*>(LockResource(LoadResource(h, hRes)));
        if (p)
            text.assign(p, SizeofResource(h, hRes));
    }
    FreeLibrary(h);
    return text;
}

// Functions of Windows 10 that the program's headers, written for Windows 7, do not declare.
template <class F>
F User32(const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

UINT ExpectedSystemDpi()
{
    const char* psz = getenv("MQ_WINE_DPI");
    return psz ? static_cast<UINT>(atoi(psz)) : 0;
}

}  // namespace

TEST(Manifest, TheBuiltProgramNamesStylesDpiAwarenessAndSystems)
{
    const std::string exe = ModuleDir() + "\\..\\Marrowquill.exe";
    ASSERT_TRUE(FileExists(exe)) << exe;
    const std::vector<Element> elements = Elements(ManifestOf(exe));
    ASSERT_FALSE(elements.empty()) << "no manifest in " << exe;

    bool bCommonControls6 = false;
    std::vector<std::string> systems;
    std::string strDpiAware, strDpiAwareness;
    for (const Element& e : elements) {
        if (e.name == "assemblyIdentity" && e.attrs.count("name") &&
            e.attrs.at("name") == "Microsoft.Windows.Common-Controls")
            bCommonControls6 = e.attrs.count("version") && e.attrs.at("version") == "6.0.0.0" &&
                               e.attrs.count("publicKeyToken") && e.attrs.at("publicKeyToken") == "6595b64144ccf1df";
        if (e.name == "supportedOS" && e.attrs.count("Id"))
            systems.push_back(e.attrs.at("Id"));
        if (e.name == "dpiAware")
            strDpiAware = Trim(e.text);
        if (e.name == "dpiAwareness")
            strDpiAwareness = Trim(e.text);
    }
    EXPECT_TRUE(bCommonControls6) << "common controls 6 as a dependency";

    const struct {
        const char* system;
        const char* id;
    } supported[] = {
        {"Vista", "{e2011457-1546-43c5-a5fe-008deee3d3f0}"},
        {"7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"},
        {"8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"},
        {"8.1", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"},
        {"10 and 11", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
    };
    for (const auto& s : supported)
        EXPECT_NE(std::find(systems.begin(), systems.end(), s.id), systems.end()) << "Windows " << s.system;

    // Per-monitor v2 first; systems that do not know it take the next entry, then dpiAware.
    EXPECT_EQ(strDpiAwareness, "PerMonitorV2, System");
    EXPECT_EQ(strDpiAware, "true");
}

TEST(Manifest, SwitchesOnCommonControls6AndPerMonitorAwareness)
{
    // This program carries the same resources as Marrowquill.exe. Version 6 of the common controls
    // lives in its own side-by-side folder (Wine's answers 5.81 to DllGetVersion in both).
    HMODULE hComCtl = GetModuleHandleA("comctl32.dll");
    ASSERT_NE(hComCtl, nullptr);
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(hComCtl, szPath, MAX_PATH);
    std::string strPath = szPath;
    std::transform(strPath.begin(), strPath.end(), strPath.begin(), [](char c) { return static_cast<char>(tolower(c)); });
    EXPECT_NE(strPath.find("\\winsxs\\"), std::string::npos) << strPath;
    EXPECT_NE(strPath.find("microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::string::npos) << strPath;

    using Context = HANDLE;
    auto pGetContext = User32<Context(WINAPI*)()>("GetThreadDpiAwarenessContext");
    auto pGetAwareness = User32<int(WINAPI*)(Context)>("GetAwarenessFromDpiAwarenessContext");
    ASSERT_TRUE(pGetContext && pGetAwareness);
    const int PER_MONITOR_AWARE = 2;
    EXPECT_EQ(pGetAwareness(pGetContext()), PER_MONITOR_AWARE);
}

namespace {

// A 32-bit DIB section in a memory DC: what the menu paints is read back pixel by pixel.
class CSurface {
public:
    CSurface(int cx, int cy, COLORREF crFill) : m_cx(cx), m_cy(cy)
    {
        m_dc.CreateCompatibleDC(nullptr);
        BITMAPINFO bmi = {};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* pBits = nullptr;
        m_bmp.Attach(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0));
        m_pBits = static_cast<const DWORD*>(pBits);
        m_hOld = m_dc.SelectObject(&m_bmp);
        m_dc.FillSolidRect(CRect(0, 0, cx, cy), crFill);
    }
    ~CSurface() { m_dc.SelectObject(m_hOld); }

    HDC Hdc() { return m_dc.GetSafeHdc(); }
    COLORREF At(int x, int y) const
    {
        GdiFlush();
        const DWORD p = m_pBits[y * m_cx + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The smallest rectangle round every pixel of colour cr inside rc; empty when there is none.
    CRect BoxOf(COLORREF cr, const RECT& rc) const
    {
        CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        for (int y = std::max<int>(rc.top, 0); y < std::min<int>(rc.bottom, m_cy); ++y)
            for (int x = std::max<int>(rc.left, 0); x < std::min<int>(rc.right, m_cx); ++x)
                if (At(x, y) == cr) {
                    box.left = std::min<int>(box.left, x);
                    box.top = std::min<int>(box.top, y);
                    box.right = std::max<int>(box.right, x + 1);
                    box.bottom = std::max<int>(box.bottom, y + 1);
                }
        return box.left == INT_MAX ? CRect() : box;
    }

private:
    int m_cx, m_cy;
    CDC m_dc;
    CBitmap m_bmp;
    HBITMAP m_hOld;
    const DWORD* m_pBits = nullptr;
};

const COLORREF BACK = RGB(200, 200, 100);
const COLORREF TEXT = RGB(0, 0, 128);
const COLORREF ICON = RGB(0, 200, 0);

// A menu at a DPI, with crisp text in colours of the test's own, in an outline font whose size is
// exactly the DPI's share (the system's menu font draws Chinese from bitmap strikes of a few sizes).
void Prepare(CMenuXP& menu, UINT nDpi)
{
    menu.SetDpi(nDpi);
    LOGFONTA lf = {};
    lf.lfHeight = -MulDiv(12, static_cast<int>(nDpi), 96);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    strcpy(lf.lfFaceName, "Tahoma");
    menu.m_fontItems.DeleteObject();
    menu.m_fontItems.CreateFontIndirect(&lf);
    menu.m_crMenuBack = BACK;
    menu.m_crItemText = TEXT;
}

SIZE Measure(CMenuXP& menu, CMenuXPItemData& item)
{
    MEASUREITEMSTRUCT mis = {};
    mis.CtlType = ODT_MENU;
    mis.itemID = item.m_nCmdID;
    mis.itemData = reinterpret_cast<ULONG_PTR>(&item);
    menu.MeasureItem(&mis);
    return {static_cast<LONG>(static_cast<int>(mis.itemWidth)), static_cast<LONG>(static_cast<int>(mis.itemHeight))};
}

int BoldTextWidth(CMenuXP& menu, const char* text)
{
    LOGFONTA lf;
    menu.m_fontItems.GetLogFont(&lf);
    lf.lfWeight = FW_BOLD;
    HFONT hFont = CreateFontIndirectA(&lf);
    HDC hDC = GetDC(nullptr);
    HGDIOBJ hOld = SelectObject(hDC, hFont);
    RECT rc = {0, 0, 0, 0};
    DrawTextA(hDC, text, -1, &rc, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(hDC, hOld);
    ReleaseDC(nullptr, hDC);
    DeleteObject(hFont);
    return rc.right - rc.left;
}

void Draw(CMenuXP& menu, HDC hDC, CMenuXPItemData& item, const RECT& rc, UINT nState)
{
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = ODT_MENU;
    dis.itemID = item.m_nCmdID;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = nState;
    dis.hDC = hDC;
    dis.rcItem = rc;
    dis.itemData = reinterpret_cast<ULONG_PTR>(&item);
    menu.DrawItem(&dis);
}

HICON MakeSolidIcon(int n, COLORREF cr)
{
    HDC hScreen = GetDC(nullptr);
    HBITMAP hColor = CreateCompatibleBitmap(hScreen, n, n);
    HDC hMem = CreateCompatibleDC(hScreen);
    HGDIOBJ hOld = SelectObject(hMem, hColor);
    RECT rc = {0, 0, n, n};
    HBRUSH hBrush = CreateSolidBrush(cr);
    FillRect(hMem, &rc, hBrush);
    DeleteObject(hBrush);
    SelectObject(hMem, hOld);
    DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
    std::vector<BYTE> zeros(static_cast<size_t>(n) * ((n + 15) / 16 * 2), 0);
    HBITMAP hMask = CreateBitmap(n, n, 1, 1, zeros.data());
    ICONINFO ii = {TRUE, 0, 0, hMask, hColor};
    HICON hIcon = CreateIconIndirect(&ii);
    DeleteObject(hMask);
    DeleteObject(hColor);
    return hIcon;
}

// Keeps the rectangle the item's text is given.
class CTextRectMenu : public CMenuXP {
public:
    CRect m_rcText;
    void PaintItemText(CDC* pDC, CRect rect, CString strCaption, BOOL bSelected, BOOL bGrayed, BOOL bDefault) override
    {
        m_rcText = rect;
        CMenuXP::PaintItemText(pDC, rect, strCaption, bSelected, bGrayed, bDefault);
    }
};

std::string Str(const RECT& rc)
{
    char sz[64];
    snprintf(sz, sizeof sz, "(%ld, %ld, %ld, %ld)", rc.left, rc.top, rc.right, rc.bottom);
    return sz;
}

// Each edge of big is one and a half times that of small, give or take nSlack pixels.
void ExpectOneAndAHalf(const RECT& small, const RECT& big, int nSlack, const char* what)
{
    const LONG s[] = {small.left, small.top, small.right, small.bottom};
    const LONG b[] = {big.left, big.top, big.right, big.bottom};
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(std::abs(2 * b[i] - 3 * s[i]), 2 * nSlack)
            << what << ": " << Str(small) << " at 96 dpi, " << Str(big) << " at 144";
}

}  // namespace

TEST(MenuAt144Dpi, MeasuredSizesAreOneAndAHalfTimesThoseAt96)
{
    const struct {
        const char* name;
        const char* caption;
        bool bSeparator, bSideStrip, bIconOnly;
        int nSlack;  // the system's check width, taken off, is rounded
    } cases[] = {
        {"text", "Add a file...", false, false, false, 1},
        {"text with key", "Delete\tDel", false, false, false, 1},
        {"icon only", "", false, false, true, 1},
        {"separator", "", true, false, false, 1},
        {"side strip", "Marrowquill", false, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SIZE sizes[2];
        const UINT dpis[] = {96, 144};
        for (int i = 0; i < 2; ++i) {
            CMenuXP menu;
            Prepare(menu, dpis[i]);
            CMenuXPItemData item;
            item.m_nCmdID = 7;
            item.m_strCaption = c.caption;
            item.m_bIsSeparator = c.bSeparator;
            item.m_bSideStrip = c.bSideStrip;
            item.m_bIconOnly = c.bIconOnly;
            sizes[i] = Measure(menu, item);
            EXPECT_EQ(menu.GetDpi(), dpis[i]);
            // The text's own extent follows its font's hinting; what the menu adds round it is its geometry.
            if (!c.bSeparator && !c.bSideStrip && !c.bIconOnly)
                sizes[i].cx -= BoldTextWidth(menu, c.caption);
        }
        EXPECT_LE(std::abs(2 * sizes[1].cx - 3 * sizes[0].cx), 2 * c.nSlack)
            << "width " << sizes[0].cx << " at 96 dpi, " << sizes[1].cx << " at 144";
        EXPECT_LE(std::abs(2 * sizes[1].cy - 3 * sizes[0].cy), 2 * c.nSlack)
            << "height " << sizes[0].cy << " at 96 dpi, " << sizes[1].cy << " at 144";
    }
}

TEST(MenuAt144Dpi, ADrawnItemKeepsItsProportions)
{
    // A checked item (the check glyph in the icon area) and one with an icon, each with its text, drawn
    // at its measured height on an item one and a half times as wide.
    HICON hIcon = MakeSolidIcon(16, ICON);
    const struct {
        const char* name;
        bool bIcon;
        UINT nState;
        COLORREF crMark;  // the colour of the icon area's content
    } cases[] = {
        {"checked", false, ODS_CHECKED, RGB(0, 0, 0)},
        {"icon", true, 0, ICON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRect marks[2], texts[2], items[2], textRects[2];
        const UINT dpis[] = {96, 144};
        for (int i = 0; i < 2; ++i) {
            CTextRectMenu menu;
            Prepare(menu, dpis[i]);
            menu.m_nLook = -1;  // plain: no edge round the icon area to tell apart from the glyph
            CMenuXPItemData item;
            item.m_nCmdID = 7;
            item.m_strCaption = "Add a file...";
            item.m_hItemIcon = c.bIcon ? CopyIcon(hIcon) : nullptr;
            const SIZE size = Measure(menu, item);
            items[i] = CRect(0, 0, i == 0 ? 200 : 300, size.cy);
            CSurface surface(items[i].right, items[i].bottom, RGB(255, 255, 255));
            Draw(menu, surface.Hdc(), item, items[i], c.nState);
            marks[i] = surface.BoxOf(c.crMark, CRect(0, 0, items[i].bottom, items[i].bottom));
            texts[i] = surface.BoxOf(TEXT, items[i]);
            textRects[i] = menu.m_rcText;
            ASSERT_FALSE(marks[i].IsRectEmpty()) << "no mark at " << dpis[i] << " dpi";
            ASSERT_FALSE(texts[i].IsRectEmpty()) << "no text at " << dpis[i] << " dpi";
        }
        EXPECT_EQ(2 * items[1].bottom, 3 * items[0].bottom) << "item height";
        ExpectOneAndAHalf(marks[0], marks[1], 1, "icon area content");
        ExpectOneAndAHalf(textRects[0], textRects[1], 0, "the text's rectangle");
        // The text's left edge follows the icon area and its gap; its glyphs come from the font.
        EXPECT_LE(std::abs(2 * texts[1].left - 3 * texts[0].left), 2 * 1) << Str(texts[0]) << " " << Str(texts[1]);
        const int nMid0 = texts[0].top + texts[0].bottom, nMid1 = texts[1].top + texts[1].bottom;
        EXPECT_LE(std::abs(2 * nMid1 - 3 * nMid0), 2 * 2) << "text centred: " << Str(texts[0]) << " " << Str(texts[1]);
        EXPECT_LE(std::abs(2 * texts[1].Height() - 3 * texts[0].Height()), 2 * 2)
            << "text height: " << Str(texts[0]) << " " << Str(texts[1]);
    }
    DestroyIcon(hIcon);
}

TEST(MenuAtScreenDpi, TakesTheScreensDpiUntilToldAnother)
{
    const UINT nExpected = ExpectedSystemDpi();
    CMenuXP menu;
    HDC hScreen = GetDC(nullptr);
    const UINT nScreen = static_cast<UINT>(GetDeviceCaps(hScreen, LOGPIXELSY));
    ReleaseDC(nullptr, hScreen);
    if (nExpected) {
        EXPECT_EQ(nScreen, nExpected) << "the prefix's DPI";
    }
    EXPECT_EQ(menu.GetDpi(), nScreen);

    // The system's menu font is already the screen's size: told the screen's DPI, the menu keeps it.
    LOGFONTA lfBefore, lfAfter;
    menu.m_fontItems.GetLogFont(&lfBefore);
    menu.SetDpi(nScreen);
    menu.m_fontItems.GetLogFont(&lfAfter);
    EXPECT_EQ(lfAfter.lfHeight, lfBefore.lfHeight);
    menu.SetDpi(nScreen * 2);
    menu.m_fontItems.GetLogFont(&lfAfter);
    EXPECT_EQ(lfAfter.lfHeight, 2 * lfBefore.lfHeight) << "twice the DPI, twice the font";
}

TEST(MainDialogAtItsDpi, JobListColumnsScaleWithTheWindow)
{
    CMainDlg dlg;
    CDialogDriver driver;
    UINT nDpi = 0;
    std::vector<int> widths;
    driver.Then([&](HWND h) {
        nDpi = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow")(h);
        HWND hList = GetDlgItem(h, IDC_JOBLIST);
        for (int i = 0; i < 5; ++i)
            widths.push_back(static_cast<int>(SendMessageA(hList, LVM_GETCOLUMNWIDTH, i, 0)));
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    const INT_PTR nResult = RunModal(g_app, dlg);
    const DWORD dwError = GetLastError();
    ASSERT_EQ(nResult, IDCANCEL) << "the dialog ended before it was seen; last error " << dwError;
    if (ExpectedSystemDpi()) {
        EXPECT_EQ(nDpi, ExpectedSystemDpi());
    }
    const int at96[] = {40, 300, 40, 40, 100};
    ASSERT_EQ(widths.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(widths[i], MulDiv(at96[i], static_cast<int>(nDpi), 96)) << "column " << i << " at " << nDpi << " dpi";
}

TEST(MainDialogAtItsDpi, MovedToAScreenOfAnotherDpiTheColumnsFollow)
{
    CMainDlg dlg;
    CDialogDriver driver;
    std::vector<int> before, after;
    driver.Then([&](HWND h) {
        HWND hList = GetDlgItem(h, IDC_JOBLIST);
        const UINT nDpi = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow")(h);
        for (int i = 0; i < 5; ++i)
            before.push_back(static_cast<int>(SendMessageA(hList, LVM_GETCOLUMNWIDTH, i, 0)));
        RECT rc;
        GetWindowRect(h, &rc);
        const UINT nNew = nDpi * 2;
        SendMessageA(h, WM_DPICHANGED, MAKEWPARAM(nNew, nNew), reinterpret_cast<LPARAM>(&rc));
        for (int i = 0; i < 5; ++i)
            after.push_back(static_cast<int>(SendMessageA(hList, LVM_GETCOLUMNWIDTH, i, 0)));
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    const INT_PTR nResult = RunModal(g_app, dlg);
    const DWORD dwError = GetLastError();
    ASSERT_EQ(nResult, IDCANCEL) << "the dialog ended before it was seen; last error " << dwError;
    ASSERT_EQ(after.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(after[i], 2 * before[i]) << "column " << i;
}
