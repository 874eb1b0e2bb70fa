// CMatcher: a run's occurrences in one file, one after another, each with the bytes that replace it; it
// knows nothing of questions, counts or the new file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class CMatcher {
public:
    // Where a matcher's bytes come from and which of them it may see: the file as the loop reads it, with
    // the one step that lets go of what lies behind the search. Positions are offsets in the file.
    class Source {
    public:
        virtual ~Source();
        virtual uint64_t Size() = 0;
        // The bytes held from nPos on, n of them, to the end of nPos's window at most (at least one when
        // nPos is before the end); reads on to have them.
        virtual const char* Bytes(uint64_t nPos, size_t& n) = 0;
        // All the bytes held, the first at nBase, up to the furthest a call of Bytes or RunEnd read;
        // until the next such call.
        virtual const char* Held(uint64_t& nBase) = 0;
        // The end of the searched run that nPos begins or lies in when it ends before nAtLeast; otherwise a
        // position at or past nAtLeast (or the end) that the run reaches. At or before nPos when nPos is
        // not searched. Reads on as far as it looks.
        virtual uint64_t RunEnd(uint64_t nPos, uint64_t nAtLeast) = 0;
        // Where searching may begin again after an unsearched byte at nPos.
        virtual uint64_t NextRun(uint64_t nPos) = 0;
        // No occurrence still to come begins before nFloor, which never goes back: what lies well behind
        // it may go, and reading goes on a window ahead.
        virtual void Pass(uint64_t nFloor) = 0;
    };

    enum Result {
        FOUND,
        DONE,           // no more occurrences
        TOO_LONG,       // a match holds more of the file than a match may
        TOO_COMPLEX,    // the search hit a limit of its work or memory
        CANNOT_ENCODE,  // the replacement holds a character the file's encoding cannot
    };

    // [nStart, nEnd) in the file, and its replacement in the file's encoding, valid until the next call
    // of Next.
    struct Occurrence {
        uint64_t nStart = 0, nEnd = 0;
        const char* pReplacement = nullptr;
        size_t nReplacement = 0;
        size_t nPair = 0;  // which pair of a table it is of; 0 for a matcher of one text
    };

    virtual ~CMatcher();

    // The next occurrence, which begins where the last one ended or later. Anything but FOUND ends the
    // file's search; a failure means its file is to be left as it was.
    virtual Result Next(Source& source, Occurrence& occurrence) = 0;
    // What a question shows of the occurrence Next found last: the text found and its replacement, as
    // the characters they are.
    virtual void Shown(std::wstring& strFound, std::wstring& strReplacement) = 0;
    // The replacement a search's list shows beside that occurrence; null where it is the typed text.
    virtual const wchar_t* Listed() const;
};
