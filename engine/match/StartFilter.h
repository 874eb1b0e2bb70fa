// CStartFilter: where in a file's bytes a match of a pattern may begin, for a pattern whose every match
// begins with one known ASCII character. The search then decodes only around those bytes and passes
// over the rest as bytes, which a search with match case off or a regular expression spends most of its
// time on otherwise.
#pragma once
#include "engine/encoding/TextEncoding.h"
#include <cstddef>

class CPatternMatcher;

class CStartFilter {
public:
    CStartFilter(const CPatternMatcher& matcher, CTextEncoding::Kind kind);

    // Off in UTF-16, and for a pattern whose matches may begin with more than one ASCII character.
    bool IsOn() const { return m_nBytes > 0; }
    // The first byte of p[0, n) at which a match may begin, or n. Every one at which one begins is found;
    // some found may begin none.
    size_t Find(const unsigned char* p, size_t n) const;
    // The nearest position after p's first byte and at or before nTo where a character begins; 0 when none
    // is known. p itself need not begin one.
    size_t StartBefore(const unsigned char* p, size_t nTo) const;
    // Bytes before a match's first that hold at least the characters a pattern with nUnits of look-behind
    // (CPatternMatcher::LookBehind) looks back at.
    size_t ContextBytes(size_t nUnits) const;

private:
    CTextEncoding::Kind m_kind;
    unsigned char m_bytes[4] = {};
    int m_nBytes = 0;
    bool m_bSse2 = false;
};
