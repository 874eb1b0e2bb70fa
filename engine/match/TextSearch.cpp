#include <windows.h>
#include "engine/match/TextSearch.h"
#include "engine/Cpu.h"
#include "engine/encoding/LeadBytes.h"
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

// The fast path looks for the find text's first and last bytes sixteen positions at a time and compares
// the rest only there. Text made to defeat that (every position a near miss) makes it hand over to a
// prefix-table scan, which reads each byte once and remembers partial matches across calls.
// In a double-byte code page a match inside a character is passed over where it is found: in the fast
// path a whole block of them at once, from where characters begin in the block.
namespace {
// Verification work the fast path may spend beyond the bytes it has passed, before it hands over.
const size_t FAST_ALLOWANCE = 4096;

__attribute__((target("sse2"))) size_t FindByteSse2(const char* p, size_t n, char c)
{
    const __m128i v = _mm_set1_epi8(c);
    size_t i = 0;
    while (i + 64 <= n) {
        const __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), v);
        const __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), v);
        const __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)), v);
        const __m128i e3 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)), v);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3))))
            break;
        i += 64;
    }
    while (i + 16 <= n) {
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), v));
        if (mask)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
    for (; i < n; ++i)
        if (p[i] == c)
            return i;
    return n;
}
}

CTextSearch::CTextSearch(const char* pFind, size_t nFind, const CLeadBytes* pLeads)
    : m_pFind(reinterpret_cast<const unsigned char*>(pFind)), m_nFind(pFind ? nFind : 0), m_pLeads(pLeads)
{
}

size_t CTextSearch::FindByte(const char* p, size_t n, char c)
{
    if (CCpu::HasSse2())
        return FindByteSse2(p, n, c);
    const void* q = memchr(p, c, n);
    return q ? static_cast<size_t>(static_cast<const char*>(q) - p) : n;
}

void CTextSearch::Restart(const char* p, size_t nFrom, size_t nEnd)
{
    m_pText = reinterpret_cast<const unsigned char*>(p);
    m_nEnd = nEnd;
    m_nFloor = nFrom;
    m_bLinear = false;
    m_nStart = nFrom;
    m_nWork = 0;
    m_nScan = nFrom;
    m_nMatched = 0;
    m_nKnown = 0;
}

size_t CTextSearch::Find(const char* p, size_t nFrom, size_t nEnd, size_t nStart)
{
    if (m_nFind == 0 || nFrom > nEnd || nEnd - nFrom < m_nFind)
        return nEnd;
    if (reinterpret_cast<const unsigned char*>(p) != m_pText || nEnd != m_nEnd || nFrom < m_nFloor)
        Restart(p, nFrom, nEnd);
    // A start found on an earlier call saves looking back, unless this call begins before it.
    if (m_nKnown > nFrom || m_nKnown < nStart)
        m_nKnown = nStart;
    return m_bLinear ? FindLinear(nFrom, nEnd) : FindFast(nFrom, nEnd);
}

bool CTextSearch::Matches(size_t nAt) const
{
    return memcmp(m_pText + nAt, m_pFind, m_nFind) == 0;
}

// Whether a character begins at nAt, from the run of lead bytes before it back to the start known. That
// start moves up to nAt or the byte before it, so rising positions cost, in all, time linear in the text.
bool CTextSearch::BeginsCharacter(size_t nAt)
{
    if (!m_pLeads)
        return true;
    const bool bStart = (m_pLeads->RunBefore(m_pText + nAt, nAt - m_nKnown) & 1) == 0;
    m_nKnown = bStart ? nAt : nAt - 1;
    return bStart;
}

// The next position from c to nLast where the find text's first and last bytes are; nLast + 1 for none.
// With lead bytes, those where no character begins may be passed over; the rest are checked by the caller.
size_t CTextSearch::NextCandidate(size_t c, size_t nLast)
{
    if (CCpu::HasSse2())
        return NextCandidateSse2(c, nLast);
    const unsigned char* t = m_pText;
    const unsigned char f0 = m_pFind[0], fl = m_pFind[m_nFind - 1];
    for (; c <= nLast; ++c)
        if (t[c] == f0 && t[c + m_nFind - 1] == fl)
            return c;
    return nLast + 1;
}

// Thirty-two positions at a time. Where some of them hold the first and last bytes, and the text is of a
// double-byte code page, only those where a character begins are kept: the block's lead bytes tell which,
// from whether one begins at the block's first byte, carried on from the block before.
__attribute__((target("sse2"))) size_t CTextSearch::NextCandidateSse2(size_t c, size_t nLast)
{
    const unsigned char* t = m_pText;
    const __m128i v0 = _mm_set1_epi8(static_cast<char>(m_pFind[0]));
    const __m128i vl = _mm_set1_epi8(static_cast<char>(m_pFind[m_nFind - 1]));
    const unsigned char* tl = t + m_nFind - 1;
    size_t nCarried = SIZE_MAX;  // the block at which bStart is known
    bool bStart = false;
    // Positions c to c + 31 are all possible starts, so every load stays inside the text.
    for (;;) {
        // Sixty-four positions at a time while none holds both bytes, as most do not.
        while (c + 63 <= nLast) {
            const __m128i e0 = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + c)), v0),
                                             _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tl + c)), vl));
            const __m128i e1 = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + c + 16)), v0),
                                             _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tl + c + 16)), vl));
            const __m128i e2 = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + c + 32)), v0),
                                             _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tl + c + 32)), vl));
            const __m128i e3 = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + c + 48)), v0),
                                             _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tl + c + 48)), vl));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3))))
                break;
            c += 64;
        }
        if (c + 31 > nLast)
            break;
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + c));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tl + c));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + c + 16));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tl + c + 16));
        const unsigned m0 = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a0, v0), _mm_cmpeq_epi8(b0, vl))));
        const unsigned m1 = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a1, v0), _mm_cmpeq_epi8(b1, vl))));
        uint32_t mask = m0 | (m1 << 16);
        if (mask && m_pLeads) {
            if (c != nCarried)
                bStart = BeginsCharacter(c);
            mask &= CLeadBytes::Starts(m_pLeads->Mask(t + c), bStart);
            nCarried = c + 32;
        }
        if (mask) {
            c += static_cast<size_t>(__builtin_ctz(mask));
            if (m_pLeads)
                m_nKnown = c;
            return c;
        }
        c += 32;
    }
    for (; c <= nLast; ++c)
        if (t[c] == m_pFind[0] && tl[c] == m_pFind[m_nFind - 1])
            return c;
    return nLast + 1;
}

size_t CTextSearch::FindFast(size_t nFrom, size_t nEnd)
{
    const size_t nLast = nEnd - m_nFind;
    size_t c = nFrom;
    for (;;) {
        c = NextCandidate(c, nLast);
        if (c > nLast) {
            m_nFloor = nFrom;
            return nEnd;
        }
        m_nWork += m_nFind;
        if (m_nWork > 2 * (c - m_nStart) + 8 * m_nFind + FAST_ALLOWANCE) {
            m_bLinear = true;
            m_nScan = c;
            m_nMatched = 0;
            return FindLinear(c, nEnd);
        }
        if (Matches(c) && BeginsCharacter(c)) {
            m_nFloor = c + 1;
            return c;
        }
        ++c;
    }
}

size_t CTextSearch::FindLinear(size_t nFrom, size_t nEnd)
{
    const unsigned char* f = m_pFind;
    const size_t m = m_nFind;
    if (m_border.empty()) {
        // m_border[k]: length of the longest proper prefix of f[0, k) that is also its suffix.
        m_border.assign(m + 1, 0);
        size_t k = 0;
        for (size_t i = 1; i < m; ++i) {
            while (k > 0 && f[i] != f[k])
                k = m_border[k];
            if (f[i] == f[k])
                ++k;
            m_border[i + 1] = k;
        }
    }

    size_t i = m_nScan, k = m_nMatched;
    if (nFrom > i) {
        i = nFrom;
        k = 0;
    }
    // A partial match that began before nFrom is of no use: fall back to shorter ones.
    while (i - k < nFrom)
        k = m_border[k];

    const unsigned char* t = m_pText;
    while (i < nEnd) {
        const unsigned char b = t[i];
        while (k > 0 && f[k] != b)
            k = m_border[k];
        if (f[k] == b)
            ++k;
        ++i;
        // An occurrence inside a character is passed over as a partial match is.
        if (k == m && !BeginsCharacter(i - m))
            k = m_border[m];
        if (k == m) {
            m_nScan = i;
            m_nMatched = m_border[m];
            m_nFloor = i - m + 1;
            return i - m;
        }
    }
    m_nScan = i;
    m_nMatched = k;
    m_nFloor = nFrom;
    return nEnd;
}
