// CLeadBytes: the bytes that lead a double-byte character in a code page, and where characters begin in
// a stretch of its text. Where the lead bytes are one range of values, as in code page 936, sixteen bytes
// are looked at a time.
#pragma once
#include <cstddef>
#include <cstdint>

class CLeadBytes {
public:
    // lead[b]: whether byte b leads a character.
    explicit CLeadBytes(const bool* lead);

    // The ANSI code page's, looked up once: the code page does not change while we run.
    static const CLeadBytes& Ansi();

    bool IsLead(unsigned char b) const { return m_lead[b]; }
    // False in a single-byte code page.
    bool Any() const { return m_bAny; }

    // Length of the run of lead bytes that ends just before p, looking back at most n bytes.
    size_t RunBefore(const unsigned char* p, size_t n) const;
    // Bit i set where p[i] is a lead byte, for the 32 bytes from p.
    uint32_t Mask(const unsigned char* p) const;

    // Where characters begin among 32 bytes whose lead bytes are the bits of lead: bit i set where one
    // begins at the i-th byte. bStart: whether one begins at the first; on return, just after the last.
    static uint32_t Starts(uint32_t lead, bool& bStart);

private:
    bool m_lead[256];
    bool m_bAny = false;
    bool m_bRange = false;  // the lead bytes are m_first to m_first + m_span, and SSE2 can tell them
    unsigned char m_first = 0, m_span = 0;
};
