#include "engine/found/LineCounter.h"
#include "engine/Cpu.h"
#include <emmintrin.h>

namespace {
const unsigned LF = 0x0A;
const unsigned CR = 0x0D;

// The line ends (every CR, and every LF without a CR before it) among the 16 bytes at p, as -1 in each
// byte that ends a line. p[-1] is readable.
__attribute__((target("sse2"))) inline __m128i EndsAt(const unsigned char* p, __m128i cr, __m128i lf)
{
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    return _mm_or_si128(_mm_cmpeq_epi8(c, cr), _mm_andnot_si128(_mm_cmpeq_epi8(prev, cr), _mm_cmpeq_epi8(c, lf)));
}

__attribute__((target("sse2"))) uint64_t Sum(__m128i counts)
{
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// The line ends in p[1, n), 64 bytes at a time and then 16: every byte is a line's, and a search that
// lists its occurrences counts all of them. Two byte counters, each summed before it can pass 255.
__attribute__((target("sse2"))) uint64_t CountEndsSse2(const unsigned char* p, size_t n, size_t& nDone)
{
    const __m128i cr = _mm_set1_epi8(static_cast<char>(CR));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
    uint64_t nEnds = 0;
    size_t i = 1;
    while (i + 64 <= n) {
        __m128i counts0 = _mm_setzero_si128(), counts1 = _mm_setzero_si128();
        for (int k = 0; k < 127 && i + 64 <= n; ++k, i += 64) {
            counts0 = _mm_sub_epi8(counts0, EndsAt(p + i, cr, lf));
            counts1 = _mm_sub_epi8(counts1, EndsAt(p + i + 16, cr, lf));
            counts0 = _mm_sub_epi8(counts0, EndsAt(p + i + 32, cr, lf));
            counts1 = _mm_sub_epi8(counts1, EndsAt(p + i + 48, cr, lf));
        }
        nEnds += Sum(counts0) + Sum(counts1);
    }
    __m128i counts = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        counts = _mm_sub_epi8(counts, EndsAt(p + i, cr, lf));
    nDone = i;
    return nEnds + Sum(counts);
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

uint64_t CLineCounter::LineOfNext(const char* p, size_t n) const
{
    const bool bLf = !m_bHalf && n >= m_nUnit && Unit(reinterpret_cast<const unsigned char*>(p)) == LF;
    return bLf && m_bAfterCR ? m_nLine - 1 : m_nLine;
}

bool CLineCounter::IsCrLf(const char* p, size_t n) const
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return n >= 2 * m_nUnit && Unit(u) == CR && Unit(u + m_nUnit) == LF;
}

size_t CLineCounter::AfterLastLineEnd(const char* p, size_t n) const
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    for (size_t i = n / m_nUnit * m_nUnit; i >= m_nUnit; i -= m_nUnit) {
        const unsigned c = Unit(u + i - m_nUnit);
        if (c == CR || c == LF)
            return i;
    }
    return SIZE_MAX;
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
