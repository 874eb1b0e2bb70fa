#include "FloorRewrite.h"
#include "BenchSupport.h"
#include "File.h"
#include "StringW.h"
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {
// Adds the time since the last lap to one step.
struct StepTimer {
    double* pStepMs;
    double t = NowMs();
    void Lap(int nStep)
    {
        const double now = NowMs();
        if (pStepMs)
            pStepMs[nStep] += now - t;
        t = now;
    }
};
}

const char* const FLOOR_STEP_NAMES[FLOOR_STEP_COUNT] = {"open", "read", "create", "write", "close", "swap"};

// The new file, still open, renamed onto the old one through its own handle: no second lookup by path.
bool RenameByHandle(HANDLE h, LPCWSTR lpszTarget)
{
    wchar_t szFull[MAX_PATH * 2];
    const DWORD nFull = GetFullPathNameW(lpszTarget, MAX_PATH * 2, szFull, nullptr);
    if (nFull == 0 || nFull >= MAX_PATH * 2)
        return false;
    // The name goes to the system as it is: in its own form, rooted at \??\.
    const std::wstring strName = std::wstring(L"\\??\\") + szFull;
    std::vector<char> info(sizeof(FILE_RENAME_INFO) + strName.size() * sizeof(wchar_t));
    FILE_RENAME_INFO* pInfo = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
    pInfo->ReplaceIfExists = TRUE;
    pInfo->RootDirectory = nullptr;
    pInfo->FileNameLength = static_cast<DWORD>(strName.size() * sizeof(wchar_t));
    memcpy(pInfo->FileName, strName.c_str(), pInfo->FileNameLength);
    return SetFileInformationByHandle(h, FileRenameInfo, pInfo, static_cast<DWORD>(info.size())) != FALSE;
}

bool FloorRewrite(LPCWSTR lpszPath, size_t nReadSize, size_t nBlock, double* pStepMs, bool bHandleSwap)
{
    StepTimer timer{pStepMs};
    HANDLE h = CreateFileW(lpszPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        return false;
    }
    const size_t n = static_cast<size_t>(size.QuadPart);
    timer.Lap(FLOOR_STEP_OPEN);
    char* p = new (std::nothrow) char[n + 1];
    bool bRead = p != nullptr;
    for (size_t nDone = 0; bRead && nDone < n;) {
        const DWORD nPart = static_cast<DWORD>(n - nDone < nReadSize ? n - nDone : nReadSize);
        DWORD nRead = 0;
        bRead = ReadFile(h, p + nDone, nPart, &nRead, nullptr) && nRead == nPart;
        nDone += nPart;
    }
    CloseHandle(h);
    timer.Lap(FLOOR_STEP_READ);
    if (!bRead) {
        delete[] p;
        return false;
    }

    static LONG s_nSerial = 0;
    CStringW strTemp(lpszPath);
    const int nSlash = strTemp.ReverseFind(L'\\');
    char szName[40];
    snprintf(szName, sizeof szName, "~fl%lx_%lx.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<unsigned long>(InterlockedIncrement(&s_nSerial)));
    strTemp = strTemp.Left(nSlash + 1) + CStringW(szName);
    h = CreateFileW(strTemp, GENERIC_WRITE | (bHandleSwap ? DELETE : 0), 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    bool bOk = h != INVALID_HANDLE_VALUE;
    timer.Lap(FLOOR_STEP_CREATE);
    for (size_t nDone = 0; bOk && nDone < n;) {
        const DWORD nPart = static_cast<DWORD>(n - nDone < nBlock ? n - nDone : nBlock);
        DWORD nWritten = 0;
        bOk = WriteFile(h, p + nDone, nPart, &nWritten, nullptr) && nWritten == nPart;
        nDone += nPart;
    }
    timer.Lap(FLOOR_STEP_WRITE);
    if (bHandleSwap && bOk) {
        delete[] p;
        timer.Lap(FLOOR_STEP_CLOSE);
        bOk = RenameByHandle(h, lpszPath);
        CloseHandle(h);
        timer.Lap(FLOOR_STEP_SWAP);
        if (!bOk)
            DeleteFileW(strTemp);
        return bOk;
    }
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    delete[] p;
    timer.Lap(FLOOR_STEP_CLOSE);
    // The engine's swap, which keeps what the old file was.
    bOk = bOk && CFile::ReplaceFile(strTemp, lpszPath);
    timer.Lap(FLOOR_STEP_SWAP);
    if (!bOk)
        DeleteFileW(strTemp);
    return bOk;
}
