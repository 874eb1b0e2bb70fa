// CPatternSearch: the pattern matcher's occurrences in a file read in pieces, as the file's byte positions.
#pragma once
#include "engine/match/MatchText.h"
#include "engine/match/PatternMatcher.h"
#include "engine/match/StartFilter.h"
#include <cstdint>
#include <string>

class CPatternSearch {
public:
    // Where the bytes come from, and which of them the search may see.
    class Source {
    public:
        virtual ~Source();
        // The bytes held from nPos on, n of them (at least one when nPos is before the end); may read on.
        virtual const char* Bytes(uint64_t nPos, size_t& n) = 0;
        // The end of the searched run that nPos begins or lies in; nPos itself when nPos is not searched.
        virtual uint64_t RunEnd(uint64_t nPos) = 0;
        // Where searching may begin again after an unsearched byte at nPos.
        virtual uint64_t NextRun(uint64_t nPos) = 0;
        virtual uint64_t Size() = 0;
    };

    enum Result {
        FOUND,
        DONE,         // no more occurrences
        TOO_LONG,     // a match holds more than MAX_MATCH bytes of the file
        TOO_COMPLEX,  // the pattern hit a limit of its work or memory
    };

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
    // No occurrence still to come begins before this position.
    uint64_t Floor() const { return m_text.PosOf(m_nFrom); }
    // The text of the occurrence Next found, and its replacement; false when the replacement cannot be made.
    // Both are for the occurrence until the next call of Next.
    std::wstring Found() const;
    bool Replacement(std::wstring& out);

private:
    void Feed(Source& source);
    // With nothing decoded that a match may still begin in, goes on from shortly before the next byte the
    // filter finds, the bytes before it passed over undecoded; false where it cannot.
    bool PassOver(Source& source);

    CPatternMatcher& m_matcher;
    CMatchText m_text;
    size_t m_nPiece;
    CStartFilter m_filter;
    size_t m_nFeed;       // bytes the next Feed decodes at most
    uint64_t m_nFed;      // the bytes before this are in m_text
    bool m_bEnd = false;  // all of them are
    size_t m_nFrom = 0;   // the search goes on from this unit
    bool m_bAfterEmpty = false;
    size_t m_nFoundStart = 0, m_nFoundEnd = 0;
};
