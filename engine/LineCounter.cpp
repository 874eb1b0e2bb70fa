#include "engine/LineCounter.h"

namespace {
const unsigned LF = 0x0A;
const unsigned CR = 0x0D;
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
        // A byte loop the compiler can widen: every CR, and every LF without a CR before it.
        unsigned prev = i > 0 ? p[i - 1] : (m_bAfterCR ? CR : 0);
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
