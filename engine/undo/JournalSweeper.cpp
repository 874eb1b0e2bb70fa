#include "engine/undo/JournalSweeper.h"
#include <cstring>
#include <vector>

namespace {
// The end of a discarded run's folder name: no run's own name ends so.
const WCHAR DISCARDED[] = L".old";

// The entries of a folder, its sub-folders apart.
void ListFolder(const CStringW& strFolder, std::vector<CStringW>& files, std::vector<CStringW>& folders)
{
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(strFolder + L"\\*", &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(data.cFileName);
        else if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
            folders.push_back(data.cFileName);
    } while (FindNextFileW(hFind, &data));
    FindClose(hFind);
}

// Removes a folder's tree, calling beforeEach before each file and folder goes.
template <class F>
void RemoveTreeWith(const CStringW& strFolder, F beforeEach)
{
    std::vector<CStringW> files, folders;
    ListFolder(strFolder, files, folders);
    for (const CStringW& strName : files) {
        beforeEach();
        DeleteFileW(strFolder + L"\\" + strName);
    }
    for (const CStringW& strName : folders)
        RemoveTreeWith(strFolder + L"\\" + strName, beforeEach);
    beforeEach();
    RemoveDirectoryW(strFolder);
}
}

CJournalSweeper::CJournalSweeper(const CStringW& strFolder)
    : m_strFolder(strFolder), m_hGo(CreateEventA(nullptr, TRUE, TRUE, nullptr))
{
    InitializeCriticalSection(&m_lock);
}

CJournalSweeper::~CJournalSweeper()
{
    if (m_hThread) {
        InterlockedExchange(&m_nHeld, 0);
        SetEvent(m_hGo);
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    if (m_hGo)
        CloseHandle(m_hGo);
    DeleteCriticalSection(&m_lock);
}

bool CJournalSweeper::IsDiscarded(LPCWSTR lpszName)
{
    const size_t n = wcslen(lpszName), nEnd = wcslen(DISCARDED);
    return n > nEnd && wcscmp(lpszName + n - nEnd, DISCARDED) == 0;
}

bool CJournalSweeper::Discard(const CStringW& strRun, LPCWSTR lpszRecordFile)
{
    if (IsDiscarded(strRun))
        return true;
    if (!DeleteFileW(strRun + L"\\" + lpszRecordFile) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    // A folder that keeps its name has no record file and is never read back; the next discard tries again.
    MoveFileW(strRun, strRun + DISCARDED);
    return true;
}

void CJournalSweeper::RemoveTree(const CStringW& strFolder)
{
    RemoveTreeWith(strFolder, [] {});
}

void CJournalSweeper::Pause()
{
    InterlockedExchange(&m_nHeld, 1);
}

void CJournalSweeper::Resume(const CStringW& strToFlush)
{
    InterlockedExchange(&m_nHeld, 0);
    if (m_hGo)
        SetEvent(m_hGo);
    if (m_strFolder.IsEmpty())
        return;
    EnterCriticalSection(&m_lock);
    if (!strToFlush.IsEmpty()) {
        m_strToFlush = strToFlush;
        InterlockedExchange(&m_nToFlush, 1);
    }
    ++m_nAsked;
    if (!m_bSweeping) {
        if (m_hThread)
            CloseHandle(m_hThread);
        // Below the window's and the run's priority: it does what nobody waits for.
        m_hThread = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, nullptr);
        if (m_hThread) {
            m_bSweeping = true;
            SetThreadPriority(m_hThread, THREAD_PRIORITY_LOWEST);
            ResumeThread(m_hThread);
        }
    }
    LeaveCriticalSection(&m_lock);
}

DWORD WINAPI CJournalSweeper::ThreadProc(LPVOID pParam)
{
    static_cast<CJournalSweeper*>(pParam)->Sweep();
    return 0;
}

void CJournalSweeper::Sweep()
{
    for (;;) {
        EnterCriticalSection(&m_lock);
        const LONG nAsked = m_nAsked;
        LeaveCriticalSection(&m_lock);
        Flush();
        std::vector<CStringW> files, folders;
        ListFolder(m_strFolder, files, folders);
        for (const CStringW& strName : folders)
            if (IsDiscarded(strName))
                RemoveTreeWith(m_strFolder + L"\\" + strName, [this] { Flush(); WaitWhileHeld(); });
        EnterCriticalSection(&m_lock);
        if (nAsked == m_nAsked) {
            m_bSweeping = false;
            LeaveCriticalSection(&m_lock);
            return;
        }
        LeaveCriticalSection(&m_lock);
    }
}

void CJournalSweeper::Flush()
{
    if (!m_nToFlush)
        return;
    EnterCriticalSection(&m_lock);
    const CStringW strPath = m_strToFlush;
    InterlockedExchange(&m_nToFlush, 0);
    LeaveCriticalSection(&m_lock);
    // Any handle's flush sends the file's data to the disk, whoever wrote it.
    HANDLE h = CreateFileW(strPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(h);
        CloseHandle(h);
    }
}

void CJournalSweeper::WaitWhileHeld()
{
    // A flag per file: waiting on the event would be one more call to the system, and under Wine to its server.
    while (m_nHeld) {
        ResetEvent(m_hGo);
        if (m_nHeld)
            WaitForSingleObject(m_hGo, INFINITE);
    }
}
