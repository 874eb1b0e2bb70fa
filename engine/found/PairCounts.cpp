/*
 * Tallies finds and replacements per pair in a scratch table for the current file, which is then
 * added to the run's totals or discarded. Reset must size both tables first, since Add ignores a
 * pair outside them.
 */
#include "engine/found/PairCounts.h"
#include "engine/ReplaceEngine.h"

void CPairCounts::Reset(size_t nPairs)
{
    m_totals.assign(nPairs, Count());
    m_file.assign(nPairs, Count());
    m_touched.clear();
}

void CPairCounts::Add(size_t nPair, bool bReplaced)
{
    if (nPair >= m_file.size())
        return;
    Count& c = m_file[nPair];
    // Both counts still zero means the pair is not yet listed for this file.
    if (c.nFound == 0 && c.nReplaced == 0)
        m_touched.push_back(nPair);
    c.nFound = CReplaceEngine::Increment(c.nFound);
    if (bReplaced)
        c.nReplaced = CReplaceEngine::Increment(c.nReplaced);
}

void CPairCounts::KeepFile()
{
    for (size_t i : m_touched) {
        Count& t = m_totals[i];
        // Wrapping past the largest value, as a row's counts do.
        t.nFound = static_cast<int>(static_cast<unsigned>(t.nFound) + static_cast<unsigned>(m_file[i].nFound));
        t.nReplaced = static_cast<int>(static_cast<unsigned>(t.nReplaced) + static_cast<unsigned>(m_file[i].nReplaced));
    }
    // Clearing what was just added keeps a second call from adding it twice.
    DropFile();
}

void CPairCounts::DropFile()
{
    for (size_t i : m_touched)
        m_file[i] = Count();
    m_touched.clear();
}
