#include "File.h"
#include "FileException.h"
#include <aclapi.h>
#include <winternl.h>

IMPLEMENT_DYNAMIC(CFile, CObject)

CFileFaults* CFile::s_pFaults = nullptr;

DWORD CFileFaults::OnOpen(LPCWSTR, UINT) { return 0; }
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

    if (s_pFaults) {
        if (DWORD dwFault = s_pFaults->OnOpen(lpszFileName, nOpenFlags)) {
            SetLastError(dwFault);
            return FALSE;
        }
    }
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

uint64_t CFile::Seek(int64_t lOff, UINT nFrom)
{
    LARGE_INTEGER distance, position;
    distance.QuadPart = lOff;
    if (!SetFilePointerEx(m_hFile, distance, &position, nFrom))
        ThrowOsError(GetLastError());
    m_nPosition = static_cast<uint64_t>(position.QuadPart);
    return m_nPosition;
}

void CFile::SetLength(uint64_t nLength)
{
    Seek(static_cast<int64_t>(nLength), begin);
    if (!SetEndOfFile(m_hFile))
        ThrowOsError(GetLastError());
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

namespace {
// The system's record of a file, laid out as the system's all-in-one query gives it.
struct AllInformation {
    struct {
        LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime;
        ULONG FileAttributes;
    } Basic;
    struct {
        LARGE_INTEGER AllocationSize, EndOfFile;
        ULONG NumberOfLinks;
        BOOLEAN DeletePending, Directory;
    } Standard;
    LARGE_INTEGER IndexNumber;
    ULONG EaSize;
    ACCESS_MASK AccessFlags;
    LARGE_INTEGER CurrentByteOffset;
    ULONG Mode;
    ULONG AlignmentRequirement;
    ULONG FileNameLength;
    WCHAR FileName[MAX_PATH];
};
const int ALL_INFORMATION_CLASS = 18;
}

BOOL CFile::GetStatus(Status& status) const
{
    // One query for what would otherwise take two or three: attributes and times, links, and the name.
    AllInformation info;
    IO_STATUS_BLOCK io;
    const NTSTATUS nStatus = NtQueryInformationFile(m_hFile, &io, &info, sizeof info,
                                                    static_cast<FILE_INFORMATION_CLASS>(ALL_INFORMATION_CLASS));
    // A name too long for the room here comes back cut, with the rest in place: the name is then unknown.
    const bool bCut = nStatus == static_cast<NTSTATUS>(0x80000005L);
    if (!NT_SUCCESS(nStatus) && !bCut) {
        SetLastError(RtlNtStatusToDosError(nStatus));
        return FALSE;
    }
    status.dwAttributes = info.Basic.FileAttributes;
    status.ftCreation.dwLowDateTime = info.Basic.CreationTime.LowPart;
    status.ftCreation.dwHighDateTime = static_cast<DWORD>(info.Basic.CreationTime.HighPart);
    status.nLinks = info.Standard.NumberOfLinks;
    status.strName = bCut ? CStringW() : CStringW(info.FileName, static_cast<int>(info.FileNameLength / sizeof(WCHAR)));
    return TRUE;
}

CStringW CFile::GetFinalPath() const
{
    CStringW strPath;
    DWORD nLength = MAX_PATH;
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(m_hFile, strPath.GetBuffer(static_cast<int>(nLength)), nLength,
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            strPath.ReleaseBuffer(0);
            return strPath;
        }
        if (n < nLength) {
            strPath.ReleaseBuffer(static_cast<int>(n));
            return strPath;
        }
        nLength = n + 1;
    }
}

namespace {
// Errors by which the system's replace says it cannot work on this volume.
bool CannotBeUsed(DWORD dwError)
{
    return dwError == ERROR_NOT_SUPPORTED || dwError == ERROR_INVALID_FUNCTION || dwError == ERROR_INVALID_PARAMETER ||
           dwError == ERROR_CALL_NOT_IMPLEMENTED;
}

// Wine's ReplaceFile keeps none of what it is for (attributes, times, the access list Wine makes of the
// Unix permissions), costs three times a rename, and, refused, leaves the backup file it made for itself
// beside the file. There the file is kept as it is where the system's replace cannot be used.
bool SystemReplaceKeeps()
{
    static const bool s_bKeeps = !GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    return s_bKeeps;
}

// Copies the alternate data streams of lpszFrom to lpszTo. The unnamed stream, the content, is not one.
void CopyStreams(LPCWSTR lpszFrom, LPCWSTR lpszTo)
{
    WIN32_FIND_STREAM_DATA stream;
    HANDLE hFind = FindFirstStreamW(lpszFrom, FindStreamInfoStandard, &stream, 0);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        CStringW strName(stream.cStreamName);
        if (strName == L"::$DATA")
            continue;
        const CStringW strFrom = CStringW(lpszFrom) + strName, strTo = CStringW(lpszTo) + strName;
        CopyFileW(strFrom, strTo, FALSE);
    } while (FindNextStreamW(hFind, &stream));
    FindClose(hFind);
}

// Gives lpszTo the owner and access list of lpszFrom; the owner only where the system lets us set it.
void CopySecurity(LPCWSTR lpszFrom, LPCWSTR lpszTo)
{
    PSID pOwner = nullptr;
    PACL pDacl = nullptr;
    PSECURITY_DESCRIPTOR pSd = nullptr;
    if (GetNamedSecurityInfoW(lpszFrom, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &pOwner, nullptr, &pDacl, nullptr, &pSd) != ERROR_SUCCESS)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    GetSecurityDescriptorControl(pSd, &control, &dwRevision);
    const SECURITY_INFORMATION dacl = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    LPWSTR lpszName = const_cast<LPWSTR>(lpszTo);
    if (SetNamedSecurityInfoW(lpszName, SE_FILE_OBJECT, dacl | OWNER_SECURITY_INFORMATION, pOwner, nullptr, pDacl,
                              nullptr) != ERROR_SUCCESS)
        SetNamedSecurityInfoW(lpszName, SE_FILE_OBJECT, dacl, nullptr, nullptr, pDacl, nullptr);
    LocalFree(pSd);
}

// Gives lpszTo what the system's replace would have carried over from lpszFrom.
void CopyWhatTheFileIs(LPCWSTR lpszFrom, LPCWSTR lpszTo)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(lpszFrom, GetFileExInfoStandard, &data)) {
        HANDLE h = CreateFileW(lpszTo, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            FILE_BASIC_INFO info = {};
            info.CreationTime.LowPart = data.ftCreationTime.dwLowDateTime;
            info.CreationTime.HighPart = static_cast<LONG>(data.ftCreationTime.dwHighDateTime);
            info.FileAttributes = data.dwFileAttributes;
            SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info);
            CloseHandle(h);
        }
    }
    CopySecurity(lpszFrom, lpszTo);
    CopyStreams(lpszFrom, lpszTo);
}
}

BOOL CFile::ReplaceFile(LPCWSTR lpszSource, LPCWSTR lpszTarget)
{
    DWORD dwFault = s_pFaults ? s_pFaults->OnReplace(lpszSource, lpszTarget) : 0;
    if (dwFault && !CannotBeUsed(dwFault)) {
        SetLastError(dwFault);
        return FALSE;
    }
    if (!dwFault && SystemReplaceKeeps()) {
        if (::ReplaceFileW(lpszTarget, lpszSource, nullptr, 0, nullptr, nullptr))
            return TRUE;
        dwFault = GetLastError();
        // Without a backup name this error means the old file is already gone: the new one must take
        // its place.
        if (dwFault == ERROR_UNABLE_TO_MOVE_REPLACEMENT && GetFileAttributesW(lpszTarget) == INVALID_FILE_ATTRIBUTES)
            return MoveFileExW(lpszSource, lpszTarget, MOVEFILE_WRITE_THROUGH);
        if (!CannotBeUsed(dwFault)) {
            SetLastError(dwFault);
            return FALSE;
        }
    }
    // Where the system's replace does not work, what it would keep is kept here.
    CopyWhatTheFileIs(lpszTarget, lpszSource);
    return MoveFileExW(lpszSource, lpszTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
