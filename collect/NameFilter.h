// CNameFilter: a set of file-name masks ("*.txt;*.csv;说明?.md") that a folder walk tests names against.
#pragma once
#include "StringW.h"
#include <vector>

class CNameFilter {
public:
    // An empty filter: no masks.
    CNameFilter() {}

    // Takes masks separated by ';' or the full-width '；'. "*" stands for any run of characters, "?" for one
    // character (an emoji is one character); spaces around a mask, full-width ones too, are dropped, and
    // empty pieces are passed over. A mask holding
    // '\' or '/' names no file: false, strBad set to it, and the filter keeps what it held.
    bool Parse(const CStringW& strMasks, CStringW& strBad);

    // True when no mask was given (only empty pieces, or nothing).
    bool IsEmpty() const { return m_masks.empty(); }
    // True when some mask matches the name, letter case aside. A mask ending in ".*" also takes the name
    // without that end ("*.*" takes every name, "readme.*" takes "readme"), and one ending in a bare "."
    // takes only names without a dot, as the system's own masks do.
    bool Matches(LPCWSTR lpszName) const;
    // True when every name matches, so a walk need not ask.
    bool MatchesAll() const { return m_bAll; }

private:
    struct Mask {
        std::vector<unsigned> pattern;  // code points, upper case
        bool bNoDot;                    // the mask ended in a bare '.'
    };
    static bool Match(const unsigned* p, size_t np, const unsigned* s, size_t ns);

    std::vector<Mask> m_masks;
    bool m_bAll = false;
};
