#include <windows.h>
#include "engine/encoding/Utf16Encoding.h"
#include "engine/Cpu.h"
#include <emmintrin.h>

// A surrogate pair is one character: a window never begins on its second half or ends after its first,
// and no match begins on its second half. A lone surrogate, which is no character either, is kept out of
// a window's edges the same way. An odd last byte is half a unit: never searched, never shown.
namespace {
bool IsHighSurrogate(wchar_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(wchar_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The first zero unit in the units that begin at p[0, n); n if none. Both bytes of a unit are zero
// where the compare sets a mask bit at an even position and the bit above it.
__attribute__((target("sse2"))) size_t FindZeroUnitSse2(const unsigned char* p, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    while (i + 16 <= n) {
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero)));
        const unsigned units = mask & (mask >> 1) & 0x5555u;
        if (units)
            return i + static_cast<size_t>(__builtin_ctz(units));
        i += 16;
    }
    for (; i + 2 <= n; i += 2)
        if (p[i] == 0 && p[i + 1] == 0)
            return i;
    return n;
}

size_t FindZeroUnit(const unsigned char* p, size_t n)
{
    if (CCpu::HasSse2())
        return FindZeroUnitSse2(p, n);
    for (size_t i = 0; i + 2 <= n; i += 2)
        if (p[i] == 0 && p[i + 1] == 0)
            return i;
    return n;
}
}

wchar_t CUtf16Encoding::Unit(const char* p) const
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<wchar_t>(m_bBigEndian ? (u[0] << 8) | u[1] : u[0] | (u[1] << 8));
}

size_t CUtf16Encoding::FindZero(const char* p, size_t n, uint64_t nPos) const
{
    const size_t nOdd = nPos & 1;
    if (n <= nOdd)
        return n;
    const size_t i = nOdd + FindZeroUnit(reinterpret_cast<const unsigned char*>(p) + nOdd, n - nOdd);
    return i < n ? i : n;
}

bool CUtf16Encoding::IsStart(const char* p, size_t nBack, uint64_t nPos)
{
    if (nPos & 1)
        return false;
    return !(IsLowSurrogate(Unit(p)) && nBack >= 2 && IsHighSurrogate(Unit(p - 2)));
}

size_t CUtf16Encoding::TrimBefore(const char* p, size_t n, size_t, uint64_t nPos)
{
    size_t nFront = nPos & 1;
    if (nFront + 2 <= n && IsLowSurrogate(Unit(p + nFront)))
        nFront += 2;
    // The line feed and CR LF are characters here, at unit positions.
    size_t nLineFeed = nFront;
    for (size_t i = nFront; i + 2 <= n; i += 2)
        if (Unit(p + i) == L'\n')
            nLineFeed = i;
    return nLineFeed;
}

size_t CUtf16Encoding::TrimAfter(const char* p, size_t n, uint64_t nPos)
{
    const size_t nFront = nPos & 1;
    if (n <= nFront)
        return 0;
    size_t nEnd = nFront + ((n - nFront) & ~static_cast<size_t>(1));
    if (nEnd >= nFront + 2 && IsHighSurrogate(Unit(p + nEnd - 2)))
        nEnd -= 2;
    for (size_t i = nFront; i + 4 <= nEnd; i += 2)
        if (Unit(p + i) == L'\r' && Unit(p + i + 2) == L'\n')
            return i;
    return nEnd;
}

void CUtf16Encoding::AppendShown(const char* p, size_t n, std::wstring& out) const
{
    for (size_t i = 0; i + 2 <= n; i += 2)
        out += Unit(p + i);
}
