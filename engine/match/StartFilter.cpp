#include "engine/match/StartFilter.h"
#include "engine/Cpu.h"
#include "engine/encoding/LeadBytes.h"
#include "engine/match/MatchText.h"
#include "engine/match/PatternMatcher.h"
#include <emmintrin.h>
#include <string>

namespace {
__attribute__((target("sse2"))) size_t FindSse2(const unsigned char* p, size_t n, const unsigned char* bytes,
                                                int nBytes)
{
    __m128i v[4];
    for (int k = 0; k < nBytes; ++k)
        v[k] = _mm_set1_epi8(static_cast<char>(bytes[k]));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_cmpeq_epi8(x, v[0]);
        for (int k = 1; k < nBytes; ++k)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, v[k]));
        const unsigned nMask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (nMask)
            return i + static_cast<size_t>(__builtin_ctz(nMask));
    }
    return i;
}

bool IsLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}
}

CStartFilter::CStartFilter(const CPatternMatcher& matcher, CTextEncoding::Kind kind) : m_kind(kind)
{
    wchar_t first = 0;
    if (kind == CTextEncoding::UTF16LE || kind == CTextEncoding::UTF16BE || !matcher.FirstUnit(first) || first >= 0x80)
        return;
    // A letter may be matched in either case (the pattern itself can turn case off), and, with Unicode's
    // case rules, K and S also by the Kelvin sign and the long s.
    std::wstring units(1, first);
    if (IsLetter(first)) {
        units += static_cast<wchar_t>(first ^ 0x20);
        if (first == L'k' || first == L'K')
            units += L'\x212A';
        if (first == L's' || first == L'S')
            units += L'\x017F';
    }
    for (wchar_t u : units) {
        // A character the file's encoding lacks is in no byte of it.
        std::string encoded;
        if (!CTextEncoding::Encode(kind, &u, 1, encoded) || encoded.empty())
            continue;
        const unsigned char b = static_cast<unsigned char>(encoded[0]);
        bool bHave = false;
        for (int k = 0; k < m_nBytes; ++k)
            bHave = bHave || m_bytes[k] == b;
        if (!bHave)
            m_bytes[m_nBytes++] = b;
    }
    m_bSse2 = CCpu::HasSse2();
}

size_t CStartFilter::Find(const unsigned char* p, size_t n) const
{
    size_t i = m_bSse2 ? FindSse2(p, n, m_bytes, m_nBytes) : 0;
    for (; i < n; ++i) {
        for (int k = 0; k < m_nBytes; ++k) {
            if (p[i] == m_bytes[k])
                return i;
        }
    }
    return n;
}

size_t CStartFilter::StartBefore(const unsigned char* p, size_t nTo) const
{
    if (m_kind == CTextEncoding::UTF8) {
        // A byte that cannot continue a sequence begins a character: bytes of an ill-formed sequence are
        // each one of their own.
        for (size_t i = nTo, nSteps = 0; i > 0 && nSteps < 4; --i, ++nSteps) {
            if ((p[i] & 0xC0) != 0x80)
                return i;
        }
        return 0;
    }
    // A lead byte takes the byte after it, whatever it is, so a character ends with every byte that leads
    // none: a character begins after the last such byte, wherever it stands in a pair.
    const size_t nRun = CLeadBytes::Ansi().RunBefore(p + nTo, nTo);
    return nRun >= nTo ? 0 : nTo - nRun;
}

size_t CStartFilter::ContextBytes(size_t nUnits) const
{
    // At most two units a character, and at most four bytes (UTF-8) or two (a code page) for each.
    return (m_kind == CTextEncoding::UTF8 ? 4 : 2) * (nUnits + 1);
}
