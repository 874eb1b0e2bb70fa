// CLineCounter: the line a position of a file lies on, counted as the file's bytes go by. LF, CR LF and
// a lone CR each end one line, read as units of the file's encoding.
#pragma once
#include "engine/encoding/TextEncoding.h"
#include <cstddef>
#include <cstdint>

class CLineCounter {
public:
    explicit CLineCounter(CTextEncoding::Kind kind);

    // Counts the line ends in p[0, n), the bytes that follow those counted so far (the first call's
    // begin the file). A CR at the end is a line end already; an LF that comes next is part of it.
    void Count(const char* p, size_t n);

    // The line, from 1, of the next byte to be counted, and the position where that line begins.
    uint64_t Line() const { return m_nLine; }
    uint64_t LineStart() const { return m_nLineStart; }
    // Bytes counted so far: the position of the next byte.
    uint64_t Position() const { return m_nPos; }
    // The line of the unit at the start of p[0, n), the next to be counted: the LF of a CR LF lies on the
    // line its CR ends. Line() where n holds no whole unit.
    uint64_t LineOfNext(const char* p, size_t n) const;

    // Bytes to a unit of the encoding: 1, or 2 for UTF-16.
    size_t UnitBytes() const { return m_nUnit; }
    // Whether the unit at the start of p[0, n) is a CR and the one after it an LF.
    bool IsCrLf(const char* p, size_t n) const;

    // Offset of the first line end (a CR or an LF) in p[0, n), which begins at a unit's start; n if none.
    size_t FindLineEnd(const char* p, size_t n) const;
    // Offset just past the last line end in p[0, n), which begins at a unit's start; SIZE_MAX if none.
    size_t AfterLastLineEnd(const char* p, size_t n) const;

private:
    // The unit that begins at p.
    unsigned Unit(const unsigned char* p) const;
    void CountUnits(const unsigned char* p, size_t n);

    size_t m_nUnit;    // bytes to a unit: 1, or 2 for UTF-16
    bool m_bBigEndian;
    uint64_t m_nLine = 1;
    uint64_t m_nLineStart = 0;
    uint64_t m_nPos = 0;
    bool m_bAfterCR = false;
    bool m_bHalf = false;       // a unit's first byte ended the last call
    unsigned char m_half[2] = {0, 0};
};
