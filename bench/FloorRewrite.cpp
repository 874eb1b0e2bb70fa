#include "FloorRewrite.h"
#include "BenchSupport.h"
#include "FileSwap.h"
#include "StringW.h"
#include <cstdio>
#include <cstring>
#include <new>

namespace {
// The engine's read buffer holds this many read windows.
const size_t BUFFER_WINDOWS = 8;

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

    // One buffer as large as the engine's read buffer, or the file, kept for the whole file: windows are
    // read into it and blocks written straight out of it, what is left of a window moved to its front when
    // the next one would not fit.
    size_t nBuffer = BUFFER_WINDOWS * nReadSize;
    if (nBuffer < nBlock + nReadSize)
        nBuffer = nBlock + nReadSize;
    if (nBuffer > n + 1)
        nBuffer = n + 1;
    char* p = bOk ? new (std::nothrow) char[nBuffer] : nullptr;
    bOk = p != nullptr;
    size_t nHead = 0, nTail = 0;
    auto WriteOut = [&](size_t nPart) {
        DWORD nWritten = 0;
        bOk = WriteFile(out, p + nHead, static_cast<DWORD>(nPart), &nWritten, nullptr) && nWritten == nPart;
        nHead += nPart;
        timer.Lap(FLOOR_STEP_WRITE);
    };
    for (size_t nDone = 0; bOk && nDone < n;) {
        const size_t nPart = n - nDone < nReadSize ? n - nDone : nReadSize;
        if (nTail + nPart > nBuffer) {
            memmove(p, p + nHead, nTail - nHead);
            nTail -= nHead;
            nHead = 0;
        }
        DWORD nRead = 0;
        bOk = ReadFile(old, p + nTail, static_cast<DWORD>(nPart), &nRead, nullptr) && nRead == nPart;
        nTail += nPart;
        nDone += nPart;
        timer.Lap(FLOOR_STEP_READ);
        while (bOk && nTail - nHead >= nBlock)
            WriteOut(nBlock);
    }
    if (bOk && nTail > nHead)
        WriteOut(nTail - nHead);
    delete[] p;
    // The swap by name needs both files closed; the one through the handles reads from the old one until
    // the swap.
    if (bByName) {
        old.Close();
        out.Abort();
    }
    timer.Lap(FLOOR_STEP_CLOSE);
    // The engine's swap, which keeps what the old file was.
    if (bByName) {
        bOk = bOk && CFileSwap::ByName(strTemp, lpszPath) == CFileSwap::Result::SWAPPED;
    } else if (bOk) {
        CFileSwap::TakeOn(out, old, status);
        old.Abort();
        bOk = CFileSwap::Into(out, lpszPath) == CFileSwap::Result::SWAPPED;
    }
    timer.Lap(FLOOR_STEP_SWAP);
    if (!bOk) {
        out.Abort();
        DeleteFileW(strTemp);
    }
    return bOk;
}
