#include "File.h"
#include "FileException.h"

IMPLEMENT_DYNAMIC(CFile, CObject)

CFileFaults* CFile::s_pFaults = nullptr;

DWORD CFileFaults::OnRead(const CFile&, uint64_t, UINT&) { return 0; }
DWORD CFileFaults::OnWrite(const CFile&, uint64_t, UINT&) { return 0; }
DWORD CFileFaults::OnReplace(LPCWSTR, LPCWSTR) { return 0; }

CFile::~CFile()
{
    Abort();
}

BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags)
{
    Abort();
    DWORD dwAccess = GENERIC_READ;
    switch (nOpenFlags & 3) {
    case modeWrite: dwAccess = GENERIC_WRITE; break;
    case modeReadWrite: dwAccess = GENERIC_READ | GENERIC_WRITE; break;
    default: break;
    }
    DWORD dwShare = 0;
    switch (nOpenFlags & 0x70) {
    case shareDenyWrite: dwShare = FILE_SHARE_READ; break;
    case shareDenyRead: dwShare = FILE_SHARE_WRITE; break;
    case shareDenyNone: dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: break;
    }
    DWORD dwCreate = OPEN_EXISTING;
    if (nOpenFlags & modeCreate)
        dwCreate = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    if (nOpenFlags & modeCreateNew)
        dwCreate = CREATE_NEW;

    HANDLE h = CreateFileW(lpszFileName, dwAccess, dwShare, nullptr, dwCreate, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    m_hFile = h;
    m_strFileName = lpszFileName;
    m_nPosition = 0;
    return TRUE;
}

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags)
{
    return Open(CStringW(lpszFileName), nOpenFlags);
}

void CFile::ThrowOsError(DWORD dwError) const
{
    throw CFileException(dwError, m_strFileName);
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    if (nCount == 0)
        return 0;
    DWORD dwFault = s_pFaults ? s_pFaults->OnRead(*this, m_nPosition, nCount) : 0;
    DWORD nRead = 0;
    if (nCount && !ReadFile(m_hFile, lpBuf, nCount, &nRead, nullptr))
        ThrowOsError(GetLastError());
    m_nPosition += nRead;
    if (dwFault)
        ThrowOsError(dwFault);
    return nRead;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    const DWORD dwFault = s_pFaults ? s_pFaults->OnWrite(*this, m_nPosition, nCount) : 0;
    DWORD nWritten = 0;
    if (nCount && !WriteFile(m_hFile, lpBuf, nCount, &nWritten, nullptr))
        ThrowOsError(GetLastError());
    m_nPosition += nWritten;
    if (dwFault)
        ThrowOsError(dwFault);
    // A file write that takes fewer bytes than given has run out of room.
    if (nWritten != nCount)
        ThrowOsError(ERROR_DISK_FULL);
}

void CFile::Close()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    HANDLE h = m_hFile;
    m_hFile = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h))
        ThrowOsError(GetLastError());
}

void CFile::Abort()
{
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
}

uint64_t CFile::GetLength() const
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_hFile, &size))
        ThrowOsError(GetLastError());
    return static_cast<uint64_t>(size.QuadPart);
}

BOOL CFile::ReplaceFile(LPCWSTR lpszSource, LPCWSTR lpszTarget)
{
    if (s_pFaults) {
        if (DWORD dwFault = s_pFaults->OnReplace(lpszSource, lpszTarget)) {
            SetLastError(dwFault);
            return FALSE;
        }
    }
    return MoveFileExW(lpszSource, lpszTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
