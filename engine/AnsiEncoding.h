// CAnsiEncoding: a file in the ANSI code page (936 on the systems this program is for), one or two
// bytes to a character, read exactly as the program always has.
#pragma once
#include "engine/TextEncoding.h"

class CAnsiEncoding : public CTextEncoding {
public:
    enum { SLICE_SIZE = 0xFFF5 };

    CAnsiEncoding() : CTextEncoding(ANSI, 0) {}

    size_t SliceSize() const override { return SLICE_SIZE; }
    size_t FindZero(const char* p, size_t n, uint64_t nPos) const override;
    bool IsStart(const char* p, size_t nBack, uint64_t nPos) override;
    void Keep(const char* p, size_t nBack, uint64_t nPos) override;
    size_t TrimBefore(const char* p, size_t n, size_t nBack, uint64_t nPos) override;
    size_t TrimAfter(const char* p, size_t n, uint64_t nPos) override;
    void AppendShown(const char* p, size_t n, std::wstring& out) const override;
    bool FromTyped(LPCSTR psz, std::string& out) const override;

private:
    // Whether a character begins at p (at nPos), given a start known at nBase <= nPos with every byte
    // from there held. A byte that is no lead byte always ends a character, so only the run of lead
    // bytes just before p matters: an even number of them, back to such a byte or to nBase, means a start.
    static bool StartsAt(const unsigned char* p, uint64_t nPos, uint64_t nBase);
    // The start known nearest before nPos.
    uint64_t BaseFor(uint64_t nPos) const { return m_nKnown <= nPos && m_nKnown > m_nFloor ? m_nKnown : m_nFloor; }

    uint64_t m_nFloor = 0;  // a character start no later than the first byte the loop still holds
    uint64_t m_nKnown = 0;  // the start at or just before the last position asked
};
