#include <windows.h>
#include "engine/Cpu.h"

bool CCpu::HasSse2()
{
#if defined(__x86_64__)
    return true;
#else
    static const bool s_bSse2 = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;
    return s_bSse2;
#endif
}

bool CCpu::HasAvx2()
{
    // The compiler's own test asks the processor and whether the system keeps the registers.
    static const bool s_bAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return s_bAvx2;
}
