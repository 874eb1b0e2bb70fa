// CTextEncoding: what the engine's reading loop asks of a file's encoding; one object per file.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CLeadBytes;

// Every question takes bytes of the file held in memory: p points at the byte that lies at absolute
// position nPos in the file, and where a question looks back, nBack bytes before p are held as well.
class CTextEncoding {
public:
    enum Kind { ANSI, UTF8, UTF16LE, UTF16BE };

    virtual ~CTextEncoding();

    Kind GetKind() const { return m_kind; }
    // The byte-order mark at the file's start, 0 for none: never searched, never shown.
    size_t MarkLength() const { return m_nMark; }

    // The encoding a mark at the start of p[0, n) names, with the mark's length; ANSI and 0 for none.
    static Kind FromMark(const char* p, size_t n, size_t& nMark);
    // The piece for one file. UTF8 without a mark is for a file checked whole (CUtf8Check).
    static std::unique_ptr<CTextEncoding> Make(Kind kind, size_t nMark);

    // The zero rule's slice, 65,525 bytes, the one place it is defined. UTF-16 takes it a byte shorter,
    // an even size, so that its units never straddle two slices.
    enum { SLICE_SIZE = 0xFFF5 };

    // What counts as a zero. In each slice of SliceSize() bytes counted from the file's first byte,
    // nothing from the slice's first zero on is searched.
    virtual size_t SliceSize() const = 0;
    // Offset of the first zero in p[0, n), or n; p lies at nPos, a slice's start.
    virtual size_t FindZero(const char* p, size_t n, uint64_t nPos) const = 0;

    // Where a character begins: whether one begins at p, where the byte search found a match. Asked in
    // rising order; a piece looks back from p no further than the position last given to Keep.
    virtual bool IsStart(const char* p, size_t nBack, uint64_t nPos) = 0;
    // The loop is about to let go of the bytes before p, which lies at nPos: a piece that tells
    // character starts by looking back takes its bearings at p or just after it, while it still can.
    virtual void Keep(const char* p, size_t nBack, uint64_t nPos);

    // For a byte search that passes over matches inside a character itself, far faster than asking
    // IsStart about each: the lead bytes of a double-byte code page, nullptr for an encoding without them.
    virtual const CLeadBytes* LeadBytes() const;
    // With lead bytes: a position among the bytes held, at or before nPos and every position still to be
    // asked, where a character begins. Without them the search needs none, and nPos comes back.
    virtual uint64_t KnownStart(uint64_t nPos) const;

    // How a window is trimmed, so it never shows part of a character. The before-text p[0, n) ends where
    // an occurrence begins: the result is how many bytes go at its front, a character its front cuts
    // and everything before its last line feed (the line feed stays).
    virtual size_t TrimBefore(const char* p, size_t n, size_t nBack, uint64_t nPos) = 0;
    // The after-text p[0, n) begins where an occurrence ends: the result is how many bytes stay, none
    // of a character its end cuts and none from its first CR LF on.
    virtual size_t TrimAfter(const char* p, size_t n, uint64_t nPos) = 0;

    // How bytes are shown: p[0, n), whole characters, added to out as the characters they are.
    virtual void AppendShown(const char* p, size_t n, std::wstring& out) const = 0;

    // Text as an encoding's bytes: a typed text, a replacement. False when it holds a character the
    // encoding cannot represent (in the ANSI code page, one it has no character for, not even a look-alike;
    // in UTF-8, half a surrogate pair).
    static bool Encode(Kind kind, const wchar_t* p, size_t n, std::string& out);
    static bool Encode(Kind kind, const std::wstring& text, std::string& out)
    {
        return Encode(kind, text.data(), text.size(), out);
    }

    // A text in the ANSI code page as wide characters, for callers that hold one; false for bytes that
    // are no characters of the code page.
    static bool AnsiToWide(LPCSTR psz, std::wstring& out);

protected:
    CTextEncoding(Kind kind, size_t nMark) : m_kind(kind), m_nMark(nMark) {}


private:
    Kind m_kind;
    size_t m_nMark;
};
