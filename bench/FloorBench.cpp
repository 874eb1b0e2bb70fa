// The floor: what any Win32 program pays under Wine to rewrite the same files the way the engine does,
// over every file below a folder found with the program's own folder walk (see FloorRewrite.h).
#include "collect/FileUtil.h"
#include "engine/ReplaceEngine.h"
#include "BenchSupport.h"
#include "FloorRewrite.h"
#include <cstdio>
#include <cstdlib>

namespace {
// Where the time goes, step by step: what Wine charges for each call.
<<<<<<< HEAD
double g_step[FLOOR_STEP_COUNT];
=======
enum { STEP_OPEN, STEP_READ, STEP_CREATE, STEP_WRITE, STEP_CLOSE, STEP_SWAP, STEP_COUNT };
const char* const STEP_NAMES[STEP_COUNT] = {"open", "read", "create", "write", "close", "swap"};
double g_step[STEP_COUNT];

struct StepTimer {
    double t = NowMs();
    void Lap(int nStep)
    {
        const double now = NowMs();
        g_step[nStep] += now - t;
        t = now;
    }
};

bool Rewrite(LPCWSTR lpszPath, size_t nReadSize, size_t nBlock)
{
    StepTimer timer;
    HANDLE h = CreateFileW(lpszPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        return false;
    }
    const size_t n = static_cast<size_t>(size.QuadPart);
    timer.Lap(STEP_OPEN);
    char* p = new (std::nothrow) char[n + 1];
    bool bRead = p != nullptr;
    for (size_t nDone = 0; bRead && nDone < n;) {
        const DWORD nPart = static_cast<DWORD>(n - nDone < nReadSize ? n - nDone : nReadSize);
        DWORD nRead = 0;
        bRead = ReadFile(h, p + nDone, nPart, &nRead, nullptr) && nRead == nPart;
        nDone += nPart;
    }
    CloseHandle(h);
    timer.Lap(STEP_READ);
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
    h = CreateFileW(strTemp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool bOk = h != INVALID_HANDLE_VALUE;
    timer.Lap(STEP_CREATE);
    for (size_t nDone = 0; bOk && nDone < n;) {
        const DWORD nPart = static_cast<DWORD>(n - nDone < nBlock ? n - nDone : nBlock);
        DWORD nWritten = 0;
        bOk = WriteFile(h, p + nDone, nPart, &nWritten, nullptr) && nWritten == nPart;
        nDone += nPart;
    }
    timer.Lap(STEP_WRITE);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    delete[] p;
    timer.Lap(STEP_CLOSE);
    bOk = bOk && MoveFileExW(strTemp, lpszPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    timer.Lap(STEP_SWAP);
    if (!bOk)
        DeleteFileW(strTemp);
    return bOk;
}
>>>>>>> wide
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: FloorBench folder [write-block-bytes, 0 for one write]\n");
        return 2;
    }
    size_t nBlock = argc == 3 ? strtoul(argv[2], nullptr, 10) : static_cast<size_t>(CReplaceEngine::WRITE_BLOCK_SIZE);
    if (nBlock == 0)
        nBlock = 0x40000000;
    CFileUtil util;
    const double t0 = NowMs();
    CStringListW files;
    util.EnumFiles(CStringW(argv[1]), &files, TRUE);
    const double t1 = NowMs();
    int nFailed = 0;
    for (POSITION pos = files.GetHeadPosition(); pos;) {
<<<<<<< HEAD
        const CString& strPath = files.GetNext(pos);
        if (!FloorRewrite(strPath, CReplaceEngine::READ_WINDOW_SIZE, nBlock, g_step) && nFailed++ == 0)
            fprintf(stderr, "failed: %s (error %lu)\n", static_cast<LPCSTR>(strPath), GetLastError());
=======
        const CStringW& strPath = files.GetNext(pos);
        if (!Rewrite(strPath, CReplaceEngine::READ_WINDOW_SIZE, nBlock) && nFailed++ == 0)
            fprintf(stderr, "failed: %s (error %lu)\n", CString(strPath).GetString(), GetLastError());
>>>>>>> wide
    }
    const double t2 = NowMs();
    printf("files=%d walk_ms=%.1f run_ms=%.1f failed=%d peak_mb=%.1f\n", files.GetCount(), t1 - t0, t2 - t1, nFailed,
           PeakWorkingSetMb());
    printf("profile (us per file):");
    for (int i = 0; i < FLOOR_STEP_COUNT; ++i)
        printf(" %s=%.0f", FLOOR_STEP_NAMES[i], files.GetCount() ? g_step[i] * 1000.0 / files.GetCount() : 0.0);
    printf("\n");
    return nFailed ? 1 : 0;
}
