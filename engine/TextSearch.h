// CTextSearch: finds one byte string in a text, in time linear in the text whatever the two hold.
#pragma once
#include <cstddef>
#include <vector>

class CTextSearch {
public:
    // The find text is not copied: it must outlive the object. An empty find text is never found.
    CTextSearch(const char* pFind, size_t nFind);

    // Start of the first occurrence that begins at or after nFrom and ends at or before nEnd; nEnd when
    // there is none. Occurrences may overlap the ones found before. Calls on the same text and end with
    // nFrom never going back behind an occurrence already returned cost, together, time linear in the text.
    size_t Find(const char* p, size_t nFrom, size_t nEnd);

    // The text under the pointer has changed: the next Find starts over.
    void Forget() { m_pText = nullptr; }

    // First byte equal to c in p[0, n), or n. The C runtime's memchr manages ~1.4 GB/s under Wine.
    static size_t FindByte(const char* p, size_t n, char c);

private:
    void Restart(const char* p, size_t nFrom, size_t nEnd);
    size_t FindFast(size_t nFrom, size_t nEnd);
    size_t FindLinear(size_t nFrom, size_t nEnd);
    bool Matches(size_t nAt) const;

    const unsigned char* m_pFind;
    size_t m_nFind;
    std::vector<size_t> m_border;  // longest proper border of each prefix, built when first needed

    const unsigned char* m_pText = nullptr;
    size_t m_nEnd = 0;
    size_t m_nFloor = 0;   // no later call may start before this without starting over
    bool m_bLinear = false;
    size_t m_nStart = 0;   // where the fast path began on this text
    size_t m_nWork = 0;    // bytes the fast path has compared on this text
    size_t m_nScan = 0;    // the linear path has read the text up to here
    size_t m_nMatched = 0; // and the find text's first m_nMatched bytes end there
};
