// ScreenHelper: drives a running Marrowquill from another process for scripts/screenshots, through
// window messages that cross process boundaries (posted input, WM_SETTEXT, counts and handles only).
// One command per run; each waits for what it needs to be on screen, and prints what it was asked.
//   main-rect | menu-rect | dialog-rect CAPTION    -> "x y width height" of that window
//   list-point ROW                                 -> a screen point on row ROW (-1: below the rows)
//   keys KEY...                                    keys into the open menu (down, up, return, escape)
//   set ID TEXT                                    the main dialog's box ID gets TEXT
//   open-file PATH                                 the file-open dialog takes PATH and is confirmed
//   rows N                                         waits until the job list has N rows
//   click CAPTION ID                               presses button ID of the dialog CAPTION
//   gone CAPTION                                   waits until no dialog CAPTION is on screen
//   about | execute | close                        the system menu's about entry, the button, Esc
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {
const int IDC_EXECUTE = 1003;
const int IDC_JOBLIST = 1008;
const int FILE_NAME_BOX = 1148;
const UINT IDM_ABOUTBOX = 16;

struct Search {
    const wchar_t* cls;
    const wchar_t* caption;  // null: any
    HWND found;
};

BOOL CALLBACK Collect(HWND h, LPARAM lParam)
{
    auto* s = reinterpret_cast<Search*>(lParam);
    wchar_t cls[64] = {}, text[256] = {};
    GetClassNameW(h, cls, 64);
    GetWindowTextW(h, text, 256);
    if (IsWindowVisible(h) && wcscmp(cls, s->cls) == 0 && (!s->caption || wcscmp(text, s->caption) == 0)) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND Find(const wchar_t* cls, const wchar_t* caption)
{
    Search s = {cls, caption, nullptr};
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// A program that has only just started, or a dialog that is being built, needs a moment.
HWND WaitFor(const wchar_t* cls, const wchar_t* caption)
{
    for (int i = 0; i < 600; ++i) {
        if (HWND h = Find(cls, caption))
            return h;
        Sleep(100);
    }
    fwprintf(stderr, L"ScreenHelper: no window %ls \"%ls\" came up\n", cls, caption ? caption : L"");
    ExitProcess(1);
}

HWND Main()
{
    return WaitFor(L"#32770", L"Marrowquill");
}

void PrintRect(HWND h)
{
    RECT rc;
    GetWindowRect(h, &rc);
    printf("%ld %ld %ld %ld\n", rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

UINT KeyCode(const wchar_t* name)
{
    if (!wcscmp(name, L"down"))
        return VK_DOWN;
    if (!wcscmp(name, L"up"))
        return VK_UP;
    if (!wcscmp(name, L"return"))
        return VK_RETURN;
    if (!wcscmp(name, L"escape"))
        return VK_ESCAPE;
    fwprintf(stderr, L"ScreenHelper: unknown key %ls\n", name);
    ExitProcess(2);
}

HWND FindFileNameBox(HWND hDialog)
{
    // An edit inside a combo box inside an extended combo box, all with the same id.
    HWND hBox = GetDlgItem(hDialog, FILE_NAME_BOX);
    for (HWND hInner; hBox && (hInner = GetDlgItem(hBox, FILE_NAME_BOX)) != nullptr;)
        hBox = hInner;
    return hBox;
}

struct FileDialogSearch {
    HWND found;
};

BOOL CALLBACK CollectFileDialog(HWND h, LPARAM lParam)
{
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    if (IsWindowVisible(h) && wcscmp(cls, L"#32770") == 0 && GetDlgItem(h, FILE_NAME_BOX)) {
        reinterpret_cast<FileDialogSearch*>(lParam)->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForFileDialog()
{
    for (int i = 0; i < 600; ++i) {
        FileDialogSearch s = {nullptr};
        EnumWindows(CollectFileDialog, reinterpret_cast<LPARAM>(&s));
        if (s.found)
            return s.found;
        Sleep(100);
    }
    fwprintf(stderr, L"ScreenHelper: no file-open dialog came up\n");
    ExitProcess(1);
}

int Usage()
{
    fwprintf(stderr, L"ScreenHelper: unknown command; see the head of ScreenHelper.cpp\n");
    return 2;
}
}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 2)
        return Usage();
    const std::wstring cmd = argv[1];

    if (cmd == L"main-rect") {
        PrintRect(Main());
    } else if (cmd == L"menu-rect") {
        PrintRect(WaitFor(L"#32768", nullptr));
    } else if (cmd == L"dialog-rect" && argc == 3) {
        PrintRect(WaitFor(L"#32770", argv[2]));
    } else if (cmd == L"list-point" && argc == 3) {
        HWND hList = GetDlgItem(Main(), IDC_JOBLIST);
        RECT rcClient, rcHeader = {};
        GetClientRect(hList, &rcClient);
        HWND hHeader = reinterpret_cast<HWND>(SendMessageW(hList, LVM_GETHEADER, 0, 0));
        GetWindowRect(hHeader, &rcHeader);
        const int nRow = _wtoi(argv[2]);
        POINT pt = {150, rcClient.bottom - 12};
        if (nRow >= 0) {
            // Rows have one height; the rows a page holds tell it without reading the other process.
            const int cyHeader = rcHeader.bottom - rcHeader.top;
            const int nPerPage = static_cast<int>(SendMessageW(hList, LVM_GETCOUNTPERPAGE, 0, 0));
            const int cyRow = nPerPage > 0 ? (rcClient.bottom - cyHeader) / nPerPage : 16;
            pt.y = cyHeader + nRow * cyRow + cyRow / 2;
        }
        ClientToScreen(hList, &pt);
        printf("%ld %ld\n", pt.x, pt.y);
    } else if (cmd == L"keys" && argc >= 3) {
        HWND hMain = Main();
        WaitFor(L"#32768", nullptr);
        // The menu's loop reads the keys from its thread's queue, whichever of its windows they are for.
        for (int i = 2; i < argc; ++i) {
            const UINT vk = KeyCode(argv[i]);
            const LPARAM lScan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
            PostMessageW(hMain, WM_KEYDOWN, vk, lScan | 1);
            PostMessageW(hMain, WM_KEYUP, vk, lScan | 0xC0000001);
            Sleep(150);
        }
    } else if (cmd == L"set" && argc == 4) {
        SendMessageW(GetDlgItem(Main(), _wtoi(argv[2])), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
    } else if (cmd == L"open-file" && argc == 3) {
        HWND hDialog = WaitForFileDialog();
        Sleep(300);
        HWND hBox = FindFileNameBox(hDialog);
        SendMessageW(hBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
        PostMessageW(GetDlgItem(hDialog, IDOK), BM_CLICK, 0, 0);
        for (int i = 0; i < 600 && IsWindow(hDialog); ++i)
            Sleep(100);
    } else if (cmd == L"rows" && argc == 3) {
        HWND hList = GetDlgItem(Main(), IDC_JOBLIST);
        const int n = _wtoi(argv[2]);
        for (int i = 0; i < 600 && SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0) != n; ++i)
            Sleep(100);
        if (SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0) != n) {
            fwprintf(stderr, L"ScreenHelper: the job list did not reach %d rows\n", n);
            return 1;
        }
    } else if (cmd == L"click" && argc == 4) {
        HWND hDialog = WaitFor(L"#32770", argv[2]);
        PostMessageW(GetDlgItem(hDialog, _wtoi(argv[3])), BM_CLICK, 0, 0);
    } else if (cmd == L"gone" && argc == 3) {
        for (int i = 0; i < 600 && Find(L"#32770", argv[2]); ++i)
            Sleep(100);
    } else if (cmd == L"about") {
        PostMessageW(Main(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    } else if (cmd == L"execute") {
        PostMessageW(GetDlgItem(Main(), IDC_EXECUTE), BM_CLICK, 0, 0);
    } else if (cmd == L"close") {
        PostMessageW(Main(), WM_COMMAND, IDCANCEL, 0);
    } else {
        return Usage();
    }
    fflush(stdout);
    LocalFree(argv);
    return 0;
}
