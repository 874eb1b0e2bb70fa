// What the benchmark programs share: a clock, the peak working set, texts given in hex on the command line.
#pragma once
#include <windows.h>
#include <psapi.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline double NowMs()
{
    static LARGE_INTEGER s_freq;
    if (!s_freq.QuadPart)
        QueryPerformanceFrequency(&s_freq);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(s_freq.QuadPart);
}

// Kernel and user time as the system reports it, in milliseconds.
inline double CpuMs(const FILETIME& ftKernel, const FILETIME& ftUser)
{
    auto ms = [](const FILETIME& ft) {
        return static_cast<double>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000.0;
    };
    return ms(ftKernel) + ms(ftUser);
}

// CPU time a thread has used so far, user and kernel.
inline double ThreadCpuMs(HANDLE hThread)
{
    FILETIME ftCreate, ftExit, ftKernel, ftUser;
    if (!GetThreadTimes(hThread, &ftCreate, &ftExit, &ftKernel, &ftUser))
        return -1;
    return CpuMs(ftKernel, ftUser);
}

// CPU time the Wine server has used so far, where MQ_SERVER_STAT names its /proc stat file (as a path
// under Z:); -1 otherwise. Ten-millisecond steps.
inline double ServerCpuMs()
{
    const char* pszStat = getenv("MQ_SERVER_STAT");
    FILE* pFile = pszStat ? fopen(pszStat, "r") : nullptr;
    if (!pFile)
        return -1;
    char text[1024] = {};
    const size_t n = fread(text, 1, sizeof text - 1, pFile);
    fclose(pFile);
    text[n] = 0;
    // The fields after the command's closing parenthesis: state is the third, utime the fourteenth.
    const char* p = strrchr(text, ')');
    unsigned long long utime = 0, stime = 0;
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) * 10.0;
}

inline double ProcessCpuMs()
{
    FILETIME ftCreate, ftExit, ftKernel, ftUser;
    if (!GetProcessTimes(GetCurrentProcess(), &ftCreate, &ftExit, &ftKernel, &ftUser))
        return -1;
    return CpuMs(ftKernel, ftUser);
}

inline double PeakWorkingSetMb()
{
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc))
        return -1;
    return static_cast<double>(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// Texts come in hex: Wine converts a command line from the locale's UTF-8, and the texts are code page
// 936 bytes that need not be valid UTF-8.
inline bool FromHex(const char* psz, std::string& out)
{
    out.clear();
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (; psz[0]; psz += 2) {
        const int hi = digit(psz[0]), lo = psz[1] ? digit(psz[1]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}
