// CUtf16Encoding: a UTF-16 file, little- or big-endian by its mark: characters of one or two 16-bit
// units at even offsets from the file's first byte, a zero unit for a zero.
#pragma once
#include "engine/encoding/TextEncoding.h"

class CUtf16Encoding : public CTextEncoding {
public:
    CUtf16Encoding(bool bBigEndian, size_t nMark) : CTextEncoding(bBigEndian ? UTF16BE : UTF16LE, nMark), m_bBigEndian(bBigEndian) {}

    size_t SliceSize() const override { return SLICE_SIZE & ~1; }
    size_t FindZero(const char* p, size_t n, uint64_t nPos) const override;
    bool IsStart(const char* p, size_t nBack, uint64_t nPos) override;
    size_t TrimBefore(const char* p, size_t n, size_t nBack, uint64_t nPos) override;
    size_t TrimAfter(const char* p, size_t n, uint64_t nPos) override;
    void AppendShown(const char* p, size_t n, std::wstring& out) const override;

private:
    wchar_t Unit(const char* p) const;

    bool m_bBigEndian;
};
