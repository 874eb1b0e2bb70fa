#include "engine/match/PairMatcher.h"
#include "engine/encoding/TextEncoding.h"
#include "engine/FileReader.h"
#include "engine/encoding/LeadBytes.h"
#include <utility>

namespace {
// The reader's windows, which the search keeps to, as CLiteralMatcher does: each is searched with a
// bound that does not move, the occurrences that begin in it seen whole however far they reach.
const uint64_t WINDOW = CFileReader::WINDOW;

CPairAutomaton* MakeAutomaton(const std::vector<std::string>& texts, CTextEncoding::Kind kind)
{
    switch (kind) {
    case CTextEncoding::UTF16LE:
    case CTextEncoding::UTF16BE:
        return new CPairAutomaton(texts, CPairAutomaton::UNITS);
    case CTextEncoding::ANSI:
        return new CPairAutomaton(texts, &CLeadBytes::Ansi());
    default:
        // A well-formed UTF-8 text begins with a byte that begins a character wherever it stands.
        return new CPairAutomaton(texts, nullptr);
    }
}
}

CPairMatcher::Table::Table(std::vector<Pair> pairsIn, CTextEncoding::Kind kind) : pairs(std::move(pairsIn))
{
    // The texts are lent to the automaton, not copied: a table may hold hundreds of thousands.
    std::vector<std::string> texts(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        texts[i].swap(pairs[i].strFind);
    try {
        pAutomaton.reset(MakeAutomaton(texts, kind));
    } catch (...) {
        for (size_t i = 0; i < pairs.size(); ++i)
            texts[i].swap(pairs[i].strFind);
        throw;
    }
    for (size_t i = 0; i < pairs.size(); ++i)
        texts[i].swap(pairs[i].strFind);
}

CPairMatcher::CPairMatcher(std::vector<Pair> pairs, CTextEncoding& enc, uint64_t nStart)
    : CPairMatcher(std::make_shared<Table>(std::move(pairs), enc.GetKind()), enc, nStart)
{
}

CPairMatcher::CPairMatcher(std::shared_ptr<const Table> pTable, CTextEncoding& enc, uint64_t nStart)
    : m_pTable(std::move(pTable)), m_pairs(m_pTable->pairs), m_enc(enc), m_pAutomaton(m_pTable->pAutomaton.get()),
      m_nPos(nStart)
{
    // In a code page the automaton keeps to its characters; in UTF-16 a surrogate pair is two of its
    // units, and its second half must still be passed over.
    m_bChecked = enc.GetKind() != CTextEncoding::ANSI;
}

CPairMatcher::~CPairMatcher()
{
}

CMatcher::Result CPairMatcher::Next(Source& source, Occurrence& occurrence)
{
    const uint64_t nLongest = m_pAutomaton->Longest();
    if (nLongest == 0)
        return DONE;
    while (m_nPos < source.Size()) {
        if (m_nPos / WINDOW * WINDOW != m_nWindowStart) {
            m_nWindowStart = m_nPos / WINDOW * WINDOW;
            source.Pass(m_nPos);
        }
        const uint64_t nWindowEnd = m_nWindowStart + WINDOW;
        const uint64_t nReach = nWindowEnd + nLongest - 1;
        if (m_nLiveWindow != m_nWindowStart || m_nPos >= m_nLive) {
            m_nLive = source.RunEnd(m_nPos, nReach);
            m_nLiveWindow = m_nWindowStart;
        }
        // Where the run ends within reach, every occurrence that begins in it ends by its end, and the
        // window takes them all; otherwise it takes those that begin in it.
        const bool bRunEnds = m_nLive < nReach;
        const uint64_t nEnd = bRunEnds ? m_nLive : nReach;
        const uint64_t nStarts = bRunEnds ? m_nLive : nWindowEnd;
        if (!m_bKnownStart) {
            m_nPos = StartFrom(source, m_nPos, nEnd);
            m_bKnownStart = true;
        }
        uint64_t nBase = 0;
        const char* p = source.Held(nBase);
        CPairAutomaton::Hit hit;
        const size_t nFrom = m_nPos < nStarts ? static_cast<size_t>(m_nPos - nBase) : 0;
        if (m_nPos >= nStarts ||
            !m_pAutomaton->Find(p, nFrom, static_cast<size_t>(nStarts - nBase), static_cast<size_t>(nEnd - nBase), hit)) {
            if (bRunEnds) {
                m_nPos = source.NextRun(m_nLive);
                m_bKnownStart = false;
            } else {
                m_nPos = m_nPos >= nStarts ? m_nPos : nBase + hit.nResume;
            }
            continue;
        }
        const uint64_t q = nBase + hit.nStart;
        // Passed over, and the search goes on from the next character.
        if (m_bChecked && !m_enc.IsStart(p + hit.nStart, hit.nStart, q)) {
            m_nPos = q + 1;
            m_bKnownStart = false;
            continue;
        }
        m_nPos = q + hit.nLength;
        m_nLast = hit.nPair;
        occurrence.nPair = hit.nPair;
        const Pair& pair = m_pairs[hit.nPair];
        if (!pair.bHeld && !m_bListOnly)
            return CANNOT_ENCODE;
        occurrence.nStart = q;
        occurrence.nEnd = m_nPos;
        occurrence.pReplacement = pair.strReplacement.data();
        occurrence.nReplacement = pair.strReplacement.size();
        return FOUND;
    }
    return DONE;
}

void CPairMatcher::Shown(std::wstring& strFound, std::wstring& strReplacement)
{
    const Pair& pair = m_pairs[m_nLast];
    m_enc.AppendShown(pair.strFind.data(), pair.strFind.size(), strFound);
    m_enc.AppendShown(pair.strReplacement.data(), pair.strReplacement.size(), strReplacement);
}

uint64_t CPairMatcher::StartFrom(Source& source, uint64_t nPos, uint64_t nEnd)
{
    // UTF-8's texts each begin a character by themselves.
    if (m_enc.GetKind() == CTextEncoding::UTF8)
        return nPos;
    uint64_t nBase = 0;
    const char* p = source.Held(nBase);
    while (nPos < nEnd && !m_enc.IsStart(p + (nPos - nBase), static_cast<size_t>(nPos - nBase), nPos))
        ++nPos;
    return nPos;
}
