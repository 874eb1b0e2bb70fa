// CReplaceLoop: one file's run: each occurrence its matcher finds listed, or put to the user, decided and
// handed to the rewrite, and counted; and the file's bytes as the matcher reads them.
#pragma once
#include "engine/match/Matcher.h"
#include <windows.h>
#include <cstdint>

class CFileReader;
class COccurrenceStore;
class CReplaceEngine;
class CRewrite;
class CTextEncoding;

// The loop is the matcher's source of bytes: before the reader lets go of bytes, those the search has
// passed without an occurrence go to the new content, so what lies behind the search goes at one step,
// whichever matcher searches.
class CReplaceLoop : private CMatcher::Source {
public:
    // The file as the engine holds it: its bytes, their encoding and its new content; the engine asks
    // the questions and keeps their answers. pOccurrences: where a search-only run lists what it finds,
    // if anywhere. All must outlive the object.
    CReplaceLoop(CReplaceEngine& engine, LPCWSTR lpszPath, CFileReader& bytes, CTextEncoding& enc, CRewrite& out,
                 COccurrenceStore* pOccurrences);
    CReplaceLoop(const CReplaceLoop&) = delete;
    CReplaceLoop& operator=(const CReplaceLoop&) = delete;

    // Every occurrence matcher finds, or those up to the one answered with Cancel all. DONE, or the
    // matcher's failure, the file then to be left as it was. Raises std::bad_alloc when the new content
    // can have no memory.
    CMatcher::Result Run(CMatcher& matcher, bool bSearchOnly, int& nFound, int& nReplaced);

    // Whether the new content has begun: an occurrence was replaced.
    bool Replaced() const { return m_bReplaced; }
    // Whatever follows the last replacement, to the end of the file, goes into the new content unchanged.
    void CopyRest();

private:
    // The decision about the occurrence: the question put, unless Replace all was answered before.
    int Decide(CMatcher& matcher, const CMatcher::Occurrence& occurrence);
    void Replace(const CMatcher::Occurrence& occurrence);

    uint64_t Size() override;
    const char* Bytes(uint64_t nPos, size_t& n) override;
    const char* Held(uint64_t& nBase) override;
    uint64_t RunEnd(uint64_t nPos, uint64_t nAtLeast) override;
    uint64_t NextRun(uint64_t nPos) override;
    void Pass(uint64_t nFloor) override;

    CReplaceEngine& m_engine;
    LPCWSTR m_lpszPath;
    CFileReader& m_bytes;
    CTextEncoding& m_enc;
    CRewrite& m_out;
    COccurrenceStore* m_pOccurrences;
    uint64_t m_nMark;            // the byte-order mark's length, never shown
    uint64_t m_nHistory;         // bytes kept behind the search for the next occurrence's before-text
    bool m_bReplaced = false;
    uint64_t m_nCopied = 0;      // bytes before this are decided: in the new content, or, before the first
                                 // replacement, unchanged
    uint64_t m_nReleased = 0;    // the bytes before this have gone
};
