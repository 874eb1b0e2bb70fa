// CAnsiEncoding: what the replace engine needs to know of text in the system's ANSI code page (936 on the
// systems the program is made for): where a character begins, which byte ends the searchable part of a
// slice, how a run of bytes is cut to whole characters, and how bytes are shown.
#pragma once
#include "String.h"
#include <cstddef>

class CAnsiEncoding {
public:
    // True when a character begins at nPos of p. nKnown is a character start at or before nPos; it is
    // moved up to one at or before nPos, so that asking about rising positions costs, in all, time
    // linear in the bytes. Nothing before nKnown is looked at.
    static bool IsCharStart(const char* p, size_t& nKnown, size_t nPos);

    // The character start at nPos, or the one just after it when nPos is inside a character, given
    // character starts nBelow <= nPos < nAbove. Cheap when either is near.
    static size_t CharStartNear(const char* p, size_t nBelow, size_t nPos, size_t nAbove);

    // The first byte of p[0, n) from which on a slice is not searched, or n.
    static size_t FindZero(const char* p, size_t n);

    // Narrows [nFrom, nTo) of p to whole characters: a trail byte at its start and a lone lead byte at
    // its end are dropped. nKnown is a character start at or before nFrom.
    static void TrimToCharacters(const char* p, size_t nKnown, size_t& nFrom, size_t& nTo);

    // Bytes of whole characters as the confirmation dialog shows them.
    static CString Show(const char* p, size_t n);
};
