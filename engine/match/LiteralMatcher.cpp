#include "engine/match/LiteralMatcher.h"
#include "engine/encoding/TextEncoding.h"
#include "engine/FileReader.h"
#include <utility>

namespace {
// The reader's windows, which the search keeps to: each is searched to its end with a bound that does not
// move, a run before a zero at most.
const uint64_t WINDOW = CFileReader::WINDOW;
}

CLiteralMatcher::CLiteralMatcher(std::string strFind, std::string strReplace, bool bReplaceHeld, CTextEncoding& enc,
                                 uint64_t nStart)
    : m_strFind(std::move(strFind)), m_strReplace(std::move(strReplace)), m_bReplaceHeld(bReplaceHeld), m_enc(enc),
      m_search(m_strFind.data(), m_strFind.size(), enc.LeadBytes()), m_nPos(nStart)
{
}

CMatcher::Result CLiteralMatcher::Next(Source& source, Occurrence& occurrence)
{
    const uint64_t nFind = m_strFind.size();
    // Nothing of the file need be read for a text it cannot hold.
    if (nFind == 0)
        return DONE;
    while (m_nPos < source.Size()) {
        if (m_nPos / WINDOW * WINDOW != m_nWindowStart) {
            // On to the next window: what lies well behind the search is decided, and goes; the window
            // after this one is read ahead.
            m_nWindowStart = m_nPos / WINDOW * WINDOW;
            source.Pass(m_nPos);
        }
        // The window's bounds are fixed whatever m_nPos is inside it, so the search can go on from where
        // it was; an occurrence may still reach past the window's end.
        const uint64_t nWindowEnd = m_nWindowStart + WINDOW;
        const uint64_t nReach = nWindowEnd + nFind - 1;
        // Within one window a position before the run's end found last lies in that same run.
        if (m_nLiveWindow != m_nWindowStart || m_nPos >= m_nLive) {
            m_nLive = source.RunEnd(m_nPos, nReach);
            m_nLiveWindow = m_nWindowStart;
        }
        const uint64_t nSearchEnd = m_nLive < nReach ? m_nLive : nReach;
        uint64_t q = Find(source, m_nPos, nSearchEnd);
        // A match that does not begin a character (in UTF-8 or UTF-16) is passed over.
        while (q != nSearchEnd && !IsStart(source, q))
            q = Find(source, q + 1, nSearchEnd);
        if (q == nSearchEnd) {
            m_nPos = m_nLive < nReach ? source.NextRun(m_nLive) : nWindowEnd;
            continue;
        }
        if (!m_bReplaceHeld)
            return CANNOT_ENCODE;
        m_nPos = q + nFind;
        occurrence.nStart = q;
        occurrence.nEnd = m_nPos;
        occurrence.pReplacement = m_strReplace.data();
        occurrence.nReplacement = m_strReplace.size();
        return FOUND;
    }
    return DONE;
}

void CLiteralMatcher::Shown(std::wstring& strFound, std::wstring& strReplacement)
{
    m_enc.AppendShown(m_strFind.data(), m_strFind.size(), strFound);
    m_enc.AppendShown(m_strReplace.data(), m_strReplace.size(), strReplacement);
}

uint64_t CLiteralMatcher::Find(Source& source, uint64_t nFrom, uint64_t nTo)
{
    if (nTo < nFrom + m_strFind.size())
        return nTo;
    uint64_t nBase = 0;
    const char* p = source.Held(nBase);
    // The bytes held were moved: the same pointer holds another text.
    if (nBase != m_nSearchBase) {
        m_search.Forget();
        m_nSearchBase = nBase;
    }
    // In a double-byte code page the search passes over matches inside a character itself, from a start
    // the encoding knows: in a file of one such character repeated, every other byte can begin a match,
    // and asking the encoding about each costs many times the search.
    const uint64_t nStart = m_enc.KnownStart(nFrom);
    return nBase + m_search.Find(p, static_cast<size_t>(nFrom - nBase), static_cast<size_t>(nTo - nBase),
                                 static_cast<size_t>(nStart - nBase));
}

bool CLiteralMatcher::IsStart(Source& source, uint64_t nPos)
{
    uint64_t nBase = 0;
    const char* p = source.Held(nBase);
    return m_enc.IsStart(p + (nPos - nBase), static_cast<size_t>(nPos - nBase), nPos);
}
