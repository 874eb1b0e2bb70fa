#include "engine/undo/ContentHash.h"
#include "engine/Cpu.h"
#include "engine/StopException.h"
#include "File.h"
#include <immintrin.h>
#include <memory>
#include <new>
// XXH3 from the system's xxHash header, built here and only here: the portable code, and the same hash
// with SSE2 and with AVX2, each used only where the processor has it. A 32-bit build assumes neither, and
// its portable code hashes a run's new content 2.5 times as slowly as SSE2 and 9 times as slowly as AVX2.
#define XXH_STATIC_LINKING_ONLY
#define XXH_IMPLEMENTATION
#define XXH_X86DISPATCH
#define XXH_DISPATCH_AVX2 1
#define XXH_TARGET_SSE2 __attribute__((target("sse2")))
#define XXH_TARGET_AVX2 __attribute__((target("avx2")))
#include <xxhash.h>

namespace {
XXH3_state_t* State(void* p)
{
    return static_cast<XXH3_state_t*>(p);
}

XXH_TARGET_AVX2 XXH_errorcode UpdateAvx2(XXH3_state_t* pState, const void* p, size_t n)
{
    return XXH3_update(pState, static_cast<const xxh_u8*>(p), n, XXH3_accumulate_512_avx2, XXH3_scrambleAcc_avx2);
}

XXH_TARGET_SSE2 XXH_errorcode UpdateSse2(XXH3_state_t* pState, const void* p, size_t n)
{
    return XXH3_update(pState, static_cast<const xxh_u8*>(p), n, XXH3_accumulate_512_sse2, XXH3_scrambleAcc_sse2);
}

using UpdateFn = XXH_errorcode (*)(XXH3_state_t*, const void*, size_t);

UpdateFn Fastest()
{
    static const UpdateFn s_pfn = CCpu::HasAvx2() ? UpdateAvx2 : CCpu::HasSse2() ? UpdateSse2 : XXH3_64bits_update;
    return s_pfn;
}
}

CContentHash::CContentHash() : m_pState(XXH3_createState())
{
    if (!m_pState)
        throw std::bad_alloc();
    Reset();
}

CContentHash::~CContentHash()
{
    XXH3_freeState(State(m_pState));
}

void CContentHash::Reset()
{
    XXH3_64bits_reset(State(m_pState));
}

void CContentHash::Update(const void* p, size_t n)
{
    Fastest()(State(m_pState), p, n);
}

uint64_t CContentHash::Value() const
{
    return XXH3_64bits_digest(State(m_pState));
}

uint64_t CContentHash::Of(const void* p, size_t n)
{
    return XXH3_64bits(p, n);
}

uint64_t CContentHash::OfFile(CFile& file, uint64_t& nSize, const std::atomic<bool>* pStop)
{
    const UINT BLOCK = 0x40000;
    std::unique_ptr<char[]> buffer(new char[BLOCK]);
    CContentHash hash;
    nSize = 0;
    for (;;) {
        CStopException::Check(pStop);
        const UINT nRead = file.Read(buffer.get(), BLOCK);
        if (nRead == 0)
            break;
        hash.Update(buffer.get(), nRead);
        nSize += nRead;
    }
    return hash.Value();
}
