// CLiteralMatcher: the find text as the file's bytes, found by the byte search (CTextSearch) window by
// window, where a character of the file's encoding begins; each replaced by the same bytes.
#pragma once
#include "engine/match/Matcher.h"
#include "engine/match/TextSearch.h"
#include <cstdint>
#include <string>

class CTextEncoding;

class CLiteralMatcher : public CMatcher {
public:
    // strFind and strReplace: the typed texts as enc's bytes; an empty strFind, a text the encoding cannot
    // hold, occurs nowhere. Without bReplaceHeld the replacement is one the encoding cannot hold, and the
    // first occurrence ends the search with CANNOT_ENCODE. nStart: where the search begins (behind the
    // byte-order mark). enc must outlive the object.
    CLiteralMatcher(std::string strFind, std::string strReplace, bool bReplaceHeld, CTextEncoding& enc,
                    uint64_t nStart);
    CLiteralMatcher(const CLiteralMatcher&) = delete;
    CLiteralMatcher& operator=(const CLiteralMatcher&) = delete;

    Result Next(Source& source, Occurrence& occurrence) override;
    void Shown(std::wstring& strFound, std::wstring& strReplacement) override;

private:
    // The first occurrence in [nFrom, nTo), or nTo; it may begin inside a character.
    uint64_t Find(Source& source, uint64_t nFrom, uint64_t nTo);
    bool IsStart(Source& source, uint64_t nPos);

    const std::string m_strFind, m_strReplace;
    const bool m_bReplaceHeld;
    CTextEncoding& m_enc;
    CTextSearch m_search;
    uint64_t m_nPos;                       // the search goes on from here
    uint64_t m_nWindowStart = UINT64_MAX;  // the window m_nPos lies in
    uint64_t m_nLive = 0, m_nLiveWindow = UINT64_MAX;  // the live run found last, and in which window
    uint64_t m_nSearchBase = 0;            // where the bytes the search saw last began
};
