// What a search-only run keeps of each occurrence and the window "查找结果" that lists them: line numbers
// counted over LF, CR LF and lone CR in each encoding, the kept lines and their limit, and the real
// window's lines, keys, marks and place.
#include "engine/LineCounter.h"
#include "engine/OccurrenceStore.h"
#include "mainwnd/FindResultsDlg.h"
#include "app/Settings.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include "WinApp.h"
#include <gtest/gtest.h>
#include <psapi.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
CWinApp g_app;

// A text's characters as the bytes of one encoding, with where each character begins.
struct Encoded {
    std::string bytes;
    std::vector<size_t> starts;  // one per character, and the end
};

Encoded Encode(const std::wstring& text, CTextEncoding::Kind kind)
{
    Encoded e;
    for (wchar_t c : text) {
        e.starts.push_back(e.bytes.size());
        if (kind == CTextEncoding::UTF16LE || kind == CTextEncoding::UTF16BE) {
            const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
            e.bytes += kind == CTextEncoding::UTF16LE ? std::string{lo, hi} : std::string{hi, lo};
        } else {
            char buf[8];
            const int n = WideCharToMultiByte(kind == CTextEncoding::UTF8 ? CP_UTF8 : 936, 0, &c, 1, buf, 8,
                                              nullptr, nullptr);
            e.bytes.append(buf, n);
        }
    }
    e.starts.push_back(e.bytes.size());
    return e;
}

const char* KindName(CTextEncoding::Kind kind)
{
    static const char* const names[] = {"936", "UTF-8", "UTF-16LE", "UTF-16BE"};
    return names[kind];
}

TEST(LineCounter, EveryLineEndCountsOnceInEveryEncodingWhereverTheBytesAreSplit)
{
    const std::vector<CTextEncoding::Kind> all = {CTextEncoding::ANSI, CTextEncoding::UTF8, CTextEncoding::UTF16LE,
                                                  CTextEncoding::UTF16BE};
    struct Case {
        std::vector<CTextEncoding::Kind> kinds;
        std::wstring text;
        // At each character and at the end: the line of the next byte, and the character it begins with.
        std::vector<int> lines;
        std::vector<size_t> lineStarts;
    } cases[] = {
        {all, L"甲\n乙\r\n丙\r丁\r\r\n\n己\r",
         {1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 6, 6, 7, 7, 8},
         {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 10, 11, 12, 12, 14}},
        // Units whose bytes are a CR and an LF are no line ends.
        {{CTextEncoding::UTF16LE, CTextEncoding::UTF16BE}, L"\u0A0D\u0D0A\r\nx",
         {1, 1, 1, 2, 2, 2},
         {0, 0, 0, 3, 4, 4}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.lines.size(), c.text.size() + 1);
        for (CTextEncoding::Kind kind : c.kinds) {
            const Encoded e = Encode(c.text, kind);
            for (size_t i = 0; i <= c.text.size(); ++i) {
                for (size_t split = 0; split <= e.starts[i]; ++split) {
                    CLineCounter counter(kind);
                    counter.Count(e.bytes.data(), split);
                    counter.Count(e.bytes.data() + split, e.starts[i] - split);
                    ASSERT_EQ(counter.Line(), static_cast<uint64_t>(c.lines[i]))
                        << KindName(kind) << " character " << i << " split at " << split;
                    ASSERT_EQ(counter.LineStart(), e.starts[c.lineStarts[i]])
                        << KindName(kind) << " character " << i << " split at " << split;
                    ASSERT_EQ(counter.Position(), e.starts[i]);
                }
            }
        }
    }
}

TEST(LineCounter, FindsTheLineEndInUnitsOfTheEncoding)
{
    struct Case {
        CTextEncoding::Kind kind;
        std::wstring text;
        size_t nChar;  // the character the line ends at
    } cases[] = {
        {CTextEncoding::ANSI, L"乙甲\r\n", 2},
        {CTextEncoding::UTF8, L"乙甲\n", 2},
        {CTextEncoding::UTF16LE, L"\u0A0D\u0D0Ax\ry", 3},
        {CTextEncoding::UTF16BE, L"\u0A0D\u0D0Ax\ny", 3},
        {CTextEncoding::UTF16LE, L"abc", 3},
    };
    for (const Case& c : cases) {
        const Encoded e = Encode(c.text, c.kind);
        CLineCounter counter(c.kind);
        EXPECT_EQ(counter.FindLineEnd(e.bytes.data(), e.bytes.size()), e.starts[c.nChar]) << KindName(c.kind);
    }
}

TEST(OccurrenceStore, KeepsTwoHundredCharactersAroundTheOccurrence)
{
    COccurrenceStore store;
    store.BeginFile(4, L"C:\\a.txt");
    const std::wstring before(100, L'b'), after(300, L'a');
    store.Add(7, before, L"FIND", after);
    // A surrogate pair where the cut falls is kept whole or not at all; a tab shows as a space.
    store.Add(8, L"\tx", L"F", std::wstring(198, L'c') + L"\U0001F600");
    store.Add(9, L"", std::wstring(250, L'F'), L"after", L"NEW");
    ASSERT_EQ(store.GetCount(), 3u);

    COccurrenceStore::COccurrence o = store.Get(0);
    EXPECT_EQ(o.nRow, 4);
    EXPECT_EQ(o.nLine, 7u);
    EXPECT_EQ(o.strText, std::wstring(60, L'b') + L"FIND" + std::wstring(136, L'a'));
    EXPECT_EQ(o.nMarkStart, 60u);
    EXPECT_EQ(o.nMarkLength, 4u);
    EXPECT_EQ(store.GetPath(0), L"C:\\a.txt");

    o = store.Get(1);
    EXPECT_EQ(o.strText, L" xF" + std::wstring(197, L'c'));
    EXPECT_EQ(o.nMarkStart, 2u);

    o = store.Get(2);
    EXPECT_EQ(o.strText, std::wstring(200, L'F'));
    EXPECT_EQ(o.nMarkLength, 200u);
    EXPECT_EQ(o.strReplacement, L"NEW");
    EXPECT_TRUE(store.HasReplacements());
}

size_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc);
    return pmc.PrivateUsage;
}

TEST(OccurrenceStore, PastTheLimitOccurrencesAreCountedAndMemoryStaysBounded)
{
    const std::wstring before(80, L'b'), after(300, L'a');
    COccurrenceStore store;
    const size_t nStart = PrivateBytes();
    store.BeginFile(0, L"C:\\a.txt");
    for (int i = 0; i < COccurrenceStore::MAX_KEPT; ++i)
        store.Add(static_cast<uint64_t>(i) + 1, before, L"x", after);
    const size_t nFull = PrivateBytes();
    store.BeginFile(1, L"C:\\b.txt");
    for (int i = 0; i < 900000; ++i)
        store.Add(1, before, L"x", after);
    const size_t nAfter = PrivateBytes();

    EXPECT_EQ(store.GetCount(), static_cast<size_t>(COccurrenceStore::MAX_KEPT));
    EXPECT_EQ(store.GetTotal(), 1000000u);
    EXPECT_EQ(store.Get(COccurrenceStore::MAX_KEPT - 1).nLine, static_cast<uint64_t>(COccurrenceStore::MAX_KEPT));
    // 100,000 lines of 200 characters: some 40 MB of text and little else.
    EXPECT_LT(nFull - nStart, 48u << 20);
    EXPECT_LT(nAfter - nFull, 1u << 20) << "nothing more is kept past the limit";
}

// Lets this thread's messages through until done() holds or nMs have passed.
bool Pump(const std::function<bool()>& done, DWORD nMs = 5000)
{
    const DWORD nStart = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        if (GetTickCount() - nStart > nMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PressKeys(const std::vector<WORD>& keys)
{
    std::vector<INPUT> inputs;
    for (int up = 0; up < 2; ++up) {
        for (size_t i = 0; i < keys.size(); ++i) {
            const WORD vk = up ? keys[keys.size() - 1 - i] : keys[i];
            INPUT in = {};
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = vk;
            in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
            in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(in);
        }
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::shared_ptr<COccurrenceStore> ThreeOccurrences()
{
    auto store = std::make_shared<COccurrenceStore>();
    store->BeginFile(0, L"C:\\甲\\one.txt");
    store->Add(1, L"alpha ", L"needle", L" omega");
    store->Add(3, L"", L"needle", L"");
    store->BeginFile(2, L"C:\\two.txt");
    store->Add(12, L"x", L"needle", L"y");
    return store;
}

// An owner for the window, as the main dialog is, and the window itself, shown and in front.
struct Shown {
    HWND hOwner;
    CFindResultsDlg dlg;
    HWND hList = nullptr;

    explicit Shown(std::shared_ptr<const COccurrenceStore> store, bool bForgetPlace = true)
    {
        if (bForgetPlace) {
            HKEY hKey;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, CSettings::KEY, 0, KEY_SET_VALUE, &hKey) == ERROR_SUCCESS) {
                RegDeleteValueW(hKey, CFindResultsDlg::PLACE_SETTING);
                RegCloseKey(hKey);
            }
        }
        hOwner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE | WS_CAPTION, 40, 40, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
        owner.Attach(hOwner);
        EXPECT_TRUE(dlg.ShowResults(&owner, std::move(store)));
        hList = GetDlgItem(dlg.m_hWnd, IDC_RESULTS);
        SetForegroundWindow(dlg.m_hWnd);
        SetFocus(hList);
        Pump([&] { return GetForegroundWindow() == dlg.m_hWnd; }, 2000);
    }
    ~Shown()
    {
        dlg.Close();
        owner.Detach();
        DestroyWindow(hOwner);
    }
    CWnd owner;
};

TEST(FindResultsWindow, ShowsOneLinePerOccurrence)
{
    Shown shown(ThreeOccurrences());
    const HWND hDlg = shown.dlg.m_hWnd;
    EXPECT_EQ(WideWindowText(hDlg), L"查找结果");
    EXPECT_TRUE(GetWindow(hDlg, GW_OWNER) == shown.hOwner);
    EXPECT_TRUE(IsWindowVisible(hDlg));
    EXPECT_EQ(GetWindowLongW(hDlg, GWL_STYLE) & WS_THICKFRAME, static_cast<LONG>(WS_THICKFRAME)) << "resizable";
    EXPECT_EQ(GetWindowLongW(shown.hList, GWL_STYLE) & LVS_OWNERDATA, static_cast<LONG>(LVS_OWNERDATA));
    ASSERT_EQ(ListView_GetItemCount(shown.hList), 3);
    const std::vector<std::vector<std::wstring>> expected = {
        {L"1", L"C:\\甲\\one.txt", L"1", L"alpha needle omega"},
        {L"1", L"C:\\甲\\one.txt", L"3", L"needle"},
        {L"3", L"C:\\two.txt", L"12", L"xneedley"},
    };
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(CellTextW(shown.hList, i, c), expected[i][c]) << "line " << i << " column " << c;
    EXPECT_EQ(WideWindowText(GetDlgItem(hDlg, IDC_RESULTS_NOTE)), L"共找到 3 处");
    EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(shown.hList)), 4) << "no replacement column for a plain search";
}

TEST(FindResultsWindow, SaysWhenOnlyTheFirstOccurrencesAreListed)
{
    auto store = std::make_shared<COccurrenceStore>();
    store->BeginFile(0, L"C:\\many.txt");
    for (int i = 0; i < COccurrenceStore::MAX_KEPT + 5; ++i)
        store->Add(static_cast<uint64_t>(i) + 1, L"", L"x", L"");
    Shown shown(store);
    EXPECT_EQ(ListView_GetItemCount(shown.hList), COccurrenceStore::MAX_KEPT);
    EXPECT_EQ(WideWindowText(GetDlgItem(shown.dlg.m_hWnd, IDC_RESULTS_NOTE)),
              L"共找到 100005 处，只显示前 100000 处");
    EXPECT_EQ(CellTextW(shown.hList, COccurrenceStore::MAX_KEPT - 1, 2), L"100000");
}

// Every ShellExecuteW the program makes: the file it was asked to open, and how.
std::vector<std::wstring> g_opened;
HINSTANCE WINAPI RecordOpen(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR, LPCWSTR, INT)
{
    g_opened.push_back(std::wstring(lpOperation ? lpOperation : L"") + L"|" + lpFile);
    return reinterpret_cast<HINSTANCE>(42);
}

TEST(FindResultsWindow, EnterAndDoubleClickOpenTheLinesFile)
{
    CImportHook hook("shell32.dll", "ShellExecuteW", reinterpret_cast<void*>(&RecordOpen));
    ASSERT_TRUE(hook.Installed());
    g_opened.clear();
    Shown shown(ThreeOccurrences());
    ListView_SetItemState(shown.hList, 2, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    PressKeys({VK_RETURN});
    ASSERT_TRUE(Pump([] { return g_opened.size() == 1; })) << "Enter opened nothing";
    EXPECT_EQ(g_opened[0], L"|C:\\two.txt");

    RECT rc = {LVIR_BOUNDS, 0, 0, 0};
    ListView_GetItemRect(shown.hList, 1, &rc, LVIR_LABEL);
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    SendMessageW(shown.hList, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(shown.hList, WM_LBUTTONUP, 0, at);
    SendMessageW(shown.hList, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(shown.hList, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(Pump([] { return g_opened.size() == 2; })) << "a double click opened nothing";
    EXPECT_EQ(g_opened[1], L"|C:\\甲\\one.txt");
}

TEST(FindResultsWindow, CtrlCCopiesTheSelectedLines)
{
    Shown shown(ThreeOccurrences());
    ListView_SetItemState(shown.hList, 0, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetItemState(shown.hList, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    PressKeys({VK_CONTROL, 'C'});
    std::wstring text;
    Pump([&] {
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr))
            return false;
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            text = static_cast<const wchar_t*>(GlobalLock(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
        return true;
    });
    EXPECT_EQ(text, L"1\tC:\\甲\\one.txt\t1\talpha needle omega\r\n3\tC:\\two.txt\t12\txneedley\r\n");
}

// The columns of the cell's pixels that are drawn in the occurrence's colour.
std::vector<int> MarkedColumns(HWND hList, int nItem)
{
    RECT rc = {LVIR_BOUNDS, CFindResultsDlg::COLUMN_TEXT, 0, 0};
    SendMessageW(hList, LVM_GETSUBITEMRECT, nItem, reinterpret_cast<LPARAM>(&rc));
    std::vector<int> marked;
    const HDC hDC = GetDC(hList);
    for (int x = rc.left; x < rc.right; ++x)
        for (int y = rc.top; y < rc.bottom; ++y)
            if (GetPixel(hDC, x, y) == CFindResultsDlg::MARK_COLOR) {
                marked.push_back(x - rc.left);
                break;
            }
    ReleaseDC(hList, hDC);
    return marked;
}

int TextWidth(HWND hList, const std::wstring& s, bool bBold)
{
    const HDC hDC = GetDC(hList);
    LOGFONTW lf;
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hList, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    if (bBold)
        lf.lfWeight = FW_BOLD;
    const HFONT hFont = CreateFontIndirectW(&lf);
    const HGDIOBJ hOld = SelectObject(hDC, hFont);
    SIZE size = {};
    GetTextExtentPoint32W(hDC, s.c_str(), static_cast<int>(s.size()), &size);
    SelectObject(hDC, hOld);
    DeleteObject(hFont);
    ReleaseDC(hList, hDC);
    return size.cx;
}

TEST(FindResultsWindow, MarksTheOccurrenceInItsLine)
{
    Shown shown(ThreeOccurrences());
    UpdateWindow(shown.hList);
    Pump([] { return false; }, 200);
    // "alpha needle omega": the colour lies over "needle" and nowhere else.
    const std::vector<int> marked = MarkedColumns(shown.hList, 0);
    ASSERT_FALSE(marked.empty()) << "the occurrence is not drawn in its colour";
    const int nFrom = TextWidth(shown.hList, L"alpha ", false);
    const int nWidth = TextWidth(shown.hList, L"needle", true);
    EXPECT_GE(marked.front(), nFrom);
    EXPECT_LE(marked.back(), nFrom + nWidth + 8);
    EXPECT_GT(marked.back() - marked.front(), nWidth / 2);
    // The line "needle" alone is marked from its start.
    const std::vector<int> whole = MarkedColumns(shown.hList, 1);
    ASSERT_FALSE(whole.empty());
    EXPECT_LT(whole.front(), nFrom);
}

TEST(FindResultsWindow, OpensBesideItsOwnerThenWhereItWasLastAndLaysOutWhenSized)
{
    RECT rcMoved;
    {
        Shown shown(ThreeOccurrences());
        RECT rc, rcOwner;
        GetWindowRect(shown.dlg.m_hWnd, &rc);
        GetWindowRect(shown.hOwner, &rcOwner);
        EXPECT_EQ(rc.left, rcOwner.right) << "beside its owner the first time";
        EXPECT_EQ(rc.top, rcOwner.top);

        SetWindowPos(shown.dlg.m_hWnd, nullptr, 100, 120, 700, 500, SWP_NOZORDER);
        GetWindowRect(shown.dlg.m_hWnd, &rcMoved);
        RECT rcClient, rcList;
        GetClientRect(shown.dlg.m_hWnd, &rcClient);
        GetWindowRect(shown.hList, &rcList);
        MapWindowPoints(nullptr, shown.dlg.m_hWnd, reinterpret_cast<POINT*>(&rcList), 2);
        EXPECT_EQ(rcClient.right - rcList.right, rcList.left) << "the list fills the width";
        EXPECT_EQ(rcClient.bottom - rcList.bottom, rcList.left) << "and the height";
    }
    Shown again(ThreeOccurrences(), false);
    RECT rc;
    GetWindowRect(again.dlg.m_hWnd, &rc);
    EXPECT_EQ(rc.left, rcMoved.left);
    EXPECT_EQ(rc.top, rcMoved.top);
    EXPECT_EQ(rc.right, rcMoved.right);
    EXPECT_EQ(rc.bottom, rcMoved.bottom);
}
}
