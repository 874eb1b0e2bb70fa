// CUtf8Encoding: a UTF-8 file, with a mark or checked whole; an ill-formed byte behind a mark is never
// part of an occurrence and is shown as the replacement character.
#pragma once
#include "engine/encoding/TextEncoding.h"

class CUtf8Encoding : public CTextEncoding {
public:
    explicit CUtf8Encoding(size_t nMark) : CTextEncoding(UTF8, nMark) {}

    size_t SliceSize() const override { return SLICE_SIZE; }
    size_t FindZero(const char* p, size_t n, uint64_t nPos) const override;
    bool IsStart(const char* p, size_t nBack, uint64_t nPos) override;
    size_t TrimBefore(const char* p, size_t n, size_t nBack, uint64_t nPos) override;
    size_t TrimAfter(const char* p, size_t n, uint64_t nPos) override;
    void AppendShown(const char* p, size_t n, std::wstring& out) const override;
};
