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
