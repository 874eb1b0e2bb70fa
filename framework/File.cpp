/*
 * Works on a Win32 file through one owned handle, which is INVALID_HANDLE_VALUE while nothing is
 * open. A successful Open records the name that raised errors carry and zeroes m_nPosition, which
 * Read, Write and Seek then keep in step with the system's file pointer; it serves to tell the
 * test hooks where a transfer starts. Open and GetStatus report failure by FALSE and GetFinalPath
 * by an empty path, while transfers, seeks and Close raise. Abort drops the handle without a word,
 * for the destructor and for reopening.
 */
#include "File.h"
#include "FileException.h"
#include "FileSwap.h"
#include <winternl.h>
#include <cstddef>

IMPLEMENT_DYNAMIC(CFile, CObject)

CFileFaults* CFile::s_pFaults = nullptr;

// The defaults change nothing, so a test overrides just the calls it wants to fail.
DWORD CFileFaults::OnOpen(LPCWSTR, UINT) { return 0; }
DWORD CFileFaults::OnRead(const CFile&, uint64_t, UINT&) { return 0; }
DWORD CFileFaults::OnWrite(const CFile&, uint64_t, UINT&) { return 0; }
DWORD CFileFaults::OnReplace(LPCWSTR, LPCWSTR) { return 0; }
DWORD CFileFaults::OnSwapped(LPCWSTR, LPCWSTR, DWORD dwResult) { return dwResult; }

CFile::~CFile()
{
    // Abort and not Close, since an exception leaving a destructor would end the program.
    Abort();
}

BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags)
{
    // Any file still open is closed first, so a failed Open leaves the object closed, though with
    // the earlier name.
    Abort();
    DWORD dwAccess = GENERIC_READ;
    switch (nOpenFlags & 3) {
    case modeWrite: dwAccess = GENERIC_WRITE; break;
    case modeReadWrite: dwAccess = GENERIC_READ | GENERIC_WRITE; break;
    default: break;
    }
    DWORD dwShare = 0;
    // The mask takes the three share bits together. No share flag and shareExclusive both end in
    // the default, sharing nothing.
    switch (nOpenFlags & 0x70) {
    case shareDenyWrite: dwShare = FILE_SHARE_READ; break;
    case shareDenyRead: dwShare = FILE_SHARE_WRITE; break;
    case shareDenyNone: dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: break;
    }
    if (nOpenFlags & shareDelete)
        dwShare |= FILE_SHARE_DELETE;
    DWORD dwCreate = OPEN_EXISTING;
    if (nOpenFlags & modeCreate)
        dwCreate = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    // Tested after modeCreate so that it wins when both are given.
    if (nOpenFlags & modeCreateNew)
        dwCreate = CREATE_NEW;
    if (nOpenFlags & modeSwapIn)
        dwAccess |= CFileSwap::AccessNeeded();

    if (s_pFaults) {
        if (DWORD dwFault = s_pFaults->OnOpen(lpszFileName, nOpenFlags)) {
            // The caller reads the reason from GetLastError(), just as after a real failure.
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
    // Comes after m_hFile is set, because the mark is made through this object's handle, and
    // relies on the DELETE right added above. CFileSwap::Into takes the mark off again.
    if (nOpenFlags & modeSwapIn)
        CFileSwap::GoesWithHandle(*this, true);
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
    // nCount is tested again because OnRead may have lowered it to 0.
    if (nCount && !ReadFile(m_hFile, lpBuf, nCount, &nRead, nullptr))
        ThrowOsError(GetLastError());
    m_nPosition += nRead;
    // Raised after the partial transfer: with 100 bytes asked for and nCount lowered to 40, 40
    // bytes reach lpBuf, the position moves by 40, and then the error is thrown.
    if (dwFault)
        ThrowOsError(dwFault);
    return nRead;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    // Unlike Read, a write of no bytes still asks the hook.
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
    // nFrom goes straight through, as the SeekPosition values are the system's own constants.
    if (!SetFilePointerEx(m_hFile, distance, &position, nFrom))
        ThrowOsError(GetLastError());
    m_nPosition = static_cast<uint64_t>(position.QuadPart);
    return m_nPosition;
}

void CFile::SetLength(uint64_t nLength)
{
    // SetEndOfFile cuts or extends the file at the file pointer, so the pointer has to move first.
    Seek(static_cast<int64_t>(nLength), begin);
    if (!SetEndOfFile(m_hFile))
        ThrowOsError(GetLastError());
}

void CFile::Close()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    HANDLE h = m_hFile;
    // Cleared before the close, so that if the close fails and raises, the destructor does not
    // close the same handle again.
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

HANDLE CFile::Detach()
{
    // The name stays behind: CFileSwap::Into still asks for GetFilePath() after detaching.
    HANDLE h = m_hFile;
    m_hFile = INVALID_HANDLE_VALUE;
    return h;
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
    // Offsets up to here: Basic is 32 bytes of times and 4 of attributes, padded to 40; Standard
    // is 16 + 4 + 2, padded to 24, so this field starts at 64. With its 8 bytes and two 4-byte
    // fields, CurrentByteOffset falls at 80.
    LARGE_INTEGER IndexNumber;
    ULONG EaSize;
    ACCESS_MASK AccessFlags;
    LARGE_INTEGER CurrentByteOffset;
    ULONG Mode;
    ULONG AlignmentRequirement;
    ULONG FileNameLength;
    WCHAR FileName[MAX_PATH];
};
// The system's layout, the same for 32 and 64 bits.
static_assert(offsetof(AllInformation, Standard) == 40 && offsetof(AllInformation, CurrentByteOffset) == 80 &&
                  offsetof(AllInformation, FileName) == 100,
              "FILE_ALL_INFORMATION's layout");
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
    // NT_SUCCESS is false for the cut-name warning too, so bCut keeps that case out of the
    // fallback; its other fields are good.
    if (!NT_SUCCESS(nStatus) && !bCut) {
        // Some file systems (network ones among them) answer only the documented queries of one kind
        // each; the name is then left unknown.
        FILE_BASIC_INFO basic;
        FILE_STANDARD_INFO standard;
        // Both queries must succeed before status is touched, so FALSE leaves the caller's record
        // as it was. They also set the last error, which NtQueryInformationFile does not.
        if (!GetFileInformationByHandleEx(m_hFile, FileBasicInfo, &basic, sizeof basic) ||
            !GetFileInformationByHandleEx(m_hFile, FileStandardInfo, &standard, sizeof standard))
            return FALSE;
        status.dwAttributes = basic.FileAttributes;
        status.ftCreation.dwLowDateTime = basic.CreationTime.LowPart;
        status.ftCreation.dwHighDateTime = static_cast<DWORD>(basic.CreationTime.HighPart);
        status.ftLastWrite.dwLowDateTime = basic.LastWriteTime.LowPart;
        status.ftLastWrite.dwHighDateTime = static_cast<DWORD>(basic.LastWriteTime.HighPart);
        status.nLinks = standard.NumberOfLinks;
        status.nSize = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
        // The caller may pass a record used before, whose old name must not survive.
        status.strName.Empty();
        return TRUE;
    }
    status.dwAttributes = info.Basic.FileAttributes;
    status.ftCreation.dwLowDateTime = info.Basic.CreationTime.LowPart;
    status.ftCreation.dwHighDateTime = static_cast<DWORD>(info.Basic.CreationTime.HighPart);
    status.ftLastWrite.dwLowDateTime = info.Basic.LastWriteTime.LowPart;
    status.ftLastWrite.dwHighDateTime = static_cast<DWORD>(info.Basic.LastWriteTime.HighPart);
    status.nLinks = info.Standard.NumberOfLinks;
    status.nSize = static_cast<uint64_t>(info.Standard.EndOfFile.QuadPart);
    // FileNameLength counts bytes and the name has no terminator: 24 bytes make 12 characters.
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
        // On success n is the length without the terminator; when the room is too small it is the
        // size needed with it. A path of 300 characters first gives 301 against 260, then 300
        // against 302, and the loop ends.
        if (n < nLength) {
            strPath.ReleaseBuffer(static_cast<int>(n));
            break;
        }
        nLength = n + 1;
    }
    // The system's name comes with the \\?\ prefix; one short enough for every call is given as a user
    // writes it, for the messages and the lists that show it.
    if (strPath.GetLength() - 4 < MAX_PATH && wcsncmp(strPath, L"\\\\?\\", 4) == 0) {
        // \\?\UNC\server\share becomes \\server\share: Mid(7) starts at the backslash after UNC,
        // and one more goes in front.
        if (wcsncmp(static_cast<LPCWSTR>(strPath) + 4, L"UNC\\", 4) == 0)
            return CStringW(L"\\") + strPath.Mid(7);
        // \\?\C:\a has its colon at index 5 and becomes C:\a.
        if (strPath.GetLength() > 5 && strPath[5] == L':')
            return strPath.Mid(4);
    }
    // A long path, or one of neither form, keeps its prefix.
    return strPath;
}
