#include "engine/AnsiEncoding.h"
#include "engine/TextSearch.h"

namespace {
// Lead bytes of the ANSI code page, looked up once: the code page does not change while we run.
struct LeadBytes {
    bool lead[256];
    LeadBytes()
    {
        for (int i = 0; i < 256; ++i)
            lead[i] = IsDBCSLeadByte(static_cast<BYTE>(i)) != FALSE;
    }
};

const bool* Leads()
{
    static const LeadBytes s_leads;
    return s_leads.lead;
}
}

// A lead byte and its trail byte make one character. A byte that is no lead byte always ends a character,
// so only the run of lead bytes just before a position matters: an even number of them, back to such a
// byte or to a known start, means the position begins a character.
bool CAnsiEncoding::IsCharStart(const char* p, size_t& nKnown, size_t nPos)
{
    const bool* lead = Leads();
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    size_t k = nPos;
    while (k > nKnown && lead[u[k - 1]])
        --k;
    const bool bStart = ((nPos - k) & 1) == 0;
    // When nPos is inside a character, that character began one byte earlier.
    nKnown = bStart ? nPos : nPos - 1;
    return bStart;
}

// A lead byte just before a character start cannot begin a character there, so it is the trail byte of
// one that began a byte earlier: from a start above, pairs of lead bytes lead down to nPos.
size_t CAnsiEncoding::CharStartNear(const char* p, size_t nBelow, size_t nPos, size_t nAbove)
{
    const bool* lead = Leads();
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    size_t k = nAbove;
    while (k >= nPos + 2 && lead[u[k - 1]])
        k -= 2;
    if (k <= nPos + 1)
        return k;
    return IsCharStart(p, nBelow, nPos) ? nPos : nPos + 1;
}

size_t CAnsiEncoding::FindZero(const char* p, size_t n)
{
    return CTextSearch::FindByte(p, n, '\0');
}

void CAnsiEncoding::TrimToCharacters(const char* p, size_t nKnown, size_t& nFrom, size_t& nTo)
{
    const bool* lead = Leads();
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    size_t c = nKnown;
    while (c < nFrom)
        c += lead[u[c]] ? 2 : 1;
    nFrom = c;
    size_t nLastStart = c;
    while (c < nTo) {
        nLastStart = c;
        c += lead[u[c]] ? 2 : 1;
    }
    if (c > nTo)
        nTo = nLastStart;
    if (nTo < nFrom)
        nTo = nFrom;
}

CString CAnsiEncoding::Show(const char* p, size_t n)
{
    return CString(p, static_cast<int>(n));
}
