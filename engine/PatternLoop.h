// CPatternLoop: one file's run with the search options set: the pattern's occurrences (CPatternSearch) put
// to the user, decided and handed to the rewrite as CReplaceEngine's literal loop does with its byte search.
#pragma once
#include "engine/match/PatternSearch.h"
#include <windows.h>
#include <cstdint>

class CFileReader;
class COccurrenceStore;
class CReplaceEngine;
class CRewrite;
class CTextEncoding;

// The loop is the search's source of bytes too: before the reader lets go of bytes, those the search has
// passed without an occurrence go to the new content, as the literal loop's window step does.
class CPatternLoop : private CPatternSearch::Source {
public:
    // The file as the engine holds it: its bytes, their encoding and its new content. bReplaced (the new
    // content has begun) and nCopied (the bytes before it are decided) are the engine's, which finishes
    // the file with them. pOccurrences: where a search-only run lists what it finds, if anywhere.
    CPatternLoop(CReplaceEngine& engine, LPCWSTR lpszPath, CFileReader& bytes, CTextEncoding& enc, CRewrite& out,
                 bool& bReplaced, uint64_t& nCopied, COccurrenceStore* pOccurrences);
    CPatternLoop(const CPatternLoop&) = delete;
    CPatternLoop& operator=(const CPatternLoop&) = delete;

    // The occurrences of matcher's pattern, with the same questions and answers as the literal loop.
    // False: no memory for the new content. pszFailed: a remark for a row whose file is to be left as
    // it was.
    bool Run(CPatternMatcher& matcher, bool bSearchOnly, int& nFound, int& nReplaced, const char*& pszFailed);

private:
    const char* Bytes(uint64_t nPos, size_t& n) override;
    uint64_t RunEnd(uint64_t nPos) override;
    uint64_t NextRun(uint64_t nPos) override;
    uint64_t Size() override;

    CReplaceEngine& m_engine;
    LPCWSTR m_lpszPath;
    CFileReader& m_bytes;
    CTextEncoding& m_enc;
    CRewrite& m_out;
    bool& m_bReplaced;
    uint64_t& m_nCopied;
    COccurrenceStore* m_pOccurrences;
    uint64_t m_nHistory;  // bytes kept behind the next occurrence for its before-text
    const CPatternSearch* m_pSearch = nullptr;
    uint64_t m_nReleased = 0;
};
