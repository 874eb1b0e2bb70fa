/*
 * Recognises a file's encoding from its first bytes, builds the matching encoding object, and
 * converts text between wide characters and file bytes. FromMark yields the kind and mark length
 * that Make takes; bytes without a mark come out as ANSI, so unmarked UTF-8 has to be chosen by
 * the caller. The virtual defaults here suit an encoding with no lead bytes and nothing to
 * remember as the reading loop moves on.
 */
#include "engine/encoding/TextEncoding.h"
#include "engine/encoding/AnsiEncoding.h"
#include "engine/encoding/Utf16Encoding.h"
#include "engine/encoding/Utf8Encoding.h"
#include <cstring>

CTextEncoding::~CTextEncoding()
{
}

CTextEncoding::Kind CTextEncoding::FromMark(const char* p, size_t n, size_t& nMark)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        nMark = 3;
        return UTF8;
    }
    if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE) {
        nMark = 2;
        return UTF16LE;
    }
    if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF) {
        nMark = 2;
        return UTF16BE;
    }
    nMark = 0;
    return ANSI;
}

std::unique_ptr<CTextEncoding> CTextEncoding::Make(Kind kind, size_t nMark)
{
    switch (kind) {
    case UTF8: return std::unique_ptr<CTextEncoding>(new CUtf8Encoding(nMark));
    case UTF16LE: return std::unique_ptr<CTextEncoding>(new CUtf16Encoding(false, nMark));
    case UTF16BE: return std::unique_ptr<CTextEncoding>(new CUtf16Encoding(true, nMark));
    // The ANSI object takes no mark length, so nMark is dropped here.
    default: return std::unique_ptr<CTextEncoding>(new CAnsiEncoding());
    }
}

void CTextEncoding::Keep(const char*, size_t, uint64_t)
{
}

const CLeadBytes* CTextEncoding::LeadBytes() const
{
    return nullptr;
}

uint64_t CTextEncoding::KnownStart(uint64_t nPos) const
{
    return nPos;
}

bool CTextEncoding::AnsiToWide(LPCSTR psz, std::wstring& out)
{
    out.clear();
    const int nBytes = static_cast<int>(strlen(psz));
    // MultiByteToWideChar rejects a zero length and returns 0, which would read as failure below.
    if (nBytes == 0)
        return true;
    // This call only measures; passing the length explicitly keeps the terminating null out of the
    // count.
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, psz, nBytes, nullptr, 0);
    if (n <= 0)
        return false;
    out.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, psz, nBytes, &out[0], n) == n;
}

bool CTextEncoding::Encode(Kind kind, const wchar_t* p, size_t n, std::string& out)
{
    out.clear();
    if (n == 0)
        return true;
    if (kind == UTF16LE || kind == UTF16BE) {
        out.resize(n * 2);
        // Each unit becomes two bytes: 0x20AC is written AC 20 in little-endian order and 20 AC in
        // big-endian.
        for (size_t i = 0; i < n; ++i) {
            const unsigned u = p[i];
            out[2 * i] = static_cast<char>(kind == UTF16BE ? u >> 8 : u & 0xFF);
            out[2 * i + 1] = static_cast<char>(kind == UTF16BE ? u & 0xFF : u >> 8);
        }
        return true;
    }
    const int nWide = static_cast<int>(n);
    if (kind == UTF8) {
        const int nBytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, p, nWide, nullptr, 0, nullptr, nullptr);
        if (nBytes <= 0)
            return false;
        out.resize(static_cast<size_t>(nBytes));
        return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, p, nWide, &out[0], nBytes, nullptr, nullptr) == nBytes;
    }
    // No best fit: a character the code page lacks is not quietly written as a look-alike.
    BOOL bDefault = FALSE;
    // For a character it cannot map the call substitutes a default one and still returns a
    // positive size, so only bDefault reveals the loss.
    const int nBytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, p, nWide, nullptr, 0, nullptr, &bDefault);
    if (nBytes <= 0 || bDefault)
        return false;
    out.resize(static_cast<size_t>(nBytes));
    bDefault = FALSE;
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, p, nWide, &out[0], nBytes, nullptr, &bDefault) == nBytes &&
           !bDefault;
}
