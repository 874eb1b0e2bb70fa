#include "engine/encoding/AnsiEncoding.h"
#include "engine/encoding/LeadBytes.h"
#include "engine/match/TextSearch.h"

// A lead byte and its trail byte make one character. A byte that is no lead byte always ends a
// character, so only the run of lead bytes just before a position matters: an even number of them, back
// to such a byte or to a known start, means the position begins a character.
namespace {
// Length of the whole characters in p[0, n), which begins with a character; a lead byte at the very
// end is half of one.
size_t WholeCharacters(const unsigned char* p, size_t n)
{
    const CLeadBytes& leads = CLeadBytes::Ansi();
    size_t c = 0;
    while (c < n) {
        const size_t nChar = leads.IsLead(p[c]) ? 2 : 1;
        if (c + nChar > n)
            break;
        c += nChar;
    }
    return c;
}
}

size_t CAnsiEncoding::FindZero(const char* p, size_t n, uint64_t) const
{
    return CTextSearch::FindByte(p, n, '\0');
}

bool CAnsiEncoding::StartsAt(const unsigned char* p, size_t nBack, uint64_t nPos, uint64_t nBase)
{
    // Back to the start known, and never past the bytes held.
    uint64_t n = nPos > nBase ? nPos - nBase : 0;
    if (n > nBack)
        n = nBack;
    return (CLeadBytes::Ansi().RunBefore(p, static_cast<size_t>(n)) & 1) == 0;
}

const CLeadBytes* CAnsiEncoding::LeadBytes() const
{
    const CLeadBytes& leads = CLeadBytes::Ansi();
    return leads.Any() ? &leads : nullptr;
}

bool CAnsiEncoding::IsStart(const char* p, size_t nBack, uint64_t nPos)
{
    const bool bRising = nPos >= m_nKnown;
    const bool bStart =
        StartsAt(reinterpret_cast<const unsigned char*>(p), nBack, nPos, bRising ? m_nKnown : m_nFloor);
    // When nPos is inside a character, that character began one byte earlier.
    if (bRising)
        m_nKnown = bStart ? nPos : nPos - 1;
    return bStart;
}

void CAnsiEncoding::Keep(const char* pChars, size_t nBack, uint64_t nPos)
{
    if (nPos <= m_nFloor)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pChars);
    if (m_nKnown <= nPos) {
        m_nFloor = StartsAt(p, nBack, nPos, m_nKnown) ? nPos : nPos + 1;
    } else {
        // A lead byte just before a character start cannot begin a character there, so it is the trail
        // byte of one that began a byte earlier: from the start known above, pairs of lead bytes lead
        // down towards nPos.
        const CLeadBytes& leads = CLeadBytes::Ansi();
        size_t k = static_cast<size_t>(m_nKnown - nPos);
        while (k >= 2 && leads.IsLead(p[k - 1]))
            k -= 2;
        if (k <= 1)
            m_nFloor = nPos + k;
        else
            m_nFloor = StartsAt(p, nBack, nPos, m_nFloor) ? nPos : nPos + 1;
    }
    if (m_nKnown < m_nFloor)
        m_nKnown = m_nFloor;
}

size_t CAnsiEncoding::TrimBefore(const char* pChars, size_t n, size_t nBack, uint64_t nPos)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pChars);
    const size_t nFront = n > 0 && !StartsAt(p, nBack, nPos, m_nFloor) ? 1 : 0;
    // Stepping by characters: a lead byte followed by a line feed takes it for its trail byte, as the
    // code page's string functions do.
    const CLeadBytes& leads = CLeadBytes::Ansi();
    size_t nLineFeed = nFront;
    const size_t nWhole = nFront + WholeCharacters(p + nFront, n - nFront);
    for (size_t c = nFront; c < nWhole; c += leads.IsLead(p[c]) ? 2 : 1)
        if (p[c] == '\n')
            nLineFeed = c;
    return nLineFeed;
}

size_t CAnsiEncoding::TrimAfter(const char* pChars, size_t n, uint64_t)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pChars);
    const CLeadBytes& leads = CLeadBytes::Ansi();
    const size_t nWhole = WholeCharacters(p, n);
    for (size_t c = 0; c < nWhole; c += leads.IsLead(p[c]) ? 2 : 1)
        if (p[c] == '\r' && c + 1 < nWhole && p[c + 1] == '\n')
            return c;
    return nWhole;
}

void CAnsiEncoding::AppendShown(const char* p, size_t n, std::wstring& out) const
{
    if (n == 0)
        return;
    const int nWide = MultiByteToWideChar(CP_ACP, 0, p, static_cast<int>(n), nullptr, 0);
    if (nWide <= 0)
        return;
    const size_t nOld = out.size();
    out.resize(nOld + static_cast<size_t>(nWide));
    MultiByteToWideChar(CP_ACP, 0, p, static_cast<int>(n), &out[nOld], nWide);
}
