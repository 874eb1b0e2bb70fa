#include <windows.h>
#include "engine/Utf8Check.h"
#include <emmintrin.h>

namespace {
// Per lead byte: the sequence's length (0: never a lead byte) and the range its second byte must lie
// in. The narrow ranges shut out overlong forms (E0, F0), encoded surrogates (ED) and code points above
// U+10FFFF (F4); C0, C1 and F5 to FF never begin a sequence.
struct LeadTable {
    unsigned char len[256];
    unsigned char lo[256];
    unsigned char hi[256];
    LeadTable()
    {
        for (int b = 0; b < 256; ++b) {
            len[b] = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
            lo[b] = 0x80;
            hi[b] = 0xBF;
        }
        lo[0xE0] = 0xA0;
        hi[0xED] = 0x9F;
        lo[0xF0] = 0x90;
        hi[0xF4] = 0x8F;
    }
};

const LeadTable& Leads()
{
    static const LeadTable s_table;
    return s_table;
}

bool HasSse2()
{
#if defined(__x86_64__)
    return true;
#else
    static const bool s_bSse2 = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;
    return s_bSse2;
#endif
}

// The first byte of 0x80 or above in p[i, n), or n.
__attribute__((target("sse2"))) size_t SkipAsciiSse2(const unsigned char* p, size_t i, size_t n)
{
    while (i + 16 <= n) {
        const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (mask)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

size_t SkipAscii(const unsigned char* p, size_t i, size_t n)
{
    if (HasSse2())
        return SkipAsciiSse2(p, i, n);
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}
}

bool CUtf8Check::Feed(const char* pChars, size_t n)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pChars);
    if (m_bBroken)
        return false;
    size_t i = 0;
    // The rest of a sequence the previous bytes left open.
    for (; m_nNeed > 0 && i < n; ++i, --m_nNeed) {
        if (p[i] < m_lo || p[i] > m_hi)
            return Broken();
        m_lo = 0x80;
        m_hi = 0xBF;
    }

    const LeadTable& t = Leads();
    while (i < n) {
        // Chinese text alternates short runs of ASCII with runs of three-byte characters: a character
        // is checked whole where the bytes allow, and only ASCII goes to the wide skip.
        if (p[i] < 0x80) {
            i = SkipAscii(p, i, n);
            continue;
        }
        m_bHigh = true;
        const unsigned char b = p[i];
        const unsigned len = t.len[b];
        if (len == 0)
            return Broken();
        if (i + len <= n) {
            if (p[i + 1] < t.lo[b] || p[i + 1] > t.hi[b] || (len > 2 && !IsContinuation(p[i + 2])) ||
                (len > 3 && !IsContinuation(p[i + 3])))
                return Broken();
            i += len;
            continue;
        }
        // Cut by the end of these bytes: check what is here, carry the rest.
        m_nNeed = len - 1;
        m_lo = t.lo[b];
        m_hi = t.hi[b];
        for (++i; i < n; ++i, --m_nNeed) {
            if (p[i] < m_lo || p[i] > m_hi)
                return Broken();
            m_lo = 0x80;
            m_hi = 0xBF;
        }
    }
    return true;
}
