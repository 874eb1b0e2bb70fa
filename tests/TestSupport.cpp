/*
 * Gives the tests their shared tools: temporary folders and files, text conversion, file security,
 * Unix links under Wine, answers to modal dialogs, replaced imports and counts of process
 * resources. The dialog driver is the part with a flow of its own: a thread timer fires inside
 * whatever message loop is running, Poll finds the dialog in front, notes its texts and runs the
 * next queued action on it. An action that has to wait calls PumpUntil, which keeps messages and
 * that timer going, so dialogs opened meanwhile are answered by the actions that follow. The
 * driver must therefore live on the thread that shows the dialogs.
 */
#include "TestSupport.h"
#include "app/Settings.h"
#include <gtest/gtest.h>
#include <aclapi.h>
#include <psapi.h>
#include <sddl.h>
#include <atomic>
#include <cstring>
#include <cwchar>

CTempDir::CTempDir()
{
    // The counter tells folders of one process apart, the process id those of test programs
    // running side by side.
    static std::atomic<int> s_counter{0};
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    for (;;) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "%smq-%lu-%d-%lu", base, GetCurrentProcessId(), s_counter++, GetTickCount());
        // Creating the folder is also the test for a free name: CreateDirectoryA fails on an
        // existing one, and the next round tries a new counter value.
        if (CreateDirectoryA(name, nullptr)) {
            m_strPath = name;
            break;
        }
    }
}

CTempDir::~CTempDir()
{
    RemoveTree(m_strPath);
}

std::wstring CTempDir::operator/(const std::wstring& name) const
{
    return Widen(m_strPath) + L"\\" + name;
}

std::wstring Widen(const std::string& s)
{
    std::wstring w(s.size() + 1, L'\0');
    // The result is cut to the count the call returns. For an empty string the call fails with 0,
    // which gives the empty result wanted.
    w.resize(MultiByteToWideChar(CP_ACP, 0, s.c_str(), static_cast<int>(s.size()), &w[0], static_cast<int>(w.size())));
    return w;
}

std::string Narrow(const std::wstring& w)
{
    // A double-byte code page takes at most two bytes for one UTF-16 unit.
    std::string s(2 * w.size() + 1, '\0');
    s.resize(WideCharToMultiByte(CP_ACP, 0, w.c_str(), static_cast<int>(w.size()), &s[0], static_cast<int>(s.size()),
                                 nullptr, nullptr));
    return s;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    WriteBytes(Widen(path), bytes);
}

// An existing file is emptied first, and empty bytes leave an empty file. A failed ASSERT returns
// from this function alone; the calling test goes on.
void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot create " << Narrow(path);
    size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count, so the bytes go in pieces of at most 16 MiB: 40 MiB is
        // written as 16, 16 and 8.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 24)), n = 0;
        ASSERT_TRUE(WriteFile(h, bytes.data() + done, chunk, &n, nullptr)) << "cannot write " << Narrow(path);
        done += n;
    }
    CloseHandle(h);
}

std::string ReadBytes(const std::string& path)
{
    return ReadBytes(Widen(path));
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    // Sharing both reading and writing lets a test look at a file that another handle still has
    // open for writing.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // ADD_FAILURE and not ASSERT, which needs a function returning void. The empty string
        // returned here differs from an empty file's just by the recorded failure.
        ADD_FAILURE() << "cannot open " << Narrow(path);
        return bytes;
    }
    char buf[1 << 16];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n)
        bytes.append(buf, n);
    CloseHandle(h);
    return bytes;
}

std::string Utf8Text(const std::wstring& w)
{
    // WideCharToMultiByte treats a length of 0 as an error, so the empty string is answered here.
    if (w.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// Encodes the number as it stands, without refusing surrogates: 0xD800 gives ED A0 80. The ranges
// pick the shortest form: 0x65E7 takes three bytes, E6 97 A7, and 0x1F600 takes four, F0 9F 98 80.
std::string Utf8Of(unsigned cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string Repeat(const std::string& s, size_t n)
{
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        r += s;
    return r;
}

// True for a folder as well as for a file.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes one level, so the parent must exist. A folder that is already there is left as it is.
void MakeDir(const std::string& path)
{
    CreateDirectoryA(path.c_str(), nullptr);
}

// Names come without their path, folders included, in the order the file system gives them; a test
// that needs a fixed order sorts them. A folder that cannot be listed gives an empty list, like an
// empty one.
std::vector<std::string> ListDir(const std::string& path)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (strcmp(fd.cFileName, ".") && strcmp(fd.cFileName, ".."))
            names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

namespace {
// Wide, so that names the ANSI code page cannot spell go too.
void RemoveTreeW(const std::wstring& path)
{
    const DWORD attr = GetFileAttributesW(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES)
        return;
    // A read-only file would refuse to be deleted, so that attribute is cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attr & FILE_ATTRIBUTE_DIRECTORY));
    // A folder that is a reparse point, such as a junction, is not entered: the link itself is
    // removed below and what it leads to stays.
    if ((attr & FILE_ATTRIBUTE_DIRECTORY) && !(attr & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // The names are gathered and the search closed before anything is deleted, because an open
        // search handle would keep the folder from going away.
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L".."))
                    names.push_back(fd.cFileName);
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        for (const std::wstring& name : names)
            RemoveTreeW(path + L"\\" + name);
        RemoveDirectoryW(path.c_str());
    } else if (attr & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(path.c_str());
    } else {
        DeleteFileW(path.c_str());
    }
}
}

void RemoveTree(const std::string& path)
{
    RemoveTreeW(Widen(path));
}

// Gives owner and access list as SDDL text, so that two files can be compared as strings and a
// difference can be read in the failure message. Trouble shows as a phrase in brackets.
std::string SecurityOf(const std::string& path)
{
    PSECURITY_DESCRIPTOR pSd = nullptr;
    if (GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &pSd) != ERROR_SUCCESS)
        return "(cannot read)";
    LPSTR psz = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(pSd, SDDL_REVISION_1,
                                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &psz,
                                                         nullptr);
    std::string s = psz ? psz : "(cannot show)";
    LocalFree(psz);
    LocalFree(pSd);
    return s;
}

bool SetSecurity(const std::string& path, const char* pszSddl)
{
    PSECURITY_DESCRIPTOR pSd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(pszSddl, SDDL_REVISION_1, &pSd, nullptr))
        return false;
    // Just the access list is set; an owner named in the text has no effect. The PROTECTED flag
    // stops entries of the parent folder from being inherited into it.
    const BOOL bOk = SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, pSd);
    LocalFree(pSd);
    return bOk != FALSE;
}

FILETIME CreationOf(const std::string& path)
{
    // Zeroed, so a file that cannot be asked about gives a zero time.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftCreationTime;
}

std::string WindowText(HWND hWnd)
{
    if (!hWnd)
        return std::string();
    const int n = GetWindowTextLengthA(hWnd);
    std::string s(n + 1, '\0');
    GetWindowTextA(hWnd, &s[0], n + 1);
    // The length asked for beforehand may be larger than the text, notably with double-byte
    // characters, so the string is cut at its real end.
    s.resize(strlen(s.c_str()));
    return s;
}

std::wstring UnixPathOf(const std::wstring& dos)
{
    typedef char*(CDECL * WineGetUnixFileName)(LPCWSTR);
    // Wine's kernel32 exports this function and Windows' does not, so on Windows the result is
    // empty, which the callers take as "not under Wine".
    const auto pfn = reinterpret_cast<WineGetUnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char* u = pfn ? pfn(dos.c_str()) : nullptr;
    std::wstring w;
    if (u) {
        w.resize(strlen(u) + 1);
        // With -1 the count includes the closing zero, which is taken off again.
        w.resize(MultiByteToWideChar(CP_UTF8, 0, u, -1, &w[0], static_cast<int>(w.size())) - 1);
    }
    // The string was allocated by Wine on the process heap and is the caller's to free.
    HeapFree(GetProcessHeap(), 0, u);
    return w;
}

// True once the command has ended and done() holds; each of the two waits lasts about 15 seconds
// at most, 300 rounds of 50 ms. The command's own exit code is not looked at, so done() has to
// check its effect. The command stands inside double quotes and must quote its paths with single
// ones.
bool RunUnix(const std::wstring& command, const std::function<bool()>& done)
{
    static int s_nCount = 0;
    wchar_t szTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, szTemp);
    const std::wstring ended =
        szTemp + (L"mq-unix-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++s_nCount));
    const std::wstring unixEnded = UnixPathOf(ended);
    if (unixEnded.empty())
        return false;
    // The shell creates an empty marker file after the command. The semicolon makes it do so even
    // when the command fails, so a failure does not cost the whole wait.
    std::wstring cmd = L"Z:\\bin\\sh -c \"" + command + L"; : > '" + unixEnded + L"'\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // CreateProcessW may write into the command line, hence the writable buffer.
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    auto waitFor = [](const std::function<bool()>& what) {
        for (int i = 0; i < 300; ++i) {
            if (what())
                return true;
            Sleep(50);
        }
        // One more look after the last sleep.
        return what();
    };
    const bool bEnded = waitFor([&] { return GetFileAttributesW(ended.c_str()) != INVALID_FILE_ATTRIBUTES; });
    DeleteFileW(ended.c_str());
    return bEnded && waitFor(done);
}

bool MakeUnixLink(const std::string& target, const std::string& link)
{
    // Wine starts a Unix program given by its path on Z:.
    const std::wstring to = UnixPathOf(Widen(target)), at = UnixPathOf(Widen(link));
    if (to.empty() || at.empty())
        return false;
    // The link counts as made when its Windows path can be seen, not when ln has ended.
    return RunUnix(L"ln -s '" + to + L"' '" + at + L"'",
                   [&] { return GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

std::wstring WideWindowText(HWND hWnd)
{
    if (!hWnd)
        return std::wstring();
    const int n = GetWindowTextLengthW(hWnd);
    std::wstring s(n + 1, L'\0');
    s.resize(GetWindowTextW(hWnd, &s[0], n + 1));
    return s;
}

namespace {
// A dialog that has a modal one above it is disabled, so this test passes over the owner and
// leaves the one waiting for an answer.
bool IsLiveDialog(HWND h)
{
    char cls[32] = {};
    GetClassNameA(h, cls, sizeof cls);
    // The occurrence list stays up beside the main dialog and asks nothing: no dialog to answer.
    return strcmp(cls, "#32770") == 0 && IsWindowVisible(h) && IsWindowEnabled(h) && WideWindowText(h) != L"查找结果";
}

BOOL CALLBACK CollectDialog(HWND h, LPARAM lParam)
{
    // Windows come top first: the first live dialog is the one the user would be looking at.
    if (IsLiveDialog(h)) {
        *reinterpret_cast<HWND*>(lParam) = h;
        // FALSE ends the enumeration, so a window further down cannot replace the one found.
        return FALSE;
    }
    return TRUE;
}

// A timer callback without a window gets no pointer of its own, so it finds the driver here. There
// is room for one driver at a time.
CDialogDriver* g_pDriver = nullptr;
}

HWND FindActiveDialog()
{
    HWND hActive = GetActiveWindow();
    if (hActive && IsLiveDialog(hActive) && GetWindowThreadProcessId(hActive, nullptr) == GetCurrentThreadId())
        return hActive;
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

CDialogDriver::CDialogDriver()
{
    g_pDriver = this;
    // With no window given, the callback runs when a message loop of this thread dispatches
    // WM_TIMER, the system's own loop in a message box included. That is how a test blocked in a
    // modal dialog still gets it answered.
    m_timer = SetTimer(nullptr, 0, 15, OnTimer);
}

CDialogDriver::~CDialogDriver()
{
    KillTimer(nullptr, m_timer);
    g_pDriver = nullptr;
}

void CALLBACK CDialogDriver::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_pDriver)
        g_pDriver->Poll();
}

void CDialogDriver::Poll()
{
    HWND h = FindActiveDialog();
    // A held dialog is one whose action is still waiting in PumpUntil. When a question above it
    // closes, it is in front again and no longer the last answered, and without this check it
    // would use up the next action.
    if (!h || h == m_hHeld || (h == m_hLastAnswered && IsWindow(h)))
        return;
    // A dialog still on screen after its answer was sent must not get the next one.
    m_hLastAnswered = h;
    // The texts are copied now because the action may close the dialog. A control the dialog lacks
    // reads as empty.
    DialogSeen seen;
    seen.caption = WindowText(h);
    seen.file = WindowText(GetDlgItem(h, 1007));
    seen.findContext = WindowText(GetDlgItem(h, 1005));
    seen.replaceContext = WindowText(GetDlgItem(h, 1006));
    seen.text = WindowText(GetDlgItem(h, 0xFFFF));
    seen.wideFile = WideWindowText(GetDlgItem(h, 1007));
    seen.wideText = WideWindowText(GetDlgItem(h, 0xFFFF));
    seen.findContextWide = WideWindowText(GetDlgItem(h, 1005));
    seen.replaceContextWide = WideWindowText(GetDlgItem(h, 1006));
    m_seen.push_back(seen);
    // Cancelling the unexpected dialog lets its modal loop end, so the test fails with a message
    // and does not hang.
    if (m_next >= m_actions.size()) {
        ADD_FAILURE() << "a dialog \"" << seen.caption << "\" came up that the test did not expect";
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    // The index moves on before the call, because an action that pumps messages lets Poll run
    // again inside it, and the dialog found there must get the following action.
    Action action = m_actions[m_next++];
    action(h);
}

// Runs a message loop until done() holds, the time is up or the program is told to quit, and
// returns whether done() held. Meanwhile hHeld gets no further action.
bool CDialogDriver::PumpUntil(HWND hHeld, const std::function<bool()>& done, DWORD nTimeoutMs)
{
    CDialogDriver* pDriver = g_pDriver;
    // The earlier held window is put back at the end, so that waits can be nested.
    const HWND hWasHeld = pDriver ? pDriver->m_hHeld : nullptr;
    if (pDriver)
        pDriver->m_hHeld = hHeld;
    const DWORD dwStart = GetTickCount();
    bool bDone = false;
    bool bQuit = false;
    // done() is asked first, so a condition met just at the deadline still counts. The unsigned
    // difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    while (!(bDone = done()) && !bQuit && GetTickCount() - dwStart < nTimeoutMs) {
        // Wakes after 20 ms even without a message, since done() may depend on another thread that
        // sends none.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Posted again for the outer loop, which has to see the quit too.
                PostQuitMessage(static_cast<int>(msg.wParam));
                bQuit = true;
                break;
            }
            // Keys go through the dialog they are typed in, as its own modal loop would let them.
            HWND hRoot = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            char cls[32] = {};
            if (hRoot)
                GetClassNameA(hRoot, cls, sizeof cls);
            if (hRoot && strcmp(cls, "#32770") == 0 && IsDialogMessageA(hRoot, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (pDriver) {
        pDriver->m_hHeld = hWasHeld;
        // What was held is not a new dialog once the wait is over.
        if (hHeld)
            pDriver->m_hLastAnswered = hHeld;
    }
    return bDone;
}

CDialogDriver::Action CDialogDriver::Click(int nID)
{
    return [nID](HWND h) {
        HWND hButton = GetDlgItem(h, nID);
        if (!hButton) {
            ADD_FAILURE() << "no control " << nID << " in dialog \"" << WindowText(h) << "\"";
            PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        // Posted, so that the action returns before the button's handler runs. A handler that
        // opens a modal dialog would keep a sent click from returning.
        PostMessageA(hButton, BM_CLICK, 0, 0);
    };
}

CDialogDriver::Action CDialogDriver::Key(UINT vk)
{
    return [vk](HWND h) {
        HWND hFocus = GetFocus();
        // The key goes to the focused control if that belongs to this dialog, otherwise to the
        // dialog itself.
        if (!hFocus || (hFocus != h && !IsChild(h, hFocus)))
            hFocus = h;
        PostMessageA(hFocus, WM_KEYDOWN, vk, 1);
        // Repeat count 1 with the two top bits set, which mark the key as having been down and now
        // being released.
        PostMessageA(hFocus, WM_KEYUP, vk, 0xC0000001);
    };
}

CDialogDriver::Action CDialogDriver::CloseBox()
{
    return [](HWND h) { PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0); };
}

namespace {
void SetSlot(void** pSlot, void* pValue)
{
    DWORD dwOld = 0;
    // Import tables may lie in read-only pages, where a plain write would fault.
    VirtualProtect(pSlot, sizeof *pSlot, PAGE_READWRITE, &dwOld);
    *pSlot = pValue;
    // The call insists on a place for the previous protection, so dwOld is used again for it.
    VirtualProtect(pSlot, sizeof *pSlot, dwOld, &dwOld);
}
}

// Replaces the function in the import table of the program itself. Calls from other modules, or
// through an address got from GetProcAddress, still reach the real one.
CImportHook::CImportHook(const char* pszModule, const char* pszFunction, void* pReplacement)
{
    BYTE* pBase = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(pBase + dir.VirtualAddress);
    // The loop goes on after a match, as a module may have more than one descriptor. A zero Name
    // ends the table, and a zero address means there is none.
    for (; dir.VirtualAddress && pImport->Name; ++pImport) {
        if (lstrcmpiA(reinterpret_cast<const char*>(pBase + pImport->Name), pszModule) != 0)
            continue;
        // Two parallel tables: this one keeps the names, while the loader has filled the other
        // with addresses, so entry n of one belongs to entry n of the other.
        auto* pName = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->OriginalFirstThunk);
        auto* pAddress = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk);
        for (; pName->u1.AddressOfData; ++pName, ++pAddress) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal))
                continue;
            const auto* pByName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pBase + pName->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(pByName->Name), pszFunction) != 0)
                continue;
            void** pSlot = reinterpret_cast<void**>(&pAddress->u1.Function);
            // Read before the slot is overwritten. One value serves all slots, as they lead to the
            // same function.
            m_pReal = *pSlot;
            m_slots.push_back(pSlot);
            SetSlot(pSlot, pReplacement);
        }
    }
    // Without a slot the hook would do nothing and the test could pass for the wrong reason.
    if (m_slots.empty())
        ADD_FAILURE() << "this program imports no " << pszFunction << " from " << pszModule;
}

// Puts back what the constructor found. Two hooks on one function must therefore end in reverse
// order, or the later one puts the other's replacement back.
CImportHook::~CImportHook()
{
    for (void** pSlot : m_slots)
        SetSlot(pSlot, m_pReal);
}

SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    // This field is the memory committed by the process, not the part now in RAM; it is 0 if the
    // query fails.
    return pmc.PagefileUsage;
}

DWORD GdiObjectCount()
{
    if (const DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS))
        return n;
    // Wine answers 0 above. Its handle table is the one the process environment block names: entries
    // of 24 bytes, the type byte at offset 14 zero in a free one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#ifdef _WIN64
    const BYTE* pPeb = reinterpret_cast<const BYTE*>(__readgsqword(0x60));
    // The pointer to the table lies at a different offset in 64-bit and 32-bit processes.
    const size_t nTableAt = 0xF8;
#else
    const BYTE* pPeb = reinterpret_cast<const BYTE*>(__readfsdword(0x30));
    const size_t nTableAt = 0x94;
#endif
#pragma GCC diagnostic pop
    const BYTE* pTable = *reinterpret_cast<const BYTE* const*>(pPeb + nTableAt);
    MEMORY_BASIC_INFORMATION mbi = {};
    if (!pTable || !VirtualQuery(pTable, &mbi, sizeof mbi)) {
        ADD_FAILURE() << "no way to count this process's GDI objects";
        return 0;
    }
    // The table's length is taken from the memory region it lies in, from its start to the
    // region's end, so the walk stays inside that region. 65536 bytes give 2730 entries, the
    // remainder dropped.
    const size_t nEntries = (static_cast<const BYTE*>(mbi.BaseAddress) + mbi.RegionSize - pTable) / 24;
    DWORD n = 0;
    for (size_t i = 0; i < nEntries; ++i)
        n += pTable[i * 24 + 14] != 0;
    return n;
}

namespace {
// Notes the ids of the visible buttons in the order the windows are enumerated, and whether an
// icon is shown. The static's type is a number in the low style bits, not a flag, so it is masked
// and compared whole; the control counts just when it really holds an icon.
BOOL CALLBACK CollectLook(HWND h, LPARAM lParam)
{
    auto* pLook = reinterpret_cast<MessageBoxLook*>(lParam);
    char cls[32] = {};
    GetClassNameA(h, cls, sizeof cls);
    if (!IsWindowVisible(h))
        return TRUE;
    if (lstrcmpiA(cls, "Button") == 0)
        pLook->buttons.push_back(GetDlgCtrlID(h));
    else if (lstrcmpiA(cls, "Static") == 0 && (GetWindowLongA(h, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
             SendMessageA(h, STM_GETICON, 0, 0))
        pLook->bIcon = true;
    return TRUE;
}
}

MessageBoxLook LookOf(HWND hMessageBox)
{
    MessageBoxLook look;
    EnumChildWindows(hMessageBox, CollectLook, reinterpret_cast<LPARAM>(&look));
    return look;
}

// Options not named here keep the defaults of the type.
CPatternMatcher::Options MatchOptions(bool bMatchCase, bool bWholeWord, bool bRegex)
{
    CPatternMatcher::Options o;
    o.bMatchCase = bMatchCase;
    o.bWholeWord = bWholeWord;
    o.bRegex = bRegex;
    return o;
}

// The files are numbered from 0, all with the same bytes, and the paths come back in that order.
std::vector<std::string> MakeFiles(const CTempDir& dir, int nFiles, const std::string& bytes)
{
    std::vector<std::string> paths;
    for (int i = 0; i < nFiles; ++i) {
        paths.push_back(dir / ("文件" + std::to_string(i) + ".txt"));
        WriteBytes(paths.back(), bytes);
    }
    return paths;
}

void ForgetSettings()
{
    // Removes the key with everything below it, for the current user. The result is ignored, since
    // a key that does not exist already gives the state wanted.
    RegDeleteTreeW(HKEY_CURRENT_USER, CSettings::KEY);
}
