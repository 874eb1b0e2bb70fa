#include "FloorRewrite.h"
#include "BenchSupport.h"
#include "FileSwap.h"
#include "StringW.h"
#include <cstdio>
#include <cstring>
#include <new>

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

bool FloorRewrite(LPCWSTR lpszPath, size_t nReadSize, size_t nBlock, double* pStepMs, bool bByName)
{
    StepTimer timer{pStepMs};
    CFile old;
    if (!old.Open(lpszPath, CFile::modeReadWrite))
        return false;
    // What the file is, for the new file to take on: its attributes and creation time.
    FILE_BASIC_INFO basic;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(old, &size) || !GetFileInformationByHandleEx(old, FileBasicInfo, &basic, sizeof basic))
        return false;
    CFile::Status status;
    status.dwAttributes = basic.FileAttributes;
    status.ftCreation.dwLowDateTime = basic.CreationTime.LowPart;
    status.ftCreation.dwHighDateTime = static_cast<DWORD>(basic.CreationTime.HighPart);
    const size_t n = static_cast<size_t>(size.QuadPart);
    timer.Lap(FLOOR_STEP_OPEN);
    char* p = new (std::nothrow) char[n + 1];
    bool bRead = p != nullptr;
    for (size_t nDone = 0; bRead && nDone < n;) {
        const DWORD nPart = static_cast<DWORD>(n - nDone < nReadSize ? n - nDone : nReadSize);
        DWORD nRead = 0;
        bRead = ReadFile(old, p + nDone, nPart, &nRead, nullptr) && nRead == nPart;
        nDone += nPart;
    }
    // The swap by name needs the file closed; the one through the handles reads from it until the swap.
    if (bByName)
        old.Close();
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
    CFile out;
    bool bOk = out.Open(strTemp, CFile::modeCreateNew | CFile::modeWrite | (bByName ? 0u : static_cast<UINT>(CFile::modeSwapIn))) != FALSE;
    timer.Lap(FLOOR_STEP_CREATE);
    for (size_t nDone = 0; bOk && nDone < n;) {
        const DWORD nPart = static_cast<DWORD>(n - nDone < nBlock ? n - nDone : nBlock);
        DWORD nWritten = 0;
        bOk = WriteFile(out, p + nDone, nPart, &nWritten, nullptr) && nWritten == nPart;
        nDone += nPart;
    }
    timer.Lap(FLOOR_STEP_WRITE);
    delete[] p;
    if (bByName)
        out.Abort();
    timer.Lap(FLOOR_STEP_CLOSE);
    // The engine's swap, which keeps what the old file was.
    if (bByName) {
        bOk = bOk && CFileSwap::ByName(strTemp, lpszPath);
    } else if (bOk) {
        CFileSwap::TakeOn(out, old, status);
        old.Abort();
        bOk = CFileSwap::Into(out, lpszPath) != FALSE;
    }
    timer.Lap(FLOOR_STEP_SWAP);
    if (!bOk) {
        out.Abort();
        DeleteFileW(strTemp);
    }
    return bOk;
}
