// CAnsiEncoding: a file in the ANSI code page (936 on the systems this program is for), one or two
// bytes to a character, read exactly as the program always has.
#pragma once
#include "engine/encoding/TextEncoding.h"

class CAnsiEncoding : public CTextEncoding {
public:
    CAnsiEncoding() : CTextEncoding(ANSI, 0) {}

    size_t SliceSize() const override { return SLICE_SIZE; }
    size_t FindZero(const char* p, size_t n, uint64_t nPos) const override;
    bool IsStart(const char* p, size_t nBack, uint64_t nPos) override;
    void Keep(const char* p, size_t nBack, uint64_t nPos) override;
    size_t TrimBefore(const char* p, size_t n, size_t nBack, uint64_t nPos) override;
    size_t TrimAfter(const char* p, size_t n, uint64_t nPos) override;
    void AppendShown(const char* p, size_t n, std::wstring& out) const override;
    const CLeadBytes* LeadBytes() const override;
    uint64_t KnownStart(uint64_t) const override { return m_nKnown; }

private:
    // Whether a character begins at p, which lies at nPos with nBack bytes held before it, given a start
    // known at nBase <= nPos with every byte from there held.
    static bool StartsAt(const unsigned char* p, size_t nBack, uint64_t nPos, uint64_t nBase);

    // Both are character starts among the bytes held, m_nFloor <= m_nKnown, so asking about rising
    // positions costs, in all, time linear in the bytes.
    uint64_t m_nFloor = 0;  // at or before every position still to be asked or trimmed
    uint64_t m_nKnown = 0;  // at or just before the last position asked
};
