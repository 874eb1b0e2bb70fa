/*
 * Runs the program as a process of its own and works its windows from outside. The constructor
 * starts it and can wait for its main dialog, whose handle the other methods then use to read the
 * list, to tell other dialogs from it and to close it. Windows are found by going through the
 * top-level windows of that process. The destructor ends a program still running and releases its
 * handles.
 */
#include "ProgramProcess.h"
#include "TestSupport.h"
#include "res/resource.h"
#include <commctrl.h>
#include <cstring>

namespace {
std::string ModuleDir()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\'));
}

struct FindWindowOf {
    DWORD dwProcessId;
    int nID;       // 0: the main dialog, by its caption and its list
    HWND hExcept;  // the main dialog, when another is looked for
    // Filled in by the search; stays null when no window fits.
    HWND hWnd;
};

BOOL CALLBACK FindWindowOfProc(HWND h, LPARAM lParam)
{
    auto* pFind = reinterpret_cast<FindWindowOf*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(h, &dwPid);
    char cls[16] = {};
    GetClassNameA(h, cls, sizeof cls);
    // #32770 is the class Windows gives to dialogs. Returning TRUE goes on to the next window,
    // FALSE ends the enumeration.
    if (dwPid != pFind->dwProcessId || !IsWindowVisible(h) || strcmp(cls, "#32770") != 0)
        return TRUE;
    const bool bFound = pFind->nID ? h != pFind->hExcept && GetDlgItem(h, pFind->nID) != nullptr
                                   : WindowText(h) == "Marrowquill" && GetDlgItem(h, IDC_JOBLIST) != nullptr;
    if (!bFound)
        return TRUE;
    pFind->hWnd = h;
    return FALSE;
}

HWND WindowOf(DWORD dwProcessId, int nID, HWND hExcept = nullptr)
{
    FindWindowOf find = {dwProcessId, nID, hExcept, nullptr};
    EnumWindows(FindWindowOfProc, reinterpret_cast<LPARAM>(&find));
    return find.hWnd;
}
}

std::wstring CProgramProcess::ProgramFile()
{
    const std::wstring exe = Widen(ModuleDir() + "\\..\\Marrowquill.exe");
    wchar_t full[MAX_PATH * 4] = {};
    return GetFullPathNameW(exe.c_str(), MAX_PATH * 4, full, nullptr) ? std::wstring(full) : exe;
}

CProgramProcess::CProgramProcess(const std::wstring& args, const std::string& folder, Wait wait)
{
    const std::wstring exe = ProgramFile();
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, Widen(folder).c_str(), &si, &m_pi))
        return;
    // 1200 turns of 50 ms make about a minute. The wait on the process is also the pause between
    // looks, and stops early if the program ends.
    for (int i = 0; i < 1200 && !m_hWnd && wait == FOR_WINDOW; ++i) {
        if (WaitForSingleObject(m_pi.hProcess, 50) == WAIT_OBJECT_0)
            break;
        m_hWnd = WindowOf(m_pi.dwProcessId, 0);
    }
}

CProgramProcess::~CProgramProcess()
{
    if (!m_pi.hProcess)
        return;
    if (!m_bEnded) {
        if (m_hWnd)
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        // Without a window nothing asks the program to close; it still gets a minute to end by
        // itself before it is killed.
        if (WaitForSingleObject(m_pi.hProcess, 60000) != WAIT_OBJECT_0)
            TerminateProcess(m_pi.hProcess, 1);
    }
    CloseHandle(m_pi.hThread);
    CloseHandle(m_pi.hProcess);
}

HWND CProgramProcess::LookForWindow()
{
    if (m_pi.hProcess)
        m_hWnd = WindowOf(m_pi.dwProcessId, 0);
    return m_hWnd;
}

bool CProgramProcess::WaitForEnd(DWORD nMs) const
{
    return m_pi.hProcess && WaitForSingleObject(m_pi.hProcess, nMs) == WAIT_OBJECT_0;
}

DWORD CProgramProcess::ExitCode() const
{
    // Also the answer when no process was started.
    DWORD dwCode = STILL_ACTIVE;
    if (m_pi.hProcess)
        GetExitCodeProcess(m_pi.hProcess, &dwCode);
    return dwCode;
}

std::vector<std::vector<std::wstring>> CProgramProcess::Rows() const
{
    std::vector<std::vector<std::wstring>> rows;
    HWND hList = GetDlgItem(m_hWnd, IDC_JOBLIST);
    const int nCount = static_cast<int>(SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
    const SIZE_T cchText = 1024;
    // The list writes the text through a pointer that Windows does not translate between
    // processes, so item and text must lie in the program's memory. Both sides need the same
    // LVITEMW layout, hence the same bitness.
    BYTE* pRemote = static_cast<BYTE*>(
        VirtualAllocEx(m_pi.hProcess, nullptr, sizeof(LVITEMW) + cchText * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
    if (!pRemote)
        return rows;
    for (int i = 0; i < nCount; ++i) {
        std::vector<std::wstring> row;
        for (int nSub = 0; nSub < 5; ++nSub) {
            LVITEMW item = {};
            item.iSubItem = nSub;
            item.pszText = reinterpret_cast<LPWSTR>(pRemote + sizeof(LVITEMW));
            item.cchTextMax = static_cast<int>(cchText);
            WriteProcessMemory(m_pi.hProcess, pRemote, &item, sizeof item, nullptr);
            SendMessageW(hList, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(pRemote));
            std::vector<wchar_t> text(cchText, 0);
            // One character less than the buffer, so the last zero always ends the string.
            ReadProcessMemory(m_pi.hProcess, pRemote + sizeof(LVITEMW), text.data(), (cchText - 1) * sizeof(wchar_t),
                              nullptr);
            row.emplace_back(text.data());
        }
        rows.push_back(row);
    }
    VirtualFreeEx(m_pi.hProcess, pRemote, 0, MEM_RELEASE);
    return rows;
}

HWND CProgramProcess::DialogWith(int nID) const
{
    // The main dialog is left out, even if it has a control with this ID.
    return m_pi.hProcess ? WindowOf(m_pi.dwProcessId, nID, m_hWnd) : nullptr;
}

bool CProgramProcess::End()
{
    if (!m_pi.hProcess || m_bEnded)
        return m_bEnded;
    TerminateProcess(m_pi.hProcess, 1);
    // TerminateProcess returns before the process is gone, hence the wait.
    m_bEnded = WaitForSingleObject(m_pi.hProcess, 60000) == WAIT_OBJECT_0;
    return m_bEnded;
}
