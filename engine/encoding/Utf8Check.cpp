#include <windows.h>
#include "engine/encoding/Utf8Check.h"
#include "engine/Cpu.h"
#include <emmintrin.h>

// One rule per byte, from the three bytes before it:
// - it must be a continuation byte (80 to BF) exactly when the byte before is a lead byte (C0 and up),
//   the one before that begins a sequence of three or four (E0 and up), or the one before that begins one
//   of four (F0 and up); this shuts out sequences cut short, stray continuation bytes and overlaps;
// - C0, C1 and F5 to FF never appear (overlong forms and code points above U+10FFFF);
// - after E0 comes A0 or above (overlong), after ED 9F or below (surrogates), after F0 90 or above
//   (overlong), after F4 8F or below (above U+10FFFF).
// Sixteen bytes at a time with SSE2, the same rule byte by byte elsewhere.
namespace {
__attribute__((target("sse2"))) inline __m128i AtLeast(__m128i v, unsigned char c)
{
    const __m128i k = _mm_set1_epi8(static_cast<char>(c));
    return _mm_cmpeq_epi8(_mm_max_epu8(v, k), v);
}

__attribute__((target("sse2"))) inline __m128i Equal(__m128i v, unsigned char c)
{
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
}

// Signed compares, right where they are used: on continuation bytes, all of which are negative.
__attribute__((target("sse2"))) inline __m128i Below(__m128i v, unsigned char c)
{
    return _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
}

__attribute__((target("sse2"))) inline __m128i Above(__m128i v, unsigned char c)
{
    return _mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
}
}

bool CUtf8Check::Step(unsigned char b)
{
    const bool bMust = OwesContinuation();
    const bool bContinuation = b >= 0x80 && b <= 0xBF;
    const bool bBad = bMust != bContinuation || b == 0xC0 || b == 0xC1 || b >= 0xF5 ||
                      (m_p1 == 0xE0 && b < 0xA0) || (m_p1 == 0xED && b > 0x9F) || (m_p1 == 0xF0 && b < 0x90) ||
                      (m_p1 == 0xF4 && b > 0x8F);
    m_bHigh = m_bHigh || b >= 0x80;
    m_p3 = m_p2;
    m_p2 = m_p1;
    m_p1 = b;
    return !bBad;
}

__attribute__((target("sse2"))) size_t CUtf8Check::FeedBlocks(const unsigned char* p, size_t n)
{
    // The block before, of which only its last three bytes count.
    __m128i prev = _mm_set_epi8(static_cast<char>(m_p1), static_cast<char>(m_p2), static_cast<char>(m_p3), 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m128i high = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // ASCII after a finished sequence: nothing to check.
        if (_mm_movemask_epi8(cur) == 0 && (_mm_movemask_epi8(AtLeast(prev, 0xC0)) & 0xE000) == 0) {
            prev = cur;
            continue;
        }
        high = _mm_or_si128(high, cur);
        const __m128i p1 = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(prev, 15));
        const __m128i p2 = _mm_or_si128(_mm_slli_si128(cur, 2), _mm_srli_si128(prev, 14));
        const __m128i p3 = _mm_or_si128(_mm_slli_si128(cur, 3), _mm_srli_si128(prev, 13));
        const __m128i must = _mm_or_si128(AtLeast(p1, 0xC0), _mm_or_si128(AtLeast(p2, 0xE0), AtLeast(p3, 0xF0)));
        const __m128i continuation = Below(cur, 0xC0);
        __m128i bad = _mm_xor_si128(must, continuation);
        bad = _mm_or_si128(bad, Equal(_mm_and_si128(cur, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0));
        bad = _mm_or_si128(bad, AtLeast(cur, 0xF5));
        bad = _mm_or_si128(bad, _mm_and_si128(Equal(p1, 0xE0), Below(cur, 0xA0)));
        bad = _mm_or_si128(bad, _mm_and_si128(Equal(p1, 0xED), Above(cur, 0x9F)));
        bad = _mm_or_si128(bad, _mm_and_si128(Equal(p1, 0xF0), Below(cur, 0x90)));
        bad = _mm_or_si128(bad, _mm_and_si128(Equal(p1, 0xF4), Above(cur, 0x8F)));
        if (_mm_movemask_epi8(bad)) {
            m_bBroken = true;
            return i;
        }
        prev = cur;
    }
    if (_mm_movemask_epi8(high))
        m_bHigh = true;
    if (i > 0) {
        m_p1 = p[i - 1];
        m_p2 = i >= 2 ? p[i - 2] : m_p1;
        m_p3 = i >= 3 ? p[i - 3] : m_p2;
    }
    return i;
}

bool CUtf8Check::Feed(const char* pChars, size_t n)
{
    if (m_bBroken)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pChars);
    const size_t nBlocks = CCpu::HasSse2() ? FeedBlocks(p, n) : 0;
    if (m_bBroken)
        return false;
    for (size_t i = nBlocks; i < n; ++i) {
        if (!Step(p[i])) {
            m_bBroken = true;
            return false;
        }
    }
    return true;
}
