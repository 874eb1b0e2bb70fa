/*
 * Reads and writes tables of find and replacement texts as UTF-8, one pair to a record. Both
 * directions ask IsCsv about the path's ending, so the same name is read and written in the same
 * form: comma-separated with quoting, or TAB-separated with none. Reading checks the bytes,
 * converts them, parses them into a local table, notes repeated find texts and only then hands the
 * result over. Writing builds the whole text in memory before the disk is touched. Either way a
 * refusal leaves a line or pair number in m_nLine or a system error in m_dwError, which Message
 * can put into words.
 */
#include "collect/PairTableFile.h"
#include "collect/FileUtil.h"
#include <cwctype>
#include <new>
#include <string_view>
#include <unordered_set>

namespace {
// The byte-order mark in two forms: the bytes Write begins with, and the one character they become
// once Read has converted the text.
const char MARK[] = "\xEF\xBB\xBF";
const wchar_t MARK_CHAR = 0xFEFF;
// A table this large is no table a run could hold; it would only be read to be refused.
const uint64_t MAX_SIZE = 0x10000000;

// The offset of the first byte that is not part of well-formed UTF-8, or of the first zero; the size
// when there is none. The system's conversion would only say that there is one, not where.
size_t FirstBadByte(const std::string& bytes)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b == 0)
            return i;
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t nMore = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the range of the byte after the first
        // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF only continue a
        // character, so they fall through to the refusal below, as does anything above 0xF4.
        if (b >= 0xC2 && b <= 0xDF) {
            nMore = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            nMore = 2;
            // No overlong forms, no surrogates.
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            nMore = 3;
            // After 0xF0 a byte below 0x90 would be an overlong form; after 0xF4 one above 0x8F
            // would pass U+10FFFF, the last code point.
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        // The length test must come first, as it keeps p[i + 1] inside the buffer. A character cut
        // off by the end counts as bad from its first byte: with n = 5, 0xE2 at i = 3 needs two
        // more bytes, and 3 + 2 >= 5 refuses it.
        if (i + nMore >= n || p[i + 1] < lo || p[i + 1] > hi)
            return i;
        for (size_t k = 2; k <= nMore; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
        }
        i += nMore + 1;
    }
    return n;
}

// The 1-based line that the byte at nAt lies in.
int LineOf(const std::string& bytes, size_t nAt)
{
    int nLine = 1;
    // Counts the LFs before nAt; a lone CR starts no line, which agrees with how the two parsers
    // count.
    for (size_t i = 0; i < nAt && i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            ++nLine;
    }
    return nLine;
}

// The caller must keep i below text.size(). A CR without an LF after it is ordinary text, not a
// line end.
bool IsLineEnd(const std::wstring& text, size_t i)
{
    return text[i] == L'\n' || (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n');
}

// Steps over the line end at i, if any; gives where the next line begins.
size_t PastLineEnd(const std::wstring& text, size_t i)
{
    if (i < text.size() && text[i] == L'\r')
        ++i;
    return i < text.size() && text[i] == L'\n' ? i + 1 : i;
}

// The lines of a TAB-separated text. On a refusal, nLine is the line at fault.
CPairTableFile::Result ParseTsv(const std::wstring& text, size_t i, CPairTableFile::Table& table,
                                std::vector<int>& lines, int& nLine)
{
    nLine = 1;
    const size_t n = text.size();
    while (i < n) {
        size_t nEnd = text.find(L'\n', i);
        if (nEnd == std::wstring::npos)
            nEnd = n;
        // Taken before nEnd may step back over a CR, so that the next line still begins after the
        // LF. For "a\tb\r\n" nEnd is 4 and nNext 5; nEnd then drops to 3 and the replacement is
        // "b".
        const size_t nNext = nEnd < n ? nEnd + 1 : n;
        if (nEnd > i && text[nEnd - 1] == L'\r' && nEnd < n)
            --nEnd;
        // An empty line is passed over but still counted, so later line numbers match what an
        // editor shows.
        if (nEnd > i) {
            const size_t nTab = text.find(L'\t', i);
            if (nTab == std::wstring::npos || nTab >= nEnd)
                return CPairTableFile::NO_TAB;
            // The search may run on into later lines; only a TAB before nEnd belongs to this one.
            const size_t nSecond = text.find(L'\t', nTab + 1);
            if (nSecond != std::wstring::npos && nSecond < nEnd)
                return CPairTableFile::EXTRA_TEXT;
            if (nTab == i)
                return CPairTableFile::EMPTY_FIND;
            table.emplace_back(text.substr(i, nTab - i), text.substr(nTab + 1, nEnd - nTab - 1));
            lines.push_back(nLine);
        }
        i = nNext;
        ++nLine;
    }
    return CPairTableFile::OK;
}

// The records of a CSV text: texts separated by commas, a quoted text holding anything, a quote in it
// doubled. On a refusal, nLine is the line at fault.
CPairTableFile::Result ParseCsv(const std::wstring& text, size_t i, CPairTableFile::Table& table,
                                std::vector<int>& lines, int& nLine)
{
    int nAt = 1;  // the line i lies in
    const size_t n = text.size();
    std::wstring fields[3];
    while (i < n) {
        // nLine stays at the record's first line while nAt moves on through line breaks inside
        // quotes. A refusal therefore names the line where the record began, except for an
        // unclosed quote, which names the line where that quote opened.
        nLine = nAt;
        if (IsLineEnd(text, i)) {
            i = PastLineEnd(text, i);
            ++nAt;
            continue;
        }
        size_t nFields = 0;
        for (;;) {
            std::wstring field;
            if (i < n && text[i] == L'"') {
                const int nOpened = nAt;
                for (++i;; ++i) {
                    if (i >= n) {
                        nLine = nOpened;
                        return CPairTableFile::OPEN_QUOTE;
                    }
                    if (text[i] == L'"') {
                        // A doubled quote stands for one and the text goes on; a single one closes
                        // it. So "a""b" in the file is read as a"b.
                        if (i + 1 < n && text[i + 1] == L'"') {
                            field += L'"';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // Line breaks inside quotes are kept in the field as they stand, CR included,
                    // and only the LF moves the line count, so CR LF counts once.
                    if (text[i] == L'\n')
                        ++nAt;
                    field += text[i];
                }
                // After the closing quote only a comma, a line end or the end of the text may
                // follow; "a"b is refused.
                if (i < n && text[i] != L',' && !IsLineEnd(text, i))
                    return CPairTableFile::BAD_QUOTE;
            } else {
                const size_t nStart = i;
                while (i < n && text[i] != L',' && !IsLineEnd(text, i)) {
                    if (text[i] == L'"')
                        return CPairTableFile::BAD_QUOTE;
                    ++i;
                }
                field.assign(text, nStart, i - nStart);
            }
            // Tested before the field is stored, so a third field is refused even when empty: a,b,
            // fails because of its last comma.
            if (nFields == 2)
                return CPairTableFile::EXTRA_TEXT;
            fields[nFields++].swap(field);
            if (i < n && text[i] == L',') {
                // A comma promises another field even at the end of the text: "a," gives an empty
                // replacement, while "a" alone has no comma and is refused.
                ++i;
                continue;
            }
            break;
        }
        if (nFields < 2)
            return CPairTableFile::NO_COMMA;
        if (fields[0].empty())
            return CPairTableFile::EMPTY_FIND;
        table.emplace_back(std::move(fields[0]), std::move(fields[1]));
        // lines grows in step with table; Read relies on lines[k] being the line of pair k.
        lines.push_back(nLine);
        if (i < n) {
            i = PastLineEnd(text, i);
            ++nAt;
        }
    }
    return CPairTableFile::OK;
}

bool AppendUtf8(const std::wstring& text, std::string& out)
{
    // The conversion returns 0 both for no input and for failure, so an empty text, valid as a
    // replacement, must be settled before the call.
    if (text.empty())
        return true;
    const int nLength = static_cast<int>(text.size());
    const int nBytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), nLength, nullptr, 0, nullptr,
                                           nullptr);
    // With WC_ERR_INVALID_CHARS a lone surrogate fails here instead of being replaced, and out has
    // not been changed yet.
    if (nBytes <= 0)
        return false;
    const size_t nAt = out.size();
    out.resize(nAt + static_cast<size_t>(nBytes));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), nLength, &out[nAt], nBytes, nullptr, nullptr);
    return true;
}

// A text as a CSV field: quoted, its quotes doubled, where it holds what would end or split it, or a
// TAB, which some programs take for a separator of their own.
bool AppendCsv(const std::wstring& text, std::string& out)
{
    if (text.find_first_of(L",\"\t\r\n") == std::wstring::npos)
        return AppendUtf8(text, out);
    std::wstring quoted(1, L'"');
    for (wchar_t c : text) {
        if (c == L'"')
            quoted += L'"';
        quoted += c;
    }
    quoted += L'"';
    return AppendUtf8(quoted, out);
}
}

// Goes by the last four characters alone, in either letter case; a null or shorter path counts as
// not CSV.
bool CPairTableFile::IsCsv(LPCWSTR lpszPath)
{
    const std::wstring path(lpszPath ? lpszPath : L"");
    if (path.size() < 4)
        return false;
    std::wstring ext = path.substr(path.size() - 4);
    for (wchar_t& c : ext)
        c = static_cast<wchar_t>(towlower(c));
    return ext == L".csv";
}

CPairTableFile::Result CPairTableFile::Read(LPCWSTR lpszPath, Table& table)
{
    m_dwError = 0;
    m_nLine = 0;
    m_repeats.clear();
    try {
        std::string bytes;
        if (!CFileUtil::ReadWhole(lpszPath, bytes, MAX_SIZE)) {
            m_dwError = GetLastError();
            return CANNOT_OPEN;
        }
        const size_t nBad = FirstBadByte(bytes);
        if (nBad < bytes.size()) {
            m_nLine = LineOf(bytes, nBad);
            return NOT_UTF8;
        }
        std::wstring text;
        if (!bytes.empty()) {
            const int nBytes = static_cast<int>(bytes.size());
            // No error flag is needed: FirstBadByte has already refused malformed input, with a
            // line number this call could not give. MAX_SIZE keeps the byte count within an int.
            const int nChars = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), nBytes, nullptr, 0);
            text.resize(static_cast<size_t>(nChars));
            MultiByteToWideChar(CP_UTF8, 0, bytes.data(), nBytes, &text[0], nChars);
        }
        // Swapping with an empty string releases the buffer, which clear() need not do, before the
        // parser builds its own copies of the text.
        std::string().swap(bytes);
        const size_t nStart = !text.empty() && text[0] == MARK_CHAR ? 1 : 0;
        Table pairs;
        std::vector<int> lines;
        int nLine = 0;
        const Result result = IsCsv(lpszPath) ? ParseCsv(text, nStart, pairs, lines, nLine)
                                              : ParseTsv(text, nStart, pairs, lines, nLine);
        if (result != OK) {
            m_nLine = nLine;
            return result;
        }
        std::vector<int> repeats;
        // The views point into the strings held by pairs, so pairs must not grow, shrink or be
        // reordered while seen is in use.
        std::unordered_set<std::wstring_view> seen;
        seen.reserve(pairs.size());
        for (size_t k = 0; k < pairs.size(); ++k) {
            if (!seen.insert(std::wstring_view(pairs[k].first)).second)
                repeats.push_back(lines[k]);
        }
        // Nothing after this point can fail, so on any result but OK the caller's table is as it
        // was.
        table.swap(pairs);
        m_repeats.swap(repeats);
        return OK;
    } catch (const std::bad_alloc&) {
        return NO_MEMORY;
    }
}

CPairTableFile::Result CPairTableFile::Write(LPCWSTR lpszPath, const Table& table)
{
    m_dwError = 0;
    m_nLine = 0;
    try {
        const bool bCsv = IsCsv(lpszPath);
        std::string bytes(MARK);
        for (size_t k = 0; k < table.size(); ++k) {
            const std::wstring& strFind = table[k].first;
            const std::wstring& strReplacement = table[k].second;
            // Here m_nLine holds the 1-based number of the pair, not a line of the file. It is set
            // back to 0 once every pair has been encoded, since a failed write concerns no single
            // pair.
            m_nLine = static_cast<int>(k + 1);
            // Both parsers refuse an empty find text, so writing one would make a file that Read
            // rejects.
            if (strFind.empty())
                return NO_FIND;
            if (bCsv) {
                if (!AppendCsv(strFind, bytes))
                    return BAD_TEXT;
                bytes += ',';
                if (!AppendCsv(strReplacement, bytes))
                    return BAD_TEXT;
            } else {
                // The TAB form has no quoting, so these characters would split the pair or the
                // line when read back.
                if (strFind.find_first_of(L"\t\r\n") != std::wstring::npos ||
                    strReplacement.find_first_of(L"\t\r\n") != std::wstring::npos)
                    return NOT_FOR_TSV;
                if (!AppendUtf8(strFind, bytes))
                    return BAD_TEXT;
                bytes += '\t';
                if (!AppendUtf8(strReplacement, bytes))
                    return BAD_TEXT;
            }
            bytes += "\r\n";
        }
        m_nLine = 0;

        if (!CFileUtil::ReplaceWhole(lpszPath, bytes, L"mqp", m_dwError))
            return CANNOT_WRITE;
        return OK;
    } catch (const std::bad_alloc&) {
        return NO_MEMORY;
    }
}

// nLine is a line of the file for results of Read, but the number of a pair for NOT_FOR_TSV,
// BAD_TEXT and NO_FIND, and the wording differs accordingly. Results that concern no line ignore
// it.
std::wstring CPairTableFile::Message(Result result, int nLine)
{
    const std::wstring n = std::to_wstring(nLine);
    switch (result) {
    case OK:
        return std::wstring();
    case CANNOT_OPEN:
        return L"不能打开替换表文件。";
    case NOT_UTF8:
        return L"第 " + n + L" 行不是 UTF-8 文本。";
    case NO_TAB:
        return L"第 " + n + L" 行没有制表符。";
    case NO_COMMA:
        return L"第 " + n + L" 行没有逗号。";
    case EXTRA_TEXT:
        return L"第 " + n + L" 行多于两项。";
    case OPEN_QUOTE:
        return L"第 " + n + L" 行的引号没有结束。";
    case BAD_QUOTE:
        return L"第 " + n + L" 行的引号位置不对。";
    case EMPTY_FIND:
        return L"第 " + n + L" 行的查找文本为空。";
    case CANNOT_WRITE:
        return L"不能写入替换表文件。";
    case NOT_FOR_TSV:
        return L"第 " + n + L" 对含有制表符或换行，只能存为 .csv 文件。";
    case BAD_TEXT:
        return L"第 " + n + L" 对含有 UTF-8 不能表示的字符。";
    case NO_FIND:
        return L"第 " + n + L" 对的查找文本为空。";
    case NO_MEMORY:
        return L"内存不足。";
    }
    return std::wstring();
}

std::wstring CPairTableFile::RepeatsMessage(const std::vector<int>& repeats)
{
    if (repeats.empty())
        return std::wstring();
    // A long list would fill the screen: the first few, and how many there are.
    const size_t SHOWN = 10;
    std::wstring lines;
    for (size_t k = 0; k < repeats.size() && k < SHOWN; ++k) {
        if (k > 0)
            lines += L"、";
        lines += std::to_wstring(repeats[k]);
    }
    // The number added is the total, not the remainder: twelve repeats show ten line numbers and
    // then 12.
    if (repeats.size() > SHOWN)
        lines += L" 等 " + std::to_wstring(repeats.size());
    return L"第 " + lines + L" 行的查找文本与前面的行重复，以前面的为准。";
}
