#include "collect/JobListFile.h"
#include "collect/FileUtil.h"
#include <cwctype>
#include <new>
#include <string>
#include <vector>

namespace {
// A list of paths this large is no list; it would only be read to be refused.
const uint64_t MAX_SIZE = 0x40000000;
const char MARK[] = "\xEF\xBB\xBF";
const wchar_t MARK_CHAR = 0xFEFF;

bool IsSlash(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The full path of the folder that holds the file, ending in a backslash; empty if the system cannot say.
std::wstring FolderOf(LPCWSTR lpszPath)
{
    const DWORD nFull = GetFullPathNameW(lpszPath, 0, nullptr, nullptr);
    if (nFull == 0)
        return std::wstring();
    std::vector<wchar_t> full(nFull);
    LPWSTR pName = nullptr;
    if (GetFullPathNameW(lpszPath, nFull, full.data(), &pName) == 0 || !pName)
        return std::wstring();
    return std::wstring(full.data(), pName);
}

// The drive ("C:") or share ("\\server\share") a full path begins with.
std::wstring RootOf(const std::wstring& strFull)
{
    if (strFull.size() >= 2 && strFull[1] == L':')
        return strFull.substr(0, 2);
    size_t nEnd = strFull.find(L'\\', 2);
    if (nEnd != std::wstring::npos)
        nEnd = strFull.find(L'\\', nEnd + 1);
    return strFull.substr(0, nEnd);
}

// A line of the list as a full path. A line that names no drive or share is taken from the list's own
// folder, not from the current folder, which any file dialog may have moved meanwhile. One that names
// a drive but no folder on it ("D:a.txt") is taken from the list's folder on the list's drive, and from
// the drive's top on another. A full path is kept as it was written.
std::wstring FullPathOf(const std::wstring& strLine, const std::wstring& strFolder)
{
    if (strFolder.empty() || (strLine.size() >= 2 && IsSlash(strLine[0]) && IsSlash(strLine[1])))
        return strLine;
    std::wstring strJoined;
    if (strLine.size() >= 2 && strLine[1] == L':') {
        if (strLine.size() >= 3 && IsSlash(strLine[2]))
            return strLine;
        const bool bListsDrive = strFolder[1] == L':' && towupper(strFolder[0]) == towupper(strLine[0]);
        strJoined = bListsDrive ? strFolder + strLine.substr(2) : strLine.substr(0, 2) + L"\\" + strLine.substr(2);
    } else if (IsSlash(strLine[0])) {
        strJoined = RootOf(strFolder) + strLine;
    } else {
        strJoined = strFolder + strLine;
    }
    // "." and ".." go, as they would had the system been given the path.
    return CFileUtil::FullPath(strJoined);
}

}

CJobListFile::Result CJobListFile::Read(LPCWSTR lpszPath, CStringListW& paths)
{
    m_dwError = 0;
    try {
        std::string bytes;
        if (!CFileUtil::ReadWhole(lpszPath, bytes, MAX_SIZE)) {
            m_dwError = GetLastError();
            return CANNOT_OPEN;
        }
        // A zero byte is no path's; UTF-16 text is full of them and would otherwise pass as ASCII.
        if (bytes.find('\0') != std::string::npos)
            return NOT_UTF8;
        std::wstring text;
        if (!bytes.empty()) {
            const int nBytes = static_cast<int>(bytes.size());
            const int nChars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), nBytes, nullptr, 0);
            if (nChars <= 0)
                return NOT_UTF8;
            text.resize(nChars);
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), nBytes, &text[0], nChars);
        }
        const std::wstring strFolder = FolderOf(lpszPath);
        std::vector<CStringW> lines;
        for (size_t nLine = 0; nLine < text.size();) {
            size_t nEnd = text.find_first_of(L"\r\n", nLine);
            if (nEnd == std::wstring::npos)
                nEnd = text.size();
            // Lists joined end to end bring their marks along, each at the start of a line.
            size_t nFrom = nLine;
            while (nFrom < nEnd && text[nFrom] == MARK_CHAR)
                ++nFrom;
            if (nEnd > nFrom)
                lines.push_back(FullPathOf(text.substr(nFrom, nEnd - nFrom), strFolder).c_str());
            nLine = nEnd + 1;
        }
        for (const CStringW& line : lines)
            paths.AddTail(line);
        return OK;
    } catch (const std::bad_alloc&) {
        return NO_MEMORY;
    }
}

CJobListFile::Result CJobListFile::Write(LPCWSTR lpszPath, const CStringListW& paths)
{
    m_dwError = 0;
    m_strBadPath.Empty();
    try {
        std::string bytes(MARK);
        for (POSITION pos = paths.GetHeadPosition(); pos;) {
            const CStringW& strPath = paths.GetNext(pos);
            if (strPath.IsEmpty())
                continue;
            const int nLength = strPath.GetLength();
            const int nBytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, strPath, nLength, nullptr, 0,
                                                   nullptr, nullptr);
            if (nBytes <= 0) {
                m_strBadPath = strPath;
                return BAD_PATH;
            }
            const size_t nAt = bytes.size();
            bytes.resize(nAt + nBytes);
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, strPath, nLength, &bytes[nAt], nBytes, nullptr,
                                nullptr);
            bytes += "\r\n";
        }

        if (!CFileUtil::ReplaceWhole(lpszPath, bytes, L"mql", m_dwError))
            return CANNOT_WRITE;
        return OK;
    } catch (const std::bad_alloc&) {
        return NO_MEMORY;
    }
}
