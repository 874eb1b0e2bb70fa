// CPairMatcher: a table of pairs, each find text replaced by its own replacement, all found in one pass
// (CPairAutomaton): the occurrence that begins first, the longest there, the first pair of equal texts;
// the search goes on after each occurrence, so a replacement is never searched again.
#pragma once
#include "engine/match/Matcher.h"
#include "engine/encoding/TextEncoding.h"
#include "engine/match/PairAutomaton.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTextEncoding;

class CPairMatcher : public CMatcher {
public:
    // One pair in the file's encoding. strFind empty: its text has a character the encoding lacks, and
    // it cannot occur. bHeld false: the replacement has such a character; finding the pair fails the file.
    struct Pair {
        std::string strFind, strReplacement;
        bool bHeld = true;
    };

    // The pairs in one encoding with their automaton: made once for a run and each encoding, and shared
    // by the files read in it.
    struct Table {
        Table(std::vector<Pair> pairs, CTextEncoding::Kind kind);
        std::vector<Pair> pairs;
        std::unique_ptr<CPairAutomaton> pAutomaton;
    };

    // nStart: where the search begins (behind the byte-order mark). enc must outlive the object, and be
    // of the table's encoding.
    CPairMatcher(std::shared_ptr<const Table> pTable, CTextEncoding& enc, uint64_t nStart);
    CPairMatcher(std::vector<Pair> pairs, CTextEncoding& enc, uint64_t nStart);
    ~CPairMatcher() override;
    CPairMatcher(const CPairMatcher&) = delete;
    CPairMatcher& operator=(const CPairMatcher&) = delete;

    // FOUND with the pair's replacement, CANNOT_ENCODE where that replacement is not held, or DONE.
    Result Next(Source& source, Occurrence& occurrence) override;
    void Shown(std::wstring& strFound, std::wstring& strReplacement) override;

    // A search that lists only: a replacement the encoding cannot hold fails nothing.
    bool m_bListOnly = false;

    // The index in the table of the pair Next found last.
    int LastPair() const { return static_cast<int>(m_nLast); }
    // The longest find text in bytes: how far an occurrence may reach past the reader's window.
    size_t LongestFind() const { return m_pAutomaton->Longest(); }

private:
    // Where a character begins at or after nPos; for the places the search cannot tell itself.
    uint64_t StartFrom(Source& source, uint64_t nPos, uint64_t nEnd);

    std::shared_ptr<const Table> m_pTable;
    const std::vector<Pair>& m_pairs;
    CTextEncoding& m_enc;
    const CPairAutomaton* m_pAutomaton;
    bool m_bChecked;                       // each occurrence's start is asked of the encoding
    uint64_t m_nPos;                       // the search goes on from here
    bool m_bKnownStart = true;             // a character begins at m_nPos
    uint64_t m_nWindowStart = UINT64_MAX;  // the window m_nPos lies in
    uint64_t m_nLive = 0, m_nLiveWindow = UINT64_MAX;  // the live run found last, and in which window
    size_t m_nLast = 0;
};
