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

bool CTextEncoding::TypedToWide(LPCSTR psz, std::wstring& out)
{
    out.clear();
    const int nBytes = static_cast<int>(strlen(psz));
    if (nBytes == 0)
        return true;
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, psz, nBytes, nullptr, 0);
    if (n <= 0)
        return false;
    out.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, psz, nBytes, &out[0], n) == n;
}
