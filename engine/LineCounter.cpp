#include "engine/LineCounter.h"
#include "engine/Cpu.h"
#include <emmintrin.h>

namespace {
const unsigned LF = 0x0A;
const unsigned CR = 0x0D;

// The line ends in p[1, n) (every CR, and every LF without a CR before it) sixteen bytes at a time: every
// byte is a line's, and a search that lists its occurrences counts all of them. Byte counters are summed
// before any can pass 255.
__attribute__((target("sse2"))) uint64_t CountEndsSse2(const unsigned char* p, size_t n, size_t& nDone)
{
    const __m128i cr = _mm_set1_epi8(static_cast<char>(CR));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
    const __m128i zero = _mm_setzero_si128();
    uint64_t nEnds = 0;
    size_t i = 1;
    while (i + 16 <= n) {
        __m128i counts = zero;
        for (int k = 0; k < 127 && i + 16 <= n; ++k, i += 16) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
            const __m128i isCR = _mm_cmpeq_epi8(c, cr);
            const __m128i isLoneLF = _mm_andnot_si128(_mm_cmpeq_epi8(prev, cr), _mm_cmpeq_epi8(c, lf));
            // A true comparison is -1: subtracting counts it.
            counts = _mm_sub_epi8(counts, _mm_or_si128(isCR, isLoneLF));
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        nEnds += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    nDone = i;
    return nEnds;
}
}

CLineCounter::CLineCounter(CTextEncoding::Kind kind)
    : m_nUnit(kind == CTextEncoding::UTF16LE || kind == CTextEncoding::UTF16BE ? 2 : 1),
      m_bBigEndian(kind == CTextEncoding::UTF16BE)
{
}

unsigned CLineCounter::Unit(const unsigned char* p) const
{
    if (m_nUnit == 1)
        return p[0];
    return m_bBigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
}

void CLineCounter::Count(const char* p, size_t n)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    if (m_bHalf && n > 0) {
        // The unit split between this call and the last one.
        m_half[1] = u[0];
        m_bHalf = false;
        m_nPos -= 1;
        CountUnits(m_half, 2);
        ++u;
        --n;
    }
    const size_t nWhole = n / m_nUnit * m_nUnit;
    CountUnits(u, nWhole);
    if (nWhole < n) {
        m_half[0] = u[nWhole];
        m_bHalf = true;
        m_nPos += 1;
    }
}

void CLineCounter::CountUnits(const unsigned char* p, size_t n)
{
    if (n == 0)
        return;
    uint64_t nEnds = 0;
    size_t nLastEnd = SIZE_MAX;  // offset of the last unit that ended a line
    size_t i = 0;
    if (m_bAfterCR && Unit(p) == LF) {
        // The LF of a CR LF whose CR ended the last call: the line it ends has been counted.
        nLastEnd = 0;
        i = m_nUnit;
    }
    if (m_nUnit == 1) {
        // Every CR, and every LF without a CR before it; the first byte on its own, as its CR may have
        // ended the last call.
        unsigned prev = i > 0 ? p[i - 1] : (m_bAfterCR ? CR : 0);
        if (i == 0 && n > 0) {
            nEnds += (p[0] == CR) + (p[0] == LF && prev != CR);
            prev = p[0];
            i = 1;
        }
        if (CCpu::HasSse2() && n > 16) {
            nEnds += CountEndsSse2(p, n, i);
            prev = p[i - 1];
        }
        for (; i < n; ++i) {
            const unsigned c = p[i];
            nEnds += (c == CR) + (c == LF && prev != CR);
            prev = c;
        }
        if (nEnds > 0 || nLastEnd == 0) {
            size_t k = n;
            while (k > 0 && p[k - 1] != CR && p[k - 1] != LF)
                --k;
            nLastEnd = k - 1;
        }
    } else {
        unsigned prev = i > 0 ? LF : (m_bAfterCR ? CR : 0);
        for (; i + 2 <= n; i += 2) {
            const unsigned c = Unit(p + i);
            if (c == CR || (c == LF && prev != CR)) {
                ++nEnds;
                nLastEnd = i;
            } else if (c == LF) {
                nLastEnd = i;
            }
            prev = c;
        }
    }
    m_nLine += nEnds;
    if (nLastEnd != SIZE_MAX)
        m_nLineStart = m_nPos + nLastEnd + m_nUnit;
    m_bAfterCR = Unit(p + n - m_nUnit) == CR;
    m_nPos += n;
}

size_t CLineCounter::FindLineEnd(const char* p, size_t n) const
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    for (size_t i = 0; i + m_nUnit <= n; i += m_nUnit) {
        const unsigned c = Unit(u + i);
        if (c == CR || c == LF)
            return i;
    }
    return n;
}
