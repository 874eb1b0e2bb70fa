#include "engine/match/PatternSearch.h"
#include "engine/ReplaceEngine.h"
#include <algorithm>

namespace {
// A match longer than the find box shows: its start, "…", its end.
std::wstring Shortened(const std::wstring& s)
{
    const size_t nSide = CReplaceEngine::CONTEXT_LENGTH;
    if (s.size() <= 2 * nSide + 1)
        return s;
    size_t nHead = nSide, nTail = s.size() - nSide;
    // Never half a surrogate pair.
    if (nHead > 0 && s[nHead - 1] >= 0xD800 && s[nHead - 1] <= 0xDBFF)
        --nHead;
    if (s[nTail] >= 0xDC00 && s[nTail] <= 0xDFFF)
        ++nTail;
    return s.substr(0, nHead) + L"\x2026" + s.substr(nTail);
}
}

CPatternSearch::CPatternSearch(CPatternMatcher& matcher, CTextEncoding::Kind kind, uint64_t nStart, size_t nPiece)
    : m_matcher(matcher), m_kind(kind), m_text(kind, nStart), m_nPiece(nPiece), m_filter(matcher, kind),
      m_nFeed(nPiece), m_nFed(nStart)
{
}

void CPatternSearch::Feed(Source& source)
{
    const uint64_t nSize = source.Size();
    if (m_nFed >= nSize) {
        m_text.Finish();
        m_bEnd = true;
        return;
    }
    const uint64_t nRunEnd = source.RunEnd(m_nFed, m_nFed + PIECE);
    if (nRunEnd <= m_nFed) {
        // Unsearched bytes: a character their start cuts does not decode, and they are a barrier. What lies
        // behind the search goes here too: a long stretch of them (a sparse file's zeros) would all be held.
        source.Pass(Floor());
        uint64_t nNext = source.NextRun(m_nFed);
        if (nNext > nSize)
            nNext = nSize;
        m_text.Finish();
        m_text.AppendBarrier(static_cast<size_t>(nNext - m_nFed));
        m_nFed = nNext;
        return;
    }
    source.Pass(Floor());
    size_t n = 0;
    const char* p = source.Bytes(m_nFed, n);
    if (n > m_nFeed)
        n = m_nFeed;
    if (n > nRunEnd - m_nFed)
        n = static_cast<size_t>(nRunEnd - m_nFed);
    m_text.Append(p, n);
    m_nFed += n;
    m_nFeed = m_nFeed < m_nPiece / 2 ? 2 * m_nFeed : m_nPiece;
}

bool CPatternSearch::PassOver(Source& source)
{
    if (!m_filter.IsOn() || m_nFrom < m_text.Size() || m_bAfterEmpty)
        return false;
    const uint64_t nRunEnd = source.RunEnd(m_nFed, m_nFed + PIECE);
    if (nRunEnd <= m_nFed)
        return false;
    source.Pass(Floor());
    size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(source.Bytes(m_nFed, n));
    if (n > nRunEnd - m_nFed)
        n = static_cast<size_t>(nRunEnd - m_nFed);
    // Without a byte found, up to the end of what is held: the next pass goes on from there.
    const size_t nFound = m_filter.Find(p, n);
    const size_t nContext = m_filter.ContextBytes(m_matcher.LookBehind());
    if (nFound < nContext + MIN_PASS)
        return false;
    const size_t nStart = m_filter.StartBefore(p, nFound - nContext);
    if (nStart == 0)
        return false;
    m_text.Restart(m_nFed + nStart);
    m_nFed += nStart;
    m_nFrom = 0;
    m_nFeed = std::min<size_t>(FIRST_PIECE, m_nPiece);
    return true;
}

CPatternSearch::Result CPatternSearch::Next(Source& source, uint64_t& nStart, uint64_t& nEnd)
{
    for (;;) {
        size_t s = 0, e = 0;
        const CPatternMatcher::Result r =
            m_matcher.Find(m_text.Units(), m_text.Size(), m_nFrom, !m_bEnd, m_bAfterEmpty, s, e);
        if (r == CPatternMatcher::TOO_COMPLEX)
            return TOO_COMPLEX;
        if (r == CPatternMatcher::FOUND) {
            nStart = m_text.PosOf(s);
            nEnd = m_text.PosOf(e);
            if (nEnd - nStart > MAX_MATCH)
                return TOO_LONG;
            m_nFoundStart = s;
            m_nFoundEnd = e;
            m_nFrom = e;
            m_bAfterEmpty = s == e;
            return FOUND;
        }
        if (m_bEnd)
            return DONE;
        // Nothing begins before s: the search goes on from there with more of the file.
        if (s > m_nFrom) {
            m_nFrom = s;
            m_bAfterEmpty = false;
        }
        if (r == CPatternMatcher::PARTIAL) {
            // Held open past what a match may hold: too long where it would run to the end of what is held;
            // otherwise read on at once as far as it is followed, to learn whether it ends or fails.
            const uint64_t nOpenFrom = m_text.PosOf(s);
            const uint64_t nOpen = m_text.PosOf(m_text.Size()) - nOpenFrom;
            if (nOpen > MAX_MATCH) {
                if (nOpen > MAX_FOLLOW || m_matcher.RunsToEnd(m_text.Units(), m_text.Size(), s))
                    return TOO_LONG;
                while (!m_bEnd && m_text.PosOf(m_text.Size()) <= nOpenFrom + MAX_FOLLOW)
                    Feed(source);
                continue;
            }
        }
        if (r == CPatternMatcher::NONE && PassOver(source)) {
            Feed(source);
            continue;
        }
        const size_t nBack = m_matcher.LookBehind();
        const size_t nDrop = m_nFrom > nBack ? m_nFrom - nBack : 0;
        // Dropping costs a move of what is kept: done once a piece's worth can go.
        if (nDrop >= m_nPiece) {
            m_text.DropFront(nDrop);
            m_nFrom -= nDrop;
        }
        Feed(source);
    }
}

std::wstring CPatternSearch::Found() const
{
    return std::wstring(m_text.Units() + m_nFoundStart, m_nFoundEnd - m_nFoundStart);
}

bool CPatternSearch::Replacement(std::wstring& out)
{
    return m_matcher.Substitute(m_text.Units(), m_text.Size(), out);
}

CMatcher::Result CPatternSearch::Next(Source& source, Occurrence& occurrence)
{
    const Result r = Next(source, occurrence.nStart, occurrence.nEnd);
    if (r != FOUND)
        return r;
    occurrence.nPair = m_matcher.LastPair();
    if (!Replacement(m_strReplacement))
        return TOO_COMPLEX;
    if (m_bListOnly)
        m_strReplacementBytes.clear();
    else if (!CTextEncoding::Encode(m_kind, m_strReplacement.data(), m_strReplacement.size(), m_strReplacementBytes))
        return CANNOT_ENCODE;
    occurrence.pReplacement = m_strReplacementBytes.data();
    occurrence.nReplacement = m_strReplacementBytes.size();
    return FOUND;
}

void CPatternSearch::Shown(std::wstring& strFound, std::wstring& strReplacement)
{
    strFound = Shortened(Found());
    strReplacement = Shortened(m_strReplacement);
}

const wchar_t* CPatternSearch::Listed() const
{
    return m_matcher.IsRegex() ? m_strReplacement.c_str() : nullptr;
}
