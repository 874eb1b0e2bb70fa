#include "collect/JobListFile.h"
#include "SmartHandle.h"
#include <new>
#include <string>
#include <vector>

namespace {
const char MARK[] = "\xEF\xBB\xBF";

bool ReadAll(LPCWSTR lpszPath, std::string& bytes)
{
    CFileHandle h(CreateFileW(lpszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.IsValid())
        return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size))
        return false;
    // A list of paths this large is no list; it would only be read to be refused.
    if (size.QuadPart > 0x40000000) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t nDone = 0;
    while (nDone < bytes.size()) {
        DWORD nRead = 0;
        if (!ReadFile(h, &bytes[nDone], static_cast<DWORD>(bytes.size() - nDone), &nRead, nullptr))
            return false;
        if (nRead == 0)
            break;
        nDone += nRead;
    }
    bytes.resize(nDone);
    return true;
}

bool WriteAll(HANDLE h, const std::string& bytes)
{
    size_t nDone = 0;
    while (nDone < bytes.size()) {
        const DWORD nWant = static_cast<DWORD>(bytes.size() - nDone < 0x100000 ? bytes.size() - nDone : 0x100000);
        DWORD nWritten = 0;
        if (!WriteFile(h, bytes.data() + nDone, nWant, &nWritten, nullptr))
            return false;
        nDone += nWritten;
    }
    return true;
}
}

CJobListFile::Result CJobListFile::Read(LPCWSTR lpszPath, CStringListW& paths)
{
    m_dwError = 0;
    try {
        std::string bytes;
        if (!ReadAll(lpszPath, bytes)) {
            m_dwError = GetLastError();
            return CANNOT_OPEN;
        }
        size_t nStart = bytes.compare(0, 3, MARK) == 0 ? 3 : 0;
        // A zero byte is no path's; UTF-16 text is full of them and would otherwise pass as ASCII.
        if (bytes.find('\0') != std::string::npos)
            return NOT_UTF8;
        std::wstring text;
        const int nBytes = static_cast<int>(bytes.size() - nStart);
        if (nBytes > 0) {
            const int nChars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + nStart, nBytes,
                                                   nullptr, 0);
            if (nChars <= 0)
                return NOT_UTF8;
            text.resize(nChars);
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + nStart, nBytes, &text[0], nChars);
        }
        std::vector<CStringW> lines;
        for (size_t nLine = 0; nLine < text.size();) {
            size_t nEnd = text.find(L'\n', nLine);
            if (nEnd == std::wstring::npos)
                nEnd = text.size();
            size_t nStop = nEnd;
            if (nStop > nLine && text[nStop - 1] == L'\r')
                --nStop;
            if (nStop > nLine)
                lines.push_back(CStringW(text.data() + nLine, static_cast<int>(nStop - nLine)));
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

        // Honoured here, as Windows would; Wine would put the new file in a read-only one's place.
        const DWORD dwAttributes = GetFileAttributesW(lpszPath);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY)) {
            m_dwError = ERROR_ACCESS_DENIED;
            return CANNOT_WRITE;
        }
        CStringW strFolder(lpszPath);
        const int nSlash = strFolder.ReverseFind(L'\\');
        strFolder = nSlash >= 0 ? strFolder.Left(nSlash + 1) : CStringW(L".");
        wchar_t szTemp[MAX_PATH];
        if (!GetTempFileNameW(strFolder, L"mql", 0, szTemp)) {
            m_dwError = GetLastError();
            return CANNOT_WRITE;
        }
        bool bDone = false;
        {
            CFileHandle h(CreateFileW(szTemp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
            bDone = h.IsValid() && WriteAll(h, bytes) && FlushFileBuffers(h);
        }
        if (bDone)
            bDone = MoveFileExW(szTemp, lpszPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        if (!bDone) {
            m_dwError = GetLastError();
            DeleteFileW(szTemp);
            return CANNOT_WRITE;
        }
        return OK;
    } catch (const std::bad_alloc&) {
        return NO_MEMORY;
    }
}
