// CPairCounts: how many occurrences of each pair of a table a run found and replaced, counted file by
// file: a file's counts join the run's only where its row shows counts.
#pragma once
#include <cstddef>
#include <vector>

class CPairCounts {
public:
    struct Count {
        int nFound = 0, nReplaced = 0;
    };

    // A new run over a table of nPairs pairs; 0 for a run without one, which counts nothing.
    void Reset(size_t nPairs);
    // One occurrence of a pair in the file being done.
    void Add(size_t nPair, bool bReplaced);
    // The file's counts join the run's; or they are dropped, its row showing none.
    void KeepFile();
    void DropFile();

    // The run's counts, pair by pair.
    const std::vector<Count>& Totals() const { return m_totals; }

private:
    std::vector<Count> m_totals, m_file;
    std::vector<size_t> m_touched;  // the pairs m_file counts for; the cost of a file is what it found
};
