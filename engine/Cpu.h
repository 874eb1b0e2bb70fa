// CCpu: what the processor the program runs on offers beyond what every one it is built for has.
#pragma once

class CCpu {
public:
    // SSE2: always on x86-64; a 32-bit build may run on a processor without it.
    static bool HasSse2();
    // AVX2, with the system saving the wide registers it uses.
    static bool HasAvx2();
};
