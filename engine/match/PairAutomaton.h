// CPairAutomaton: many find texts found together in one pass over the bytes, leftmost-longest: the
// occurrence that begins first wins; of those that begin at the same place, the longest; of equal texts,
// the first in the table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CLeadBytes;

// An Aho-Corasick automaton over bytes whose failure links only ever go back to where a character
// begins: with lead bytes, a lead byte and the byte after it are one character, and no occurrence is
// taken to begin at the second. So a search over a double-byte code page never stops inside a
// character, and costs no more than one over single bytes. UTF-16 is read the same way with every
// byte taken for a lead byte, its units being the characters (a surrogate pair, two units, is still the
// caller's to keep together).
//
// Time: linear in the bytes searched, whatever the number of texts and whatever they hold. Memory: a
// node per distinct prefix of the texts (the bytes of all find texts at most), about 24 bytes each,
// and a row of 256 transitions for the root and for the busiest nodes up to a fixed budget.
class CPairAutomaton {
public:
    // What Find found: the pair's index in the table, where its text begins and how long it is.
    struct Hit {
        size_t nStart = 0, nLength = 0;
        size_t nPair = 0;
        // When nothing was found: the first character start at or after the end of the starts asked for.
        size_t nResume = 0;
    };

    // texts[i]: pair i's find text as the file's bytes. An empty text is one that cannot occur in the
    // file and is never found. pLeads: the bytes that lead a two-byte character, or null where every
    // byte that begins a text begins a character (UTF-8, a single-byte code page); it must outlive the
    // object. The texts themselves are not kept.
    CPairAutomaton(const std::vector<std::string>& texts, const CLeadBytes* pLeads);
    // The same with every byte a lead byte: UTF-16's two-byte units.
    enum Units { UNITS };
    CPairAutomaton(const std::vector<std::string>& texts, Units);
    CPairAutomaton(const CPairAutomaton&) = delete;
    CPairAutomaton& operator=(const CPairAutomaton&) = delete;

    // The occurrence that begins at the least position in [nFrom, nStarts) and lies whole within
    // p[nFrom, nEnd); of those that begin there the longest; of equal texts the first in the table.
    // False when there is none, with hit.nResume set. A character must begin at nFrom. An occurrence
    // cut off by nEnd is not seen, so the longest at a place is only known where every text that begins
    // there ends by nEnd: nStarts + Longest() - 1 <= nEnd, or nEnd is where the searchable bytes end.
    bool Find(const char* p, size_t nFrom, size_t nStarts, size_t nEnd, Hit& hit) const;

    // The length of the longest find text, 0 when none can occur.
    size_t Longest() const { return m_nLongest; }
    // Whether any text can occur.
    bool Empty() const { return m_nLongest == 0; }

private:
    enum : uint32_t {
        ROOT = 0,   // nothing matched, at a character's start
        SKIP = 1,   // nothing matched, after a lead byte: the next byte ends its character
        NONE = 0,   // in a row of transitions: no child (no node but the root's row leads to the root)
        DENSE = 0xFFFF,
        NO_PAIR = 0xFFFFFFFF,
    };

    struct Node {
        uint32_t nFirst = 0;   // the first child's id (children are numbered one after another), or the row
        uint16_t nCount = 0;   // children, DENSE for a node with a row of 256 transitions
        uint16_t bMid = 0;     // the node's text ends with a lead byte that begins a character
        uint32_t nFail = ROOT; // the longest proper suffix that begins a character and is a node
        uint32_t nDepth = 0;
        uint32_t nOut = 0;     // the node of the longest find text that ends here, 0 for none
        uint32_t nPair = NO_PAIR;  // the first pair whose text this node is
    };

    void Build(const std::vector<std::string>& texts, const bool* lead);
    uint32_t Child(const Node& node, unsigned char b) const;
    uint32_t Step(uint32_t s, unsigned char b) const;

    std::vector<Node> m_nodes;
    std::vector<unsigned char> m_in;   // the byte that leads to each node from its parent
    std::vector<uint32_t> m_rows;      // the rows of 256 transitions, one after another
    size_t m_nLongest = 0;
};
