#include <windows.h>
#include "engine/encoding/LeadBytes.h"
#include "engine/Cpu.h"
#include <emmintrin.h>

namespace {
// 0xFF in every byte of the sixteen from p that lies in [first, first + span].
__attribute__((target("sse2"))) inline __m128i InRange(const unsigned char* p, __m128i first, __m128i span)
{
    const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first);
    return _mm_cmpeq_epi8(_mm_min_epu8(x, span), x);
}

__attribute__((target("sse2"))) size_t RunBeforeSse2(const unsigned char* p, size_t n, unsigned char first,
                                                     unsigned char span)
{
    const __m128i vFirst = _mm_set1_epi8(static_cast<char>(first)), vSpan = _mm_set1_epi8(static_cast<char>(span));
    size_t k = 0;
    while (k + 16 <= n) {
        const unsigned nLead = static_cast<unsigned>(_mm_movemask_epi8(InRange(p - k - 16, vFirst, vSpan)));
        // The highest bit is the byte nearest p: the run ends at the highest byte that is no lead byte.
        if (nLead != 0xFFFF)
            return k + static_cast<size_t>(__builtin_clz(~nLead & 0xFFFF) - 16);
        k += 16;
    }
    return k;
}

__attribute__((target("sse2"))) uint32_t MaskSse2(const unsigned char* p, unsigned char first, unsigned char span)
{
    const __m128i vFirst = _mm_set1_epi8(static_cast<char>(first)), vSpan = _mm_set1_epi8(static_cast<char>(span));
    const unsigned lo = static_cast<unsigned>(_mm_movemask_epi8(InRange(p, vFirst, vSpan)));
    const unsigned hi = static_cast<unsigned>(_mm_movemask_epi8(InRange(p + 16, vFirst, vSpan)));
    return lo | (hi << 16);
}
}

CLeadBytes::CLeadBytes(const bool* lead)
{
    int nFirst = -1, nLast = -1, nLeads = 0;
    for (int b = 0; b < 256; ++b) {
        m_lead[b] = lead[b];
        if (lead[b]) {
            if (nFirst < 0)
                nFirst = b;
            nLast = b;
            ++nLeads;
        }
    }
    m_bAny = nLeads > 0;
    if (m_bAny && nLeads == nLast - nFirst + 1 && CCpu::HasSse2()) {
        m_bRange = true;
        m_first = static_cast<unsigned char>(nFirst);
        m_span = static_cast<unsigned char>(nLast - nFirst);
    }
}

const CLeadBytes& CLeadBytes::Ansi()
{
    static const CLeadBytes s_leads = [] {
        bool lead[256];
        for (int b = 0; b < 256; ++b)
            lead[b] = IsDBCSLeadByte(static_cast<BYTE>(b)) != FALSE;
        return CLeadBytes(lead);
    }();
    return s_leads;
}

size_t CLeadBytes::RunBefore(const unsigned char* p, size_t n) const
{
    // Most runs in text are short: the byte just before decides most of them.
    if (n == 0 || !m_lead[p[-1]])
        return 0;
    size_t k = m_bRange ? RunBeforeSse2(p, n, m_first, m_span) : 0;
    while (k < n && m_lead[p[-1 - static_cast<ptrdiff_t>(k)]])
        ++k;
    return k;
}

uint32_t CLeadBytes::Mask(const unsigned char* p) const
{
    if (m_bRange)
        return MaskSse2(p, m_first, m_span);
    uint32_t mask = 0;
    for (unsigned i = 0; i < 32; ++i)
        mask |= static_cast<uint32_t>(m_lead[p[i]]) << i;
    return mask;
}

uint32_t CLeadBytes::Starts(uint32_t lead, bool& bStart)
{
    const uint32_t EVEN = 0x55555555u, ODD = ~EVEN;
    // A first byte inside a character is its trail byte, whatever its value. Every run of lead bytes left
    // then begins a character, and a character begins at every other byte of the run.
    const uint32_t runs = bStart ? lead : lead & ~1u;
    const uint32_t firsts = runs & ~(runs << 1);
    // Adding a run's first bit clears the whole run: so the runs that begin at an even bit, and at an odd one.
    const uint32_t fromEven = runs & ~(runs + (firsts & EVEN));
    const uint32_t fromOdd = runs & ~(runs + (firsts & ODD));
    const uint32_t leading = (fromEven & EVEN) | (fromOdd & ODD);
    const uint32_t trails = (leading << 1) | (bStart ? 0u : 1u);
    bStart = (leading >> 31) == 0;
    return ~trails;
}
