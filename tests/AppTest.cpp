// The program as a whole: its resources as compiled, the application's start-up, and Marrowquill.exe
// itself started as a process, found by its window, and closed.
#include "WinApp.h"
#include "Wnd.h"
#include "app/MainApp.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <cstring>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

// One control of a dialog template, as the template holds it; ordinals are written "#n".
struct TemplateItem {
    int nID;
    std::wstring strClass;
    std::wstring strText;
    // Dialog units, which scale with the dialog's font, so the expected numbers do not depend on
    // the screen's resolution.
    short x, y, cx, cy;
    DWORD dwStyle;
};

// Holds either kind of template. A field the template lacks keeps its zero: weight, italic and
// character set exist only in the extended form, and no font field is read without DS_SETFONT.
struct DialogTemplate {
    bool bExtended = false;
    DWORD dwStyle = 0, dwExStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring strCaption, strFont;
    WORD nPointSize = 0, nWeight = 0;
    BYTE bItalic = 0, nCharSet = 0;
    std::vector<TemplateItem> items;
};

// A forward-only cursor over a packed template. Nearly every field's position depends on the
// lengths of those before it, so LoadTemplate reads in stored order and also reads the fields it
// throws away.
class CTemplateReader {
public:
    explicit CTemplateReader(const BYTE* p) : m_pBase(p), m_p(p) {}
    template <class T>
    T Read()
    {
        T v;
        // Copying the bytes works at any alignment of m_p, where a dereferenced T pointer would
        // need a suitable address.
        memcpy(&v, m_p, sizeof v);
        m_p += sizeof v;
        return v;
    }
    // Reads a field that is a string, an ordinal or empty, told apart by its first word. The words
    // 0xFFFF, 0x0080 give "Button" when bClass is set, but "#128" for a control's text, since 0x80
    // is 128.
    std::wstring ReadSzOrOrd(bool bClass = false)
    {
        const WORD w = Read<WORD>();
        if (w == 0xFFFF) {
            const WORD nOrdinal = Read<WORD>();
            // The system's own control classes may be given by their ordinals.
            if (bClass && nOrdinal == 0x80)
                return L"Button";
            if (bClass && nOrdinal == 0x81)
                return L"Edit";
            if (bClass && nOrdinal == 0x82)
                return L"Static";
            return L"#" + std::to_wstring(nOrdinal);
        }
        std::wstring s;
        // The first word has been consumed already and is the first character, so the loop starts
        // from it. It stops after taking the terminating zero; a first word of zero gives an empty
        // string and reads nothing more.
        for (WORD c = w; c; c = Read<WORD>())
            s += static_cast<wchar_t>(c);
        return s;
    }
    void AlignDword()
    {
        // Counts from the template's start, not from the address: offset 50 moves on to 52, and 52
        // stays where it is.
        while ((m_p - m_pBase) % 4)
            ++m_p;
    }

private:
    const BYTE* m_pBase;
    const BYTE* m_p;
};

DialogTemplate LoadTemplate(int nID)
{
    DialogTemplate t;
    // A null module means the running executable, so the templates examined are those linked into
    // the test program.
    HRSRC hRes = FindResourceA(nullptr, MAKEINTRESOURCEA(nID), MAKEINTRESOURCEA(5));  // RT_DIALOG
    if (!hRes) {
        // Recorded as a non-fatal failure, because a function that returns a value cannot use the
        // ASSERT macros. The caller goes on with an empty template.
        ADD_FAILURE() << "no dialog template " << nID;
        return t;
    }
    CTemplateReader r(static_cast<const BYTE*>(LockResource(LoadResource(nullptr, hRes))));
    WORD nItems;
    const WORD wVersion = r.Read<WORD>();
    const WORD wSignature = r.Read<WORD>();
    // An extended template opens with these two words. A classic one has no version field and
    // opens with its 32-bit style, so the same two words are then the halves of that style.
    t.bExtended = wVersion == 1 && wSignature == 0xFFFF;
    if (t.bExtended) {
        r.Read<DWORD>();  // help id
        t.dwExStyle = r.Read<DWORD>();
        t.dwStyle = r.Read<DWORD>();
    } else {
        // Puts the style together again from the words already read, low half first: 0x00C0 and
        // 0x80C8 give 0x80C800C0, the style expected of the about box.
        t.dwStyle = MAKELONG(wVersion, wSignature);
        t.dwExStyle = r.Read<DWORD>();
    }
    nItems = r.Read<WORD>();
    t.x = r.Read<short>();
    t.y = r.Read<short>();
    t.cx = r.Read<short>();
    t.cy = r.Read<short>();
    r.ReadSzOrOrd();  // menu
    r.ReadSzOrOrd();  // class
    t.strCaption = r.ReadSzOrOrd();
    // The style decides whether font fields are stored at all. Reading them when the bit is clear
    // would take the first control's bytes for a font and shift everything after it.
    if (t.dwStyle & DS_SETFONT) {
        t.nPointSize = r.Read<WORD>();
        if (t.bExtended) {
            t.nWeight = r.Read<WORD>();
            t.bItalic = r.Read<BYTE>();
            t.nCharSet = r.Read<BYTE>();
        }
        t.strFont = r.ReadSzOrOrd();
    }
    for (WORD i = 0; i < nItems; ++i) {
        // Controls begin on DWORD boundaries, while the strings before them end on any word.
        // Without this step the next style would be read from the padding.
        r.AlignDword();
        TemplateItem item;
        if (t.bExtended) {
            r.Read<DWORD>();  // help id
            r.Read<DWORD>();  // extended style
            item.dwStyle = r.Read<DWORD>();
        } else {
            // The classic form has the style first and the extended style second, the reverse of
            // the extended form above.
            item.dwStyle = r.Read<DWORD>();
            r.Read<DWORD>();
        }
        item.x = r.Read<short>();
        item.y = r.Read<short>();
        item.cx = r.Read<short>();
        item.cy = r.Read<short>();
        // The id is 32 bits wide in the extended form and 16 in the classic one. Going through
        // short extends the sign, so a label's 0xFFFF becomes -1, the same value that 0xFFFFFFFF
        // gives in the extended form.
        item.nID = t.bExtended ? static_cast<int>(r.Read<DWORD>()) : static_cast<short>(r.Read<WORD>());
        item.strClass = r.ReadSzOrOrd(true);
        item.strText = r.ReadSzOrOrd();
        const WORD nExtra = r.Read<WORD>();
        // Creation data is not compared, but the cursor has to pass it to reach the next control.
        for (WORD k = 0; k < nExtra; ++k)
            r.Read<BYTE>();
        t.items.push_back(item);
    }
    return t;
}

// Compares by position, so a changed order of controls fails as well as a changed control; the
// order matters because it is also the tab order. Extended styles of controls are not recorded and
// so not compared.
void ExpectItems(const DialogTemplate& t, const std::vector<TemplateItem>& expected)
{
    // Fatal, because the loop indexes t.items by the expected count. It leaves this function only;
    // the calling test carries on.
    ASSERT_EQ(t.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(expected[i].nID) + ")");
        const TemplateItem& a = t.items[i];
        const TemplateItem& e = expected[i];
        EXPECT_EQ(a.nID, e.nID);
        // Class names count without regard to case; the resource compiler writes them in capitals.
        EXPECT_EQ(CompareStringOrdinal(a.strClass.c_str(), -1, e.strClass.c_str(), -1, TRUE), CSTR_EQUAL)
            << std::string(a.strClass.begin(), a.strClass.end());
        EXPECT_TRUE(a.strText == e.strText);
        EXPECT_EQ(a.x, e.x);
        EXPECT_EQ(a.y, e.y);
        EXPECT_EQ(a.cx, e.cx);
        EXPECT_EQ(a.cy, e.cy);
        EXPECT_EQ(a.dwStyle, e.dwStyle) << std::hex << a.dwStyle;
    }
}

std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* name, bool* pFound)
{
    // The key names the language 0x0804 and the code page 0x04B0, the pair that the
    // VersionInformation test expects in the translation entry. A block stored under another pair
    // is not found.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\080404B0\\") + name;
    void* p = nullptr;
    UINT n = 0;
    *pFound = VerQueryValueW(info.data(), key.c_str(), &p, &n) != FALSE;
    // The pointer leads into info, so the text is copied out. An empty result can mean an empty
    // value or a missing key; pFound tells which, as CompanyName needs.
    return *pFound && p && n ? std::wstring(static_cast<const wchar_t*>(p)) : std::wstring();
}

std::string ModuleDir()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    // Cuts at the last backslash, so the result has no trailing one and callers add their own.
    return s.substr(0, s.rfind('\\'));
}

// For a null or dead window the call fails and the zeroed buffer gives "", so a missing control
// shows up as a failed comparison.
std::string ClassName(HWND h)
{
    char buf[64] = {};
    GetClassNameA(h, buf, sizeof buf);
    return buf;
}

// Carries the process id into the enumeration and the window out of it; hWnd stays null when no
// window matches.
struct FindProgramWindow {
    DWORD dwProcessId;
    HWND hWnd;
};

BOOL CALLBACK FindProgramWindowProc(HWND h, LPARAM lParam)
{
    auto* pFind = reinterpret_cast<FindProgramWindow*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(h, &dwPid);
    // The process id keeps out another running copy with the same caption. #32770 is the system's
    // class for dialogs, and the visibility test holds the match back until the dialog is on
    // screen.
    if (dwPid == pFind->dwProcessId && IsWindowVisible(h) && ClassName(h) == "#32770" &&
        WindowText(h) == "Marrowquill") {
        pFind->hWnd = h;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

// Looks once and does not wait. The start-up test polls it until the window comes, then uses its
// null result to show that the window has gone.
HWND ProgramWindow(DWORD dwProcessId)
{
    FindProgramWindow find = {dwProcessId, nullptr};
    EnumWindows(FindProgramWindowProc, reinterpret_cast<LPARAM>(&find));
    return find.hWnd;
}
}

TEST(Resources, MainDialogTemplateAsTabled)
{
    const DialogTemplate t = LoadTemplate(IDD_MARROWQUILL_DIALOG);
    EXPECT_TRUE(t.bExtended);
    EXPECT_EQ(t.dwStyle, 0x90CA00C0u) << std::hex << t.dwStyle;
    EXPECT_EQ(t.dwExStyle, 0x00040000u) << std::hex << t.dwExStyle;
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 380);
    EXPECT_EQ(t.cy, 305);
    EXPECT_TRUE(t.strCaption == L"Marrowquill");
    EXPECT_TRUE(t.strFont == L"宋体");
    EXPECT_EQ(t.nPointSize, 9);
    EXPECT_EQ(t.nWeight, 0);
    EXPECT_EQ(t.bItalic, 0);
    EXPECT_EQ(t.nCharSet, 1);
    // Ids stand as numbers instead of the names from resource.h, so renumbering a control there
    // fails here. Labels have the id -1 and are told apart by their position.
    ExpectItems(t, {
                       {-1, L"Static", L"查找(&n)：", 25, 20, 35, 10, 0x50020200},
                       {1005, L"Edit", L"", 65, 20, 290, 14, 0x50810080},
                       {-1, L"Static", L"替换(&p)：", 25, 40, 35, 10, 0x50020200},
                       {1006, L"Edit", L"", 65, 40, 290, 14, 0x50810080},
                       {1003, L"Button", L"执行替换(&E)", 65, 60, 60, 14, 0x50010000},
                       {1008, L"SysListView32", L"List1", 20, 80, 340, 180, 0x50810001},
                       {1009, L"Button", L"区分大小写(&C)", 132, 62, 66, 10, 0x50010003},
                       {1010, L"Button", L"全字匹配(&W)", 204, 62, 58, 10, 0x50010003},
                       {1011, L"Button", L"正则表达式(&R)", 268, 62, 66, 10, 0x50010003},
                       {1012, L"Button", L"仅查找(&F)", 20, 284, 60, 14, 0x50010000},
                       {-1, L"Static", L"文件类型(&T)：", 20, 266, 48, 10, 0x50020200},
                       {1013, L"Edit", L"", 70, 264, 110, 14, 0x50810080},
                       {-1, L"Static", L"排除(&X)：", 190, 266, 36, 10, 0x50020200},
                       {1014, L"Edit", L"", 228, 264, 132, 14, 0x50810080},
                       {1015, L"Button", L"包括二进制文件", 90, 286, 90, 10, 0x50010003},
                       {1016, L"Button", L"使用替换表(&M)", 186, 286, 66, 10, 0x50010003},
                       {1017, L"Button", L"替换表(&B)…", 255, 284, 52, 14, 0x50010000},
                       {1018, L"Static", L"", 311, 286, 49, 10, 0x50000280},
                   });
}

TEST(Resources, AboutBoxTemplateAsTabled)
{
    const DialogTemplate t = LoadTemplate(IDD_ABOUTBOX);
    EXPECT_FALSE(t.bExtended);
    EXPECT_EQ(t.dwStyle, 0x80C800C0u) << std::hex << t.dwStyle;
    EXPECT_EQ(t.cx, 235);
    EXPECT_EQ(t.cy, 55);
    EXPECT_TRUE(t.strCaption == L"关于 Marrowquill");
    EXPECT_TRUE(t.strFont == L"宋体");
    EXPECT_EQ(t.nPointSize, 9);
    // Has to be fatal, since items[2] is indexed below.
    ASSERT_EQ(t.items.size(), 4u);
    EXPECT_TRUE(t.items[2].strText.size() > 0) << "a legal notice";
    // The icon control's text is the ordinal 128, which is IDR_MAINFRAME. The third control's text
    // is given as its own expected value, so only its place and style are checked here; its
    // wording is compared with the version resource in VersionInformation.
    ExpectItems(t, {
                       {-1, L"Static", L"#128", 11, 17, 20, 20, 0x50000003},
                       {-1, L"Static", L"Marrowquill 1.0 版", 40, 10, 119, 8, 0x50020080},
                       {-1, L"Static", t.items[2].strText, 40, 25, 119, 8, 0x50020000},
                       {IDOK, L"Button", L"确定", 178, 7, 50, 14, 0x50030001},
                   });
}

TEST(Resources, ConfirmationTemplateAsTabled)
{
    const DialogTemplate t = LoadTemplate(IDD_CONFIRM);
    EXPECT_FALSE(t.bExtended);
    EXPECT_EQ(t.dwStyle, 0x80C800C0u) << std::hex << t.dwStyle;
    EXPECT_EQ(t.dwExStyle, 0u) << std::hex << t.dwExStyle;
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 320);
    EXPECT_EQ(t.cy, 139);
    EXPECT_TRUE(t.strCaption == L"替换");
    EXPECT_TRUE(t.strFont == L"宋体");
    EXPECT_EQ(t.nPointSize, 9);
    // Three read-only single-line edits without a border (ES_READONLY, ES_AUTOHSCROLL), one row of
    // buttons of which 1020 is the default; 1023 is a button of its own, not the cancel command.
    ExpectItems(t, {
                       {-1, L"Static", L"当前文件", 25, 15, 87, 8, 0x50020000},
                       {1007, L"Edit", L"", 25, 30, 260, 14, 0x50010880},
                       {1005, L"Edit", L"", 25, 50, 260, 14, 0x50010880},
                       {-1, L"Static", L"替换成", 25, 65, 87, 8, 0x50020000},
                       {1006, L"Edit", L"", 25, 80, 260, 14, 0x50010880},
                       {1020, L"Button", L"下一个", 25, 105, 50, 14, 0x50010001},
                       {1021, L"Button", L"替换", 80, 105, 50, 14, 0x50010000},
                       {1022, L"Button", L"替换全部", 135, 105, 50, 14, 0x50010000},
                       {1023, L"Button", L"取消", 190, 105, 50, 14, 0x50010000},
                       {1024, L"Button", L"取消全部", 245, 105, 50, 14, 0x50010000},
                   });
    // LoadTemplate finds a template by type and id alone; this lookup also names the language.
    const WORD zhCN = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    EXPECT_NE(FindResourceExA(nullptr, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(IDD_CONFIRM), zhCN), nullptr);
}

TEST(Resources, AboutEntryStringAndLanguage)
{
    char text[128] = {};
    // The string arrives in the process's ANSI code page, so the narrow literal below must be
    // compiled in that same encoding to match.
    LoadStringA(GetModuleHandleA(nullptr), IDS_ABOUTBOX, text, sizeof text);
    EXPECT_STREQ(text, "关于 Marrowquill(&A)...");
    const WORD zhCN = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    EXPECT_NE(FindResourceExA(nullptr, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(IDD_MARROWQUILL_DIALOG), zhCN), nullptr);
    EXPECT_NE(FindResourceExA(nullptr, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(IDD_ABOUTBOX), zhCN), nullptr);
    EXPECT_NE(FindResourceExA(nullptr, MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(IDR_MAINFRAME), zhCN), nullptr);
}

// Follows the group resource to its single image, checks the image's layout, then classifies the
// pixels by colour. The picture is judged by broad colour ranges and counts, so small changes of
// drawing pass.
TEST(Resources, IconIsAWhiteDiscWithRedLettersOnDarkBlue)
{
    HRSRC hGroup = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_MAINFRAME), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_NE(hGroup, nullptr);
    const BYTE* pGroup = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, hGroup)));
    WORD nCount;
    // The count is the third word of the group header, after a reserved word and the type; the
    // entries start at byte 6.
    memcpy(&nCount, pGroup + 4, 2);
    ASSERT_EQ(nCount, 1) << "one image";
    const BYTE* pEntry = pGroup + 6;
    EXPECT_EQ(pEntry[0], 32);
    EXPECT_EQ(pEntry[1], 32);
    WORD nBitCount, nIconID;
    memcpy(&nBitCount, pEntry + 6, 2);
    // In a resource, an entry ends with the 16-bit id of the RT_ICON resource at byte 12, where an
    // .ico file has a 32-bit file offset.
    memcpy(&nIconID, pEntry + 12, 2);
    EXPECT_EQ(nBitCount, 8);

    HRSRC hIcon = FindResourceA(nullptr, MAKEINTRESOURCEA(nIconID), MAKEINTRESOURCEA(3));  // RT_ICON
    ASSERT_NE(hIcon, nullptr);
    const BYTE* pDib = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, hIcon)));
    BITMAPINFOHEADER bih;
    memcpy(&bih, pDib, sizeof bih);
    EXPECT_EQ(bih.biWidth, 32);
    EXPECT_EQ(bih.biHeight, 64) << "the colour image and its mask";
    ASSERT_EQ(bih.biBitCount, 8);
    // Zero in biClrUsed stands for the full palette of the bit depth.
    const int nColours = bih.biClrUsed ? static_cast<int>(bih.biClrUsed) : 256;
    // With 256 colours this is 40 + 1024 + 1024 + 128 = 2216 bytes. Rows of 32 bytes need no
    // padding, and a mask row of 32 bits takes 4 bytes.
    EXPECT_EQ(SizeofResource(nullptr, hIcon), sizeof bih + 4u * nColours + 32 * 32 + 32 * 4)
        << "256 colours, then the pixels, then the 1-bit mask";
    const RGBQUAD* pPalette = reinterpret_cast<const RGBQUAD*>(pDib + bih.biSize);
    const BYTE* pPixels = reinterpret_cast<const BYTE*>(pPalette + nColours);
    // Rows are stored bottom-up.
    auto at = [&](int x, int y) { return pPalette[pPixels[(31 - y) * 32 + x]]; };
    // The three ranges do not overlap, so no pixel counts twice. Blended shades between them may
    // match none and are then counted nowhere.
    auto isDarkBlue = [](RGBQUAD c) { return c.rgbBlue > 80 && c.rgbRed < 60 && c.rgbGreen < 80; };
    auto isWhite = [](RGBQUAD c) { return c.rgbRed > 230 && c.rgbGreen > 230 && c.rgbBlue > 230; };
    auto isRed = [](RGBQUAD c) { return c.rgbRed > 150 && c.rgbGreen < 90 && c.rgbBlue < 90; };
    for (auto corner : {std::pair<int, int>{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_TRUE(isDarkBlue(at(corner.first, corner.second))) << corner.first << "," << corner.second;
    // The disc reaches nearly to the edges in the middle of each side.
    EXPECT_TRUE(isWhite(at(16, 2)));
    EXPECT_TRUE(isWhite(at(16, 29)));
    // A letter may reach this far to the left, so red is accepted as well as white.
    EXPECT_TRUE(isWhite(at(2, 16)) || isRed(at(2, 16)));
    int nRed = 0, nWhite = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            nRed += isRed(at(x, y));
            nWhite += isWhite(at(x, y));
        }
    EXPECT_GT(nRed, 60) << "large red letters";
    EXPECT_GT(nWhite, 300) << "a disc that nearly fills the square";

    // Checks that the system can make an icon of the resource too. LoadIcon returns a shared icon,
    // which must not be destroyed here.
    HICON hLoaded = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME));
    ASSERT_NE(hLoaded, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(hLoaded, &info));
    EXPECT_NE(info.hbmMask, nullptr);
    // GetIconInfo makes both bitmaps for the caller, who has to delete them.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
}

TEST(Resources, VersionInformation)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    DWORD dwHandle = 0;
    const DWORD n = GetFileVersionInfoSizeA(path, &dwHandle);
    // A size of zero means there is no version resource; stopping here keeps the calls below from
    // working on an empty buffer.
    ASSERT_GT(n, 0u);
    std::vector<BYTE> info(n);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, n, info.data()));

    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nFixed = 0;
    // The query hands back a pointer into info, so pFixed and pTranslation are good only while
    // that vector lives unchanged.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&pFixed), &nFixed));
    EXPECT_EQ(pFixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(pFixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(pFixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(pFixed->dwProductVersionLS, 0x00000001u);

    WORD* pTranslation = nullptr;
    UINT nTranslation = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pTranslation),
                               &nTranslation));
    // The length is in bytes: four hold one pair of language and code page, the two words read
    // next.
    ASSERT_GE(nTranslation, 4u);
    EXPECT_EQ(pTranslation[0], 0x0804);
    EXPECT_EQ(pTranslation[1], 0x04B0);

    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } strings[] = {
        {L"CompanyName", L""},
        {L"FileDescription", L"Marrowquill Microsoft 基础类应用程序"},
        {L"FileVersion", L"1, 0, 0, 1"},
        {L"InternalName", L"Marrowquill"},
        {L"LegalTrademarks", L""},
        {L"OriginalFilename", L"Marrowquill.EXE"},
        {L"ProductName", L"Marrowquill 应用程序"},
        {L"ProductVersion", L"1, 0, 0, 1"},
    };
    for (const auto& s : strings) {
        bool bFound = false;
        const std::wstring value = VersionString(info, s.name, &bFound);
        // Looked at apart from the value, because a missing key and an empty value both come back
        // as an empty string.
        EXPECT_TRUE(bFound) << "key " << std::string(s.name, s.name + wcslen(s.name));
        EXPECT_TRUE(value == s.value) << "key " << std::string(s.name, s.name + wcslen(s.name));
    }
    // The legal notice is the about box's.
    bool bFound = false;
    const std::wstring notice = VersionString(info, L"LegalCopyright", &bFound);
    EXPECT_TRUE(bFound);
    // With at(), a template that lacks the control throws and fails the test, where an index would
    // read past the vector's end.
    EXPECT_TRUE(notice == LoadTemplate(IDD_ABOUTBOX).items.at(2).strText);
}

TEST(MainApp, StartUpRunsTheMainDialogAndNothingOfARunSurvivesIt)
{
    CMainApp app;
    std::vector<std::string> seen;
    Driver driver;
    // The steps are queued beforehand because InitInstance does not return until its dialog has
    // closed. This first one leaves a row and a find text behind, for the second to show that a
    // new dialog starts empty.
    driver.Then([&](HWND h) {
        EXPECT_EQ(CWinApp::GetMainWnd() ? CWinApp::GetMainWnd()->GetSafeHwnd() : nullptr, h)
            << "the dialog is the application's main window";
        EXPECT_EQ(ClassName(GetDlgItem(h, IDC_JOBLIST)), "SysListView32");
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        // The structure's text pointer is not const, though inserting an item only reads through
        // it.
        item.pszText = const_cast<char*>("1");
        SendMessageA(GetDlgItem(h, IDC_JOBLIST), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        SetWindowTextA(GetDlgItem(h, IDC_FIND), "foo");
        // Posted, so the step finishes before the dialog begins to close.
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    driver.Then([&](HWND h) {
        EXPECT_EQ(SendMessageA(GetDlgItem(h, IDC_JOBLIST), LVM_GETITEMCOUNT, 0, 0), 0) << "an empty list";
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_FIND)), "") << "an empty find text";
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    // The dialog has already run and closed inside this call; FALSE tells the caller that no
    // message loop is needed.
    EXPECT_FALSE(app.InitInstance()) << "no message loop follows";
    EXPECT_EQ(CWinApp::GetMainWnd(), nullptr);
    EXPECT_FALSE(app.InitInstance());
    // A step that never ran would leave its expectations untested without any failure, so the
    // queue must be empty.
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST(Program, StartsShowsItsDialogAndEndsCleanly)
{
    // The program is expected one directory above the test program.
    const std::string exe = ModuleDir() + "\\..\\Marrowquill.exe";
    ASSERT_TRUE(FileExists(exe)) << exe;
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
    } closings[] = {
        {"WM_CLOSE", WM_CLOSE, 0},
        {"IDCANCEL", WM_COMMAND, IDCANCEL},
    };
    for (const auto& c : closings) {
        SCOPED_TRACE(c.name);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        // CreateProcess takes a writable command line, hence the separate string. The quotes keep
        // a path with spaces together as one argument.
        std::string cmd = "\"" + exe + "\"";
        ASSERT_TRUE(CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, ModuleDir().c_str(), &si,
                                   &pi))
            << GetLastError();
        // A bound, not a measure: a program that never shows its window fails here instead of hanging.
        HWND h = nullptr;
        // At most 1200 waits of 50 ms, about a minute. Waiting on the process handle serves as the
        // pause and also ends the loop early when the program exits without showing a window.
        for (int i = 0; i < 1200 && !h; ++i) {
            if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0)
                break;
            h = ProgramWindow(pi.dwProcessId);
        }
        // FAIL leaves the test at once, so the process is ended and both handles are closed before
        // it.
        if (!h) {
            TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            FAIL() << "no window captioned Marrowquill";
        }
        EXPECT_EQ(ClassName(GetDlgItem(h, IDC_FIND)), "Edit");
        EXPECT_EQ(ClassName(GetDlgItem(h, IDC_REPLACE)), "Edit");
        EXPECT_EQ(ClassName(GetDlgItem(h, IDC_EXECUTE)), "Button");
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_EXECUTE)), "执行替换(&E)");
        HWND hList = GetDlgItem(h, IDC_JOBLIST);
        EXPECT_EQ(ClassName(hList), "SysListView32");
        // These messages carry no pointers, only a handle and a count, so they work on a window of
        // another process.
        HWND hHeader = reinterpret_cast<HWND>(SendMessageA(hList, LVM_GETHEADER, 0, 0));
        EXPECT_EQ(SendMessageA(hHeader, HDM_GETITEMCOUNT, 0, 0), 5) << "five columns";

        // Posted rather than sent, so that a program slow to close cannot block the test; the wait
        // below has a limit of one minute.
        PostMessageA(h, c.message, c.wParam, 0);
        const DWORD dwWait = WaitForSingleObject(pi.hProcess, 60000);
        EXPECT_EQ(dwWait, WAIT_OBJECT_0) << "the process ends";
        // Keeps a hanging program from outliving the test. The exit code check below then fails
        // too, as neither 1 nor STILL_ACTIVE is zero.
        if (dwWait != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 1);
        DWORD dwExitCode = STILL_ACTIVE;
        GetExitCodeProcess(pi.hProcess, &dwExitCode);
        EXPECT_EQ(dwExitCode, 0u);
        EXPECT_FALSE(IsWindow(h));
        // Must come before the process handle is closed: while it is open the system does not give
        // the id to another process, so a match could only be this program's own window.
        EXPECT_EQ(ProgramWindow(pi.dwProcessId), nullptr);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

namespace {
// An application with a command of its own, as the program's has the help command.
class CCommandApp : public CWinApp {
public:
    int m_nCalls = 0;
    void OnAppCommand() { ++m_nCalls; }
    DECLARE_MESSAGE_MAP()
};

// The test also sends the next higher id as a command nobody handles, so that one must stay out of
// the message map.
const UINT ID_APP_COMMAND = 0xE140;

BEGIN_MESSAGE_MAP(CCommandApp, CWinApp)
    ON_COMMAND(ID_APP_COMMAND, OnAppCommand)
END_MESSAGE_MAP()
}

TEST(MainApp, ACommandTheDialogDoesNotTakeGoesOnToTheApplication)
{
    CCommandApp app;
    CMainDlg dlg;
    // Set by hand, because this test runs the dialog itself without going through InitInstance.
    app.m_pMainWnd = &dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        // Sent, not posted, so both commands have been routed before the cancel command is queued.
        SendMessageA(h, WM_COMMAND, ID_APP_COMMAND, 0);
        SendMessageA(h, WM_COMMAND, ID_APP_COMMAND + 1, 0);  // taken by nobody
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Locals are destroyed in reverse order, dlg before app, so the application must not keep the
    // pointer.
    app.m_pMainWnd = nullptr;
    // One call: the first command went from the dialog to the application, and the second, one id
    // higher, did not reach the handler.
    EXPECT_EQ(app.m_nCalls, 1);
}

namespace {
// Stands in for the system's help viewer: a help request reaches it as it would reach the real one,
// as WM_COPYDATA with the request's command and help file.
struct HelpRequest {
    UINT nCommand;
    std::string file;
};
// Global because the window procedure has no other link to the test; the test clears it before use
// and reads it after the dialog has closed.
std::vector<HelpRequest> g_helpRequests;

LRESULT CALLBACK HelpViewerProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        // The request: its size, command, data and a reserved word, then where the file name stands.
        const auto* pData = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const auto* p = static_cast<const BYTE*>(pData->lpData);
        // The fields described above take 16 bytes, so anything shorter is not read as a request.
        if (pData->cbData >= 16) {
            WORD nCommand, nFileAt;
            memcpy(&nCommand, p + 2, 2);
            memcpy(&nFileAt, p + 12, 2);
            // The file name's position counts from the start of the data, and zero means that none
            // was given. The name is copied, since the sender's data is valid only while the
            // message is being handled.
            g_helpRequests.push_back({nCommand, nFileAt ? reinterpret_cast<const char*>(p + nFileAt) : ""});
        }
        // TRUE tells the sender that the data was taken.
        return TRUE;
    }
    return DefWindowProcA(h, message, wParam, lParam);
}
}

TEST(MainApp, TheHelpCommandAsksForTheProgramsOwnHelpFile)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HelpViewerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "MS_WINHELP";
    RegisterClassA(&wc);
    // Has to exist before the help command is given, because the request is delivered to a window
    // of this class.
    HWND hViewer = CreateWindowA("MS_WINHELP", "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hViewer, nullptr);
    g_helpRequests.clear();

    CMainApp app;
    Driver driver;
    driver.Then([&](HWND h) {
        // The help command as a key or menu gives it; the dialog has no handler of its own for it.
        SendMessageA(h, WM_COMMAND, ID_HELP, 0);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(app.Start(GetModuleHandleA(nullptr)), 0);
    DestroyWindow(hViewer);
    EXPECT_EQ(driver.Pending(), 0u);

    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string helpFile(path);
    // The running program here is the test executable, so its own path sets the expected name:
    // C:\out\Tests.exe would give C:\out\Tests.HLP.
    helpFile = helpFile.substr(0, helpFile.rfind('.')) + ".HLP";
    // Fatal, because the first request is indexed below; a second one would fail as well.
    ASSERT_EQ(g_helpRequests.size(), 1u) << "one help request";
    EXPECT_EQ(g_helpRequests[0].nCommand, static_cast<UINT>(HELP_FINDER));
    EXPECT_EQ(g_helpRequests[0].file, helpFile) << "the program's path with .HLP for its extension";
}
