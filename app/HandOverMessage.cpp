/*
 * Turns a list of paths and an optional table file into one byte string and back again. Build
 * holds its input to the same limits the reader applies, so a record it returns passes ReadHeader
 * and ReadBody. Reading takes two steps: ReadHeader checks the fixed twelve bytes and gives the
 * body's size and field count, then ReadBody walks that many fields. No state is kept between
 * calls; failure shows as an empty string or false.
 */
#include "app/HandOverMessage.h"

namespace {
const char MAGIC[4] = {'M', 'Q', 'H', 'O'};

void Put16(std::string& s, uint16_t n)
{
    s += static_cast<char>(n & 0xFF);
    s += static_cast<char>(n >> 8);
}

void Put32(std::string& s, uint32_t n)
{
    Put16(s, static_cast<uint16_t>(n & 0xFFFF));
    Put16(s, static_cast<uint16_t>(n >> 16));
}

uint16_t Get16(const std::string& s, size_t nAt)
{
    // Through unsigned char first: a plain char of 0x80 or more may be negative, and its sign bits
    // would spill into the high byte. The bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(static_cast<unsigned char>(s[nAt]) | static_cast<unsigned char>(s[nAt + 1]) << 8);
}

uint32_t Get32(const std::string& s, size_t nAt)
{
    return Get16(s, nAt) | static_cast<uint32_t>(Get16(s, nAt + 2)) << 16;
}
}

namespace {
bool PutText(std::string& body, uint16_t nType, uint16_t nFlags, const std::wstring& strText)
{
    // The same cases GetText refuses, so a bad path fails here and not in the window.
    if (strText.empty() || strText.size() > CHandOverMessage::MAX_PATH_CHARS || strText.find(L'\0') != std::wstring::npos)
        return false;
    Put16(body, nType);
    Put16(body, nFlags);
    // Counted in bytes, not characters: "C:\a" announces 8.
    Put32(body, static_cast<uint32_t>(strText.size() * 2));
    for (wchar_t ch : strText)
        Put16(body, static_cast<uint16_t>(ch));
    return true;
}

// The caller has checked that nBytes bytes from nAt lie within body. On false strText may already
// be changed.
bool GetText(const std::string& body, size_t nAt, uint32_t nBytes, std::wstring& strText)
{
    if (nBytes == 0 || nBytes % 2 != 0 || nBytes / 2 > CHandOverMessage::MAX_PATH_CHARS)
        return false;
    strText.clear();
    for (uint32_t j = 0; j < nBytes; j += 2)
        strText += static_cast<wchar_t>(Get16(body, nAt + j));
    return strText.find(L'\0') == std::wstring::npos;
}
}

std::string CHandOverMessage::Build(const std::vector<std::wstring>& paths, const std::wstring& strPairs)
{
    // The table takes a field of its own, which leaves room for one path fewer.
    const size_t nFields = paths.size() + (strPairs.empty() ? 0 : 1);
    if (nFields > MAX_FIELDS)
        return std::string();
    std::string body;
    for (const std::wstring& strPath : paths)
        if (!PutText(body, FIELD_PATH, 0, strPath))
            return std::string();
    if (!strPairs.empty() && !PutText(body, FIELD_PAIRS, FLAG_MUST_UNDERSTAND, strPairs))
        return std::string();
    if (body.size() > MAX_BODY_BYTES)
        return std::string();
    std::string record(MAGIC, sizeof MAGIC);
    Put16(record, VERSION);
    Put16(record, static_cast<uint16_t>(nFields));
    Put32(record, static_cast<uint32_t>(body.size()));
    return record + body;
}

bool CHandOverMessage::ReadHeader(const std::string& header, uint32_t& nBodyBytes, uint16_t& nFields)
{
    // The size is tested first: the reads below reach up to byte 11.
    if (header.size() != HEADER_BYTES || header.compare(0, sizeof MAGIC, MAGIC, sizeof MAGIC) != 0 ||
        Get16(header, 4) != VERSION)
        return false;
    nFields = Get16(header, 6);
    nBodyBytes = Get32(header, 8);
    return nFields <= MAX_FIELDS && nBodyBytes <= MAX_BODY_BYTES;
}

bool CHandOverMessage::ReadBody(const std::string& body, uint16_t nFields, std::vector<std::wstring>& paths,
                                std::wstring& strPairs)
{
    // Gathered here and moved out at the end, so a refused body leaves the caller's variables
    // untouched.
    std::vector<std::wstring> read;
    std::wstring strReadPairs;
    size_t nAt = 0;
    for (uint16_t i = 0; i < nFields; ++i) {
        // nAt never passes body.size(), so this cannot wrap, whereas adding a huge announced
        // nBytes to nAt could.
        if (body.size() - nAt < FIELD_HEADER_BYTES)
            return false;
        const uint16_t nType = Get16(body, nAt), nFlags = Get16(body, nAt + 2);
        const uint32_t nBytes = Get32(body, nAt + 4);
        nAt += FIELD_HEADER_BYTES;
        if (body.size() - nAt < nBytes)
            return false;
        if (nType == FIELD_PATH) {
            std::wstring strPath;
            if (!GetText(body, nAt, nBytes, strPath))
                return false;
            read.push_back(std::move(strPath));
        } else if (nType == FIELD_PAIRS) {
            if (!GetText(body, nAt, nBytes, strReadPairs))
                return false;
        } else if (nFlags & FLAG_MUST_UNDERSTAND) {
            return false;
        }
        // Skips a field of unknown type as well. One path "C:\a" takes nAt from 0 to 8 to 16, the
        // body's end.
        nAt += nBytes;
    }
    // Bytes after the last field announced: not a record this window reads.
    if (nAt != body.size())
        return false;
    paths = std::move(read);
    strPairs = std::move(strReadPairs);
    return true;
}
