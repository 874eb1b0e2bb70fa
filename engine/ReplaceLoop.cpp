/*
 * Drives a matcher over one file and turns each occurrence into a listing, a question or a
 * replacement. Run pulls occurrences one at a time, while the matcher calls back through the
 * Source methods for bytes and reports progress to Pass, which lets go of what lies behind.
 * Replace, Pass and CopyRest share m_nCopied, the position where copying of original bytes
 * resumes, so the new content is built in file order. CopyRest belongs after Run, once something
 * was replaced.
 */
#include "engine/ReplaceLoop.h"
#include "engine/ConfirmDlg.h"
#include "engine/FileReader.h"
#include "engine/ReplaceEngine.h"
#include "engine/Rewrite.h"
#include "engine/encoding/TextEncoding.h"
#include "engine/found/OccurrenceText.h"
#include <new>

CReplaceLoop::CReplaceLoop(CReplaceEngine& engine, LPCWSTR lpszPath, CFileReader& bytes, CTextEncoding& enc,
                           CRewrite& out, COccurrenceStore* pOccurrences)
    : m_engine(engine), m_lpszPath(lpszPath), m_bytes(bytes), m_enc(enc), m_out(out), m_pOccurrences(pOccurrences),
      m_nMark(enc.MarkLength()), m_nHistory(pOccurrences ? COccurrenceText::LINE_HISTORY : CFileReader::HISTORY)
{
}

CMatcher::Result CReplaceLoop::Run(CMatcher& matcher, bool bSearchOnly, int& nFound, int& nReplaced)
{
    for (;;) {
        CMatcher::Occurrence occurrence;
        const CMatcher::Result r = matcher.Next(*this, occurrence);
        if (r != CMatcher::FOUND)
            return r;
        if (bSearchOnly) {
            nFound = CReplaceEngine::Increment(nFound);
            m_engine.CountPair(occurrence.nPair, false);
            if (m_pOccurrences)
                COccurrenceText::ListOccurrence(m_bytes, m_nMark, occurrence.nStart, occurrence.nEnd, *m_pOccurrences,
                                                matcher.Listed());
            continue;
        }
        const int nDecision = Decide(matcher, occurrence);
        // A stop came before the question was put: the occurrence was neither asked about nor decided, and
        // is not counted.
        if (nDecision == DECISION_STOPPED)
            return CMatcher::DONE;
        nFound = CReplaceEngine::Increment(nFound);
        const bool bReplace = nDecision == DECISION_REPLACE || nDecision == DECISION_REPLACE_ALL;
        m_engine.CountPair(occurrence.nPair, bReplace);
        if (bReplace) {
            Replace(occurrence);
            nReplaced = CReplaceEngine::Increment(nReplaced);
        }
        // The occurrence answered this way is already counted as found but not replaced;
        // replacements made before it stand.
        if (nDecision == DECISION_CANCEL_ALL)
            return CMatcher::DONE;
    }
}

int CReplaceLoop::Decide(CMatcher& matcher, const CMatcher::Occurrence& occurrence)
{
    // Returns before any context is built, so Replace all spares that work for each occurrence.
    if (m_engine.m_nDecision == DECISION_REPLACE_ALL)
        return DECISION_REPLACE_ALL;
    std::wstring strFound, strReplacement;
    matcher.Shown(strFound, strReplacement);
    CStringW strFindContext, strReplaceContext;
    COccurrenceText::MakeContexts(m_bytes, m_enc, m_nMark, occurrence.nStart, occurrence.nEnd, strFound, strReplacement,
                                  strFindContext, strReplaceContext);
    return m_engine.Decide(m_lpszPath, strFindContext, strReplaceContext);
}

void CReplaceLoop::Replace(const CMatcher::Occurrence& occurrence)
{
    // The new file comes into being at the first replacement, and the bytes before it with it.
    if (!m_bReplaced && !m_out.Begin(m_bytes.Size() + m_bytes.Size() / 8 + occurrence.nReplacement))
        throw std::bad_alloc();
    // With m_nCopied at 0 and an occurrence at 10 to 13, bytes 0 to 9 go out, then the
    // replacement, and copying resumes at 13. Occurrences must therefore come in ascending order
    // without overlap.
    m_bytes.CopyTo(m_out, m_nCopied, occurrence.nStart);
    m_out.Append(occurrence.pReplacement, occurrence.nReplacement);
    m_nCopied = occurrence.nEnd;
    m_bReplaced = true;
}

void CReplaceLoop::CopyRest()
{
    m_bytes.CopyTo(m_out, m_nCopied, m_bytes.Size());
    m_nCopied = m_bytes.Size();
}

uint64_t CReplaceLoop::Size()
{
    return m_bytes.Size();
}

const char* CReplaceLoop::Bytes(uint64_t nPos, size_t& n)
{
    m_bytes.ReadTo(nPos + 1);
    // If WINDOW were 100, position 250 would give a window end of 300 and n = 50, less where the
    // file ends sooner. nPos must not exceed Size(), or the unsigned subtraction wraps.
    const uint64_t nWindowEnd = (nPos / CFileReader::WINDOW + 1) * CFileReader::WINDOW;
    const uint64_t nEnd = nWindowEnd < m_bytes.Size() ? nWindowEnd : m_bytes.Size();
    n = static_cast<size_t>(nEnd - nPos);
    return m_bytes.At(nPos);
}

const char* CReplaceLoop::Held(uint64_t& nBase)
{
    nBase = m_bytes.Base();
    return m_bytes.At(nBase);
}

uint64_t CReplaceLoop::RunEnd(uint64_t nPos, uint64_t nAtLeast)
{
    return m_bytes.LiveTo(nPos, nAtLeast);
}

uint64_t CReplaceLoop::NextRun(uint64_t nPos)
{
    // Strictly after nPos: with a slice of 100, both 200 and 250 give 300.
    return (nPos / m_bytes.Slice() + 1) * m_bytes.Slice();
}

void CReplaceLoop::Pass(uint64_t nFloor)
{
    // Room behind the next occurrence for its before-text.
    const uint64_t nKeep = nFloor > m_nHistory ? nFloor - m_nHistory : 0;
    if (nKeep > m_nReleased && nKeep >= m_bytes.Base()) {
        // A replacement may already have moved m_nCopied beyond nKeep. Before the first one
        // nothing is copied here and m_nCopied stays 0, so Replace later starts from the file's
        // beginning.
        if (m_bReplaced && nKeep > m_nCopied) {
            m_bytes.CopyTo(m_out, m_nCopied, nKeep);
            m_nCopied = nKeep;
        }
        // Must precede Release, while the bytes from Base() up to nKeep are still held.
        m_enc.Keep(m_bytes.At(nKeep), static_cast<size_t>(nKeep - m_bytes.Base()), nKeep);
        m_bytes.Release(nKeep);
        m_nReleased = nKeep;
    }
    // Rounding down to a window start keeps the read target unchanged until the search enters
    // another window.
    m_bytes.ReadTo(nFloor / CFileReader::WINDOW * CFileReader::WINDOW + CFileReader::READ_AHEAD);
}
