#include "engine/encoding/Utf8Encoding.h"
#include "engine/match/TextSearch.h"

// Every byte that is not a continuation byte (80 to BF) begins a character or is an ill-formed byte of
// its own. A well-formed find text begins with such a byte and holds only whole characters, so a match
// the byte search finds never takes in part of a character or an ill-formed byte: the byte search is
// the whole answer, and the questions below only trim the windows.
namespace {
bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the sequence a lead byte begins; 1 for ASCII and for bytes that begin none.
size_t SequenceLength(unsigned char b)
{
    return b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
}

// The continuation bytes at the front of p[0, n): the rest of a character that began before it.
size_t PartialFront(const unsigned char* p, size_t n)
{
    size_t k = 0;
    while (k < n && k < 3 && IsContinuation(p[k]))
        ++k;
    return k;
}

// The length of p[0, n) without a character its end cuts short.
size_t WithoutPartialEnd(const unsigned char* p, size_t n)
{
    for (size_t k = 1; k <= 3 && k <= n; ++k) {
        const unsigned char b = p[n - k];
        if (!IsContinuation(b))
            return SequenceLength(b) > k ? n - k : n;
    }
    return n;
}
}

size_t CUtf8Encoding::FindZero(const char* p, size_t n, uint64_t) const
{
    return CTextSearch::FindByte(p, n, '\0');
}

bool CUtf8Encoding::IsStart(const char* p, size_t, uint64_t)
{
    return !IsContinuation(static_cast<unsigned char>(*p));
}

size_t CUtf8Encoding::TrimBefore(const char* pChars, size_t n, size_t, uint64_t)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pChars);
    const size_t nFront = PartialFront(p, n);
    // A line feed is never part of a longer sequence.
    for (size_t i = n; i-- > nFront;)
        if (p[i] == '\n')
            return i;
    return nFront;
}

size_t CUtf8Encoding::TrimAfter(const char* pChars, size_t n, uint64_t)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pChars);
    const size_t nEnd = WithoutPartialEnd(p, n);
    for (size_t i = 0; i + 1 < nEnd; ++i)
        if (p[i] == '\r' && p[i + 1] == '\n')
            return i;
    return nEnd;
}

void CUtf8Encoding::AppendShown(const char* p, size_t n, std::wstring& out) const
{
    if (n == 0)
        return;
    const int nWide = MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(n), nullptr, 0);
    if (nWide <= 0)
        return;
    const size_t nOld = out.size();
    out.resize(nOld + static_cast<size_t>(nWide));
    MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(n), &out[nOld], nWide);
}
