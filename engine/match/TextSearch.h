// CTextSearch: finds one byte string in a text, in time linear in the text whatever the two hold.
#pragma once
#include <cstddef>
#include <vector>

class CLeadBytes;

class CTextSearch {
public:
    // The find text is not copied: it must outlive the object. An empty find text is never found.
    // pLeads: the text is in a double-byte code page with these lead bytes, and only an occurrence that
    // begins a character counts; it too must outlive the object.
    CTextSearch(const char* pFind, size_t nFind, const CLeadBytes* pLeads = nullptr);

    // Start of the first occurrence that begins at or after nFrom and ends at or before nEnd; nEnd when
    // there is none. Occurrences may overlap the ones found before. Calls on the same text and end with
    // nFrom never going back behind an occurrence already returned cost, together, time linear in the text.
    // With lead bytes, a character begins at nStart, at or before nFrom, and the characters are told from there.
    size_t Find(const char* p, size_t nFrom, size_t nEnd, size_t nStart = 0);

    // The text under the pointer has changed: the next Find starts over.
    void Forget() { m_pText = nullptr; }

    // First byte equal to c in p[0, n), or n. The C runtime's memchr manages ~1.4 GB/s under Wine.
    static size_t FindByte(const char* p, size_t n, char c);

private:
    void Restart(const char* p, size_t nFrom, size_t nEnd);
    size_t FindFast(size_t nFrom, size_t nEnd);
    size_t FindLinear(size_t nFrom, size_t nEnd);
    size_t NextCandidate(size_t c, size_t nLast);
    size_t NextCandidateSse2(size_t c, size_t nLast);
    bool Matches(size_t nAt) const;
    bool BeginsCharacter(size_t nAt);

    const unsigned char* m_pFind;
    size_t m_nFind;
    const CLeadBytes* m_pLeads;
    std::vector<size_t> m_border;  // longest proper border of each prefix, built when first needed

    const unsigned char* m_pText = nullptr;
    size_t m_nEnd = 0;
    size_t m_nFloor = 0;   // no later call may start before this without starting over
    bool m_bLinear = false;
    size_t m_nStart = 0;   // where the fast path began on this text
    size_t m_nWork = 0;    // bytes the fast path has compared on this text
    size_t m_nScan = 0;    // the linear path has read the text up to here
    size_t m_nMatched = 0; // and the find text's first m_nMatched bytes end there
    size_t m_nKnown = 0;   // with lead bytes: a character begins here, at or before the next position asked
};
