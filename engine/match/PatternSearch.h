// CPatternSearch: the pattern matcher's occurrences in a file read in pieces, as the file's byte positions;
// the matcher of a run with the search options set.
#pragma once
#include "engine/match/MatchText.h"
#include "engine/match/Matcher.h"
#include "engine/match/PatternMatcher.h"
#include "engine/match/StartFilter.h"
#include <cstdint>
#include <string>

// TOO_LONG: a match holds more than MAX_MATCH bytes of the file.
class CPatternSearch : public CMatcher {
public:
    // FIRST_PIECE: bytes decoded after a pass over bytes where no match begins; each further piece before
    // a match is found is twice as long, up to the piece given. MIN_PASS: fewer bytes than this are
    // decoded rather than passed over, where the bytes that may begin a match come close together.
    // MAX_FOLLOW: a match still open past MAX_MATCH is read on to learn whether it ends (too long) or
    // fails (no match there, the search going on), up to this many bytes from its start; one still open
    // there is taken as too long, which bounds what is held.
    enum {
        MAX_MATCH = 0x100000,
        MAX_FOLLOW = 2 * MAX_MATCH,
        PIECE = 0x10000,
        FIRST_PIECE = 64,
        MIN_PASS = 256
    };

    // nStart: where the search begins (behind the byte-order mark). nPiece: bytes decoded at a time.
    CPatternSearch(CPatternMatcher& matcher, CTextEncoding::Kind kind, uint64_t nStart, size_t nPiece = PIECE);

    // The next occurrence, which begins where the last one ended or later: [nStart, nEnd) in the file.
    Result Next(Source& source, uint64_t& nStart, uint64_t& nEnd);
    // The same with its replacement as the file's bytes: CANNOT_ENCODE where the encoding cannot hold it,
    // as Replace all would have it, when only searching too.
    Result Next(Source& source, Occurrence& occurrence) override;
    // A match longer than the find box shows its start, "…" and its end; so does its replacement.
    void Shown(std::wstring& strFound, std::wstring& strReplacement) override;
    // With the regular expression option, what the replacement makes of each occurrence.
    const wchar_t* Listed() const override;
    // No occurrence still to come begins before this position.
    uint64_t Floor() const { return m_text.PosOf(m_nFrom); }
    // The text of the occurrence Next found, and its replacement; false when the replacement cannot be made.
    // Both are for the occurrence until the next call of Next.
    std::wstring Found() const;
    bool Replacement(std::wstring& out);

    // A search that lists without showing replacements: none is made into the file's bytes, and a
    // replacement the encoding cannot hold fails nothing.
    bool m_bListOnly = false;

private:
    void Feed(Source& source);
    // With nothing decoded that a match may still begin in, goes on from shortly before the next byte the
    // filter finds, the bytes before it passed over undecoded; false where it cannot.
    bool PassOver(Source& source);

    CPatternMatcher& m_matcher;
    CTextEncoding::Kind m_kind;
    CMatchText m_text;
    size_t m_nPiece;
    CStartFilter m_filter;
    size_t m_nFeed;       // bytes the next Feed decodes at most
    uint64_t m_nFed;      // the bytes before this are in m_text
    bool m_bEnd = false;  // all of them are
    size_t m_nFrom = 0;   // the search goes on from this unit
    bool m_bAfterEmpty = false;
    size_t m_nFoundStart = 0, m_nFoundEnd = 0;
    std::wstring m_strReplacement;   // of the occurrence found last
    std::string m_strReplacementBytes;
};
