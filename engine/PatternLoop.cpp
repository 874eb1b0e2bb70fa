/*
 * Takes a file's pattern matches one by one and either lists them or asks about them and builds
 * the new content. Run drives the search, which calls back into Bytes, RunEnd, NextRun and Size
 * for its input, so the window moves on while Run waits in Next. Run and Bytes both advance
 * m_nCopied, the point before which the old bytes are already written or replaced.
 */
#include "engine/PatternLoop.h"
#include "engine/ConfirmDlg.h"
#include "engine/FileReader.h"
#include "engine/match/MatchText.h"
#include "engine/found/OccurrenceText.h"
#include "engine/ReplaceEngine.h"
#include "engine/Rewrite.h"
#include "engine/encoding/TextEncoding.h"

namespace {
const char REMARK_TOO_LONG[] = "匹配内容过长";
const char REMARK_TOO_COMPLEX[] = "表达式过于复杂";
const char REMARK_CANNOT_ENCODE[] = "编码不能表示替换文本";

// A match longer than the find box shows: its start, "…", its end.
std::wstring Shortened(const std::wstring& s)
{
    const size_t nSide = CReplaceEngine::CONTEXT_LENGTH;
    // The cut form is up to 2 * nSide + 1 long itself: with a side of 10, 21 characters stay whole
    // and 22 are cut.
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

CPatternLoop::CPatternLoop(CReplaceEngine& engine, LPCWSTR lpszPath, CFileReader& bytes, CTextEncoding& enc,
                           CRewrite& out, bool& bReplaced, uint64_t& nCopied, COccurrenceStore* pOccurrences)
    : m_engine(engine), m_lpszPath(lpszPath), m_bytes(bytes), m_enc(enc), m_out(out), m_bReplaced(bReplaced),
      m_nCopied(nCopied), m_pOccurrences(pOccurrences),
      m_nHistory(pOccurrences ? COccurrenceText::LINE_HISTORY : CFileReader::HISTORY)
{
}

bool CPatternLoop::Run(CPatternMatcher& matcher, bool bSearchOnly, int& nFound, int& nReplaced, const char*& pszFailed)
{
    const uint64_t nMark = m_enc.MarkLength();
    CPatternSearch search(matcher, m_enc.GetKind(), nMark);
    // Bytes asks for the floor through this pointer, so it is set before the first Next; it points
    // to a local and is good only during this call.
    m_pSearch = &search;
    for (;;) {
        uint64_t q = 0, nEnd = 0;
        const CPatternSearch::Result r = search.Next(*this, q, nEnd);
        if (r == CPatternSearch::DONE)
            return true;
        std::wstring strReplacement;
        std::string strBytes;
        if (r == CPatternSearch::TOO_LONG)
            pszFailed = REMARK_TOO_LONG;
        else if (r == CPatternSearch::TOO_COMPLEX || !search.Replacement(strReplacement))
            pszFailed = REMARK_TOO_COMPLEX;
        // A search reports what Replace all would, a replacement the file cannot hold included.
        else if (!CMatchText::Encode(m_enc.GetKind(), strReplacement.data(), strReplacement.size(), strBytes))
            pszFailed = REMARK_CANNOT_ENCODE;
        // pszFailed is not cleared here, so it must come in null. The failed match is not counted,
        // listed or asked about.
        if (pszFailed)
            return true;

        if (bSearchOnly) {
            nFound = CReplaceEngine::Increment(nFound);
            if (m_pOccurrences)
                COccurrenceText::ListOccurrence(m_bytes, nMark, q, nEnd, *m_pOccurrences,
                                                m_engine.GetOptions().bRegex ? strReplacement.c_str() : nullptr);
            continue;
        }
        if (m_engine.m_nDecision != DECISION_REPLACE_ALL) {
            CStringW strFindContext, strReplaceContext;
            COccurrenceText::MakeContexts(m_bytes, m_enc, nMark, q, nEnd, Shortened(search.Found()),
                                          Shortened(strReplacement), strFindContext, strReplaceContext);
            m_engine.m_nDecision = m_engine.Ask(m_lpszPath, strFindContext, strReplaceContext);
            // A stop came before the question was put: the occurrence was neither asked about nor decided.
            if (m_engine.m_nDecision == DECISION_STOPPED) {
                m_engine.m_nDecision = DECISION_CANCEL_ALL;
                return true;
            }
        }
        // Counted after the question, so a refused match counts as found and a stopped one does
        // not.
        nFound = CReplaceEngine::Increment(nFound);
        if (m_engine.m_nDecision == DECISION_REPLACE || m_engine.m_nDecision == DECISION_REPLACE_ALL) {
            if (!m_bReplaced && !m_out.Begin(m_bytes.Size() + m_bytes.Size() / 8 + strBytes.size()))
                return false;
            // The untouched bytes go first, then the replacement, and m_nCopied jumps over the
            // match: with 100 copied and a match from 150 to 160, 50 bytes and the replacement are
            // written and copying goes on from 160.
            m_bytes.CopyTo(m_out, m_nCopied, q);
            m_out.Append(strBytes.data(), strBytes.size());
            m_nCopied = nEnd;
            m_bReplaced = true;
            nReplaced = CReplaceEngine::Increment(nReplaced);
        }
        if (m_engine.m_nDecision == DECISION_CANCEL_ALL)
            return true;
    }
}

const char* CPatternLoop::Bytes(uint64_t nPos, size_t& n)
{
    // Room behind the next occurrence for its before-text.
    const uint64_t nFloor = m_pSearch->Floor();
    // The positions are unsigned, so a floor smaller than the history must give 0 and not wrap.
    const uint64_t nKeep = nFloor > m_nHistory ? nFloor - m_nHistory : 0;
    if (nKeep > m_nReleased && nKeep >= m_bytes.Base()) {
        if (m_bReplaced && nKeep > m_nCopied) {
            m_bytes.CopyTo(m_out, m_nCopied, nKeep);
            m_nCopied = nKeep;
        }
        // Keep is given a pointer into the window and the count of bytes held before it, so it
        // runs before Release lets them go.
        m_enc.Keep(m_bytes.At(nKeep), static_cast<size_t>(nKeep - m_bytes.Base()), nKeep);
        m_bytes.Release(nKeep);
        m_nReleased = nKeep;
    }
    m_bytes.ReadTo(nPos + 1);
    // The next window boundary above nPos: with a window of 1000, 999 gives 1000 and 1000 gives
    // 2000.
    const uint64_t nWindowEnd = (nPos / CFileReader::WINDOW + 1) * CFileReader::WINDOW;
    const uint64_t nEnd = nWindowEnd < m_bytes.Size() ? nWindowEnd : m_bytes.Size();
    n = static_cast<size_t>(nEnd - nPos);
    return m_bytes.At(nPos);
}

uint64_t CPatternLoop::RunEnd(uint64_t nPos)
{
    return m_bytes.LiveTo(nPos, nPos + CPatternSearch::PIECE);
}

uint64_t CPatternLoop::NextRun(uint64_t nPos)
{
    // Strictly above nPos, so a search standing on a slice boundary still moves on: with slices of
    // 100, 200 gives 300.
    return (nPos / m_bytes.Slice() + 1) * m_bytes.Slice();
}

uint64_t CPatternLoop::Size()
{
    return m_bytes.Size();
}
