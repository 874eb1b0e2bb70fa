// The floor: what any Win32 program pays under Wine to rewrite the same files the way the engine does,
// over every file below a folder found with the program's own folder walk (see FloorRewrite.h). With
// --read-only, what it pays to read them as "仅查找" does: each opened for reading with the widest sharing
// and read in the engine's windows into one buffer, nothing written.
#include "collect/FileUtil.h"
#include "engine/ReplaceEngine.h"
#include "BenchSupport.h"
#include "FloorRewrite.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Where the time goes, step by step: what Wine charges for each call.
double g_step[FLOOR_STEP_COUNT];

bool ReadWhole(LPCWSTR lpszPath, std::vector<char>& buffer)
{
    const HANDLE h = CreateFileW(lpszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD nRead = 0;
    bool bOk = true;
    do {
        bOk = ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &nRead, nullptr) != FALSE;
    } while (bOk && nRead > 0);
    CloseHandle(h);
    return bOk;
}
}

int main(int argc, char** argv)
{
    const bool bReadOnly = argc == 3 && strcmp(argv[1], "--read-only") == 0;
    if (bReadOnly) {
        ++argv;
        --argc;
    }
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: FloorBench folder [write-block-bytes, 0 for one write]\n"
                        "       FloorBench --read-only folder\n");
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
    std::vector<char> buffer(bReadOnly ? CReplaceEngine::READ_WINDOW_SIZE : 0);
    for (POSITION pos = files.GetHeadPosition(); pos;) {
        const CStringW& strPath = files.GetNext(pos);
        if (bReadOnly) {
            if (!ReadWhole(strPath, buffer) && nFailed++ == 0)
                fprintf(stderr, "failed: %s (error %lu)\n", CString(strPath).GetString(), GetLastError());
            continue;
        }
        if (!FloorRewrite(strPath, CReplaceEngine::READ_WINDOW_SIZE, nBlock, g_step) && nFailed++ == 0)
            fprintf(stderr, "failed: %s (error %lu)\n", CString(strPath).GetString(), GetLastError());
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
