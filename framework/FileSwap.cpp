#include "FileSwap.h"
#include <aclapi.h>
#include <cstring>
#include <vector>

namespace {
// Errors by which the system's replace says it cannot work on this volume.
bool CannotBeUsed(DWORD dwError)
{
    return dwError == ERROR_NOT_SUPPORTED || dwError == ERROR_INVALID_FUNCTION || dwError == ERROR_INVALID_PARAMETER ||
           dwError == ERROR_CALL_NOT_IMPLEMENTED;
}

// Wine's ReplaceFile keeps none of what it is for (attributes, times, the access list Wine makes of the
// Unix permissions), costs three times a rename, and, refused, leaves the backup file it made for itself
// beside the file. There what the file is is kept here, through the open files.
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

// The result of one of the swap's system calls, as the test seam may make it out to be.
DWORD Checked(LPCWSTR lpszSource, LPCWSTR lpszTarget, BOOL bDone)
{
    const DWORD dwError = bDone ? 0 : GetLastError();
    return CFile::s_pFaults ? CFile::s_pFaults->OnSwapped(lpszSource, lpszTarget, dwError) : dwError;
}

CFileSwap::Result Unchanged(DWORD dwError)
{
    SetLastError(dwError);
    return CFileSwap::Result::UNCHANGED;
}

// After a failed step of the swap: where the old file is gone already (the system's replace removed it
// and could not move the new one in), the new file is moved into the name left free, tried again a few
// times, since what held it (a scanner, an indexer) may let go.
CFileSwap::Result AfterFailure(LPCWSTR lpszSource, LPCWSTR lpszTarget, DWORD dwError)
{
    if (dwError != ERROR_UNABLE_TO_MOVE_REPLACEMENT || GetFileAttributesW(lpszTarget) != INVALID_FILE_ATTRIBUTES)
        return Unchanged(dwError);
    for (int nTry = 0; nTry < 5; ++nTry) {
        if (nTry)
            Sleep(50 * nTry);
        dwError = Checked(lpszSource, lpszTarget, MoveFileExW(lpszSource, lpszTarget, MOVEFILE_WRITE_THROUGH));
        if (!dwError)
            return CFileSwap::Result::SWAPPED;
    }
    SetLastError(dwError);
    return CFileSwap::Result::OLD_GONE;
}

// The swap by name: the system's replace where it keeps what the file is and may be used, otherwise what
// it would keep kept here and the new file renamed into place.
CFileSwap::Result ReplaceByName(LPCWSTR lpszSource, LPCWSTR lpszTarget, bool bSystemMayBeUsed)
{
    if (bSystemMayBeUsed && SystemReplaceKeeps()) {
        const DWORD dwError =
            Checked(lpszSource, lpszTarget, ::ReplaceFileW(lpszTarget, lpszSource, nullptr, 0, nullptr, nullptr));
        if (!dwError)
            return CFileSwap::Result::SWAPPED;
        if (!CannotBeUsed(dwError))
            return AfterFailure(lpszSource, lpszTarget, dwError);
    }
    CopyWhatTheFileIs(lpszTarget, lpszSource);
    const DWORD dwError = Checked(
        lpszSource, lpszTarget, MoveFileExW(lpszSource, lpszTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    return dwError ? Unchanged(dwError) : CFileSwap::Result::SWAPPED;
}

// Gives hTo the owner and access list of hFrom as they are, inherited entries and all, so that the file
// reads back the very list it had; the owner only where the system lets us set it. Through the handles:
// asking by name opens each file again, and setting by name looks up the folder's list as well.
void CopySecurity(HANDLE hFrom, HANDLE hTo)
{
    const SECURITY_INFORMATION WHAT = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD room[256];
    std::vector<DWORD> bigger;
    PSECURITY_DESCRIPTOR pSd = room;
    DWORD nNeed = 0;
    if (!GetKernelObjectSecurity(hFrom, WHAT, pSd, sizeof room, &nNeed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return;
        bigger.resize(nNeed / sizeof(DWORD) + 1);
        pSd = bigger.data();
        if (!GetKernelObjectSecurity(hFrom, WHAT, pSd, static_cast<DWORD>(bigger.size() * sizeof(DWORD)), &nNeed))
            return;
    }
    if (!SetKernelObjectSecurity(hTo, WHAT, pSd))
        SetKernelObjectSecurity(hTo, DACL_SECURITY_INFORMATION, pSd);
}

// Copies the alternate data streams of from to to, both open. The list comes through the handle; a
// stream found is copied by name, which only a system that keeps streams ever gets to.
void CopyStreams(const CFile& from, const CFile& to)
{
    std::vector<DWORD> room(512);
    while (!GetFileInformationByHandleEx(from, FileStreamInfo, room.data(),
                                         static_cast<DWORD>(room.size() * sizeof(DWORD)))) {
        if (GetLastError() != ERROR_MORE_DATA || room.size() >= 0x100000)
            return;
        room.resize(room.size() * 4);
    }
    const BYTE* p = reinterpret_cast<const BYTE*>(room.data());
    for (;;) {
        const FILE_STREAM_INFO* pInfo = reinterpret_cast<const FILE_STREAM_INFO*>(p);
        const CStringW strName(pInfo->StreamName, static_cast<int>(pInfo->StreamNameLength / sizeof(WCHAR)));
        if (!strName.IsEmpty() && strName != L"::$DATA")
            CopyFileW(from.GetFilePath() + strName, to.GetFilePath() + strName, FALSE);
        if (pInfo->NextEntryOffset == 0)
            break;
        p += pInfo->NextEntryOffset;
    }
}

// The system's own form of a path, rooted at \??\, as a rename through a handle takes it.
CStringW NtName(LPCWSTR lpszPath)
{
    const CStringW strPrefix(L"\\??\\");
    if (wcsncmp(lpszPath, L"\\\\?\\", 4) == 0)
        return strPrefix + (lpszPath + 4);
    CStringW strFull;
    DWORD nRoom = MAX_PATH;
    for (;;) {
        const DWORD n = GetFullPathNameW(lpszPath, nRoom, strFull.GetBuffer(static_cast<int>(nRoom)), nullptr);
        strFull.ReleaseBuffer(n < nRoom ? static_cast<int>(n) : 0);
        if (n == 0)
            return CStringW();
        if (n < nRoom)
            break;
        nRoom = n + 1;
    }
    if (wcsncmp(strFull, L"\\\\?\\", 4) == 0)
        return strPrefix + strFull.Mid(4);
    if (wcsncmp(strFull, L"\\\\", 2) == 0)
        return strPrefix + L"UNC" + strFull.Mid(1);
    return strPrefix + strFull;
}

// Renames the file open in h to lpszTarget through the handle, replacing what is there: no lookup of the
// file by its name, as a rename by name makes.
bool RenameByHandle(HANDLE h, LPCWSTR lpszTarget)
{
    const CStringW strName = NtName(lpszTarget);
    if (strName.IsEmpty())
        return false;
    const size_t nName = static_cast<size_t>(strName.GetLength()) * sizeof(WCHAR);
    std::vector<DWORD> room((sizeof(FILE_RENAME_INFO) + nName) / sizeof(DWORD) + 1);
    FILE_RENAME_INFO* pInfo = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
    pInfo->ReplaceIfExists = TRUE;
    pInfo->RootDirectory = nullptr;
    pInfo->FileNameLength = static_cast<DWORD>(nName);
    memcpy(pInfo->FileName, static_cast<LPCWSTR>(strName), nName);
    return SetFileInformationByHandle(h, FileRenameInfo, pInfo, static_cast<DWORD>(room.size() * sizeof(DWORD))) !=
           FALSE;
}
}

DWORD CFileSwap::AccessNeeded()
{
    // A file to be renamed through its own handle and given an owner and access list needs the rights for
    // that; the system's replace, where it keeps what the file is, works by name and needs none of them.
    // Either way it is marked to go with its handle, which takes the right to delete it.
    return SystemReplaceKeeps() ? DELETE : DELETE | WRITE_DAC | WRITE_OWNER;
}

void CFileSwap::GoesWithHandle(const CFile& file, bool bGoes)
{
    // Best effort: a file system that cannot mark a file so still gets it swapped in.
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = bGoes ? TRUE : FALSE;
    SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info);
}

CFileSwap::Result CFileSwap::ByName(LPCWSTR lpszSource, LPCWSTR lpszTarget)
{
    const DWORD dwFault = CFile::s_pFaults ? CFile::s_pFaults->OnReplace(lpszSource, lpszTarget) : 0;
    if (dwFault && !CannotBeUsed(dwFault))
        return Unchanged(dwFault);
    return ReplaceByName(lpszSource, lpszTarget, dwFault == 0);
}

void CFileSwap::TakeOn(CFile& file, const CFile& from, const CFile::Status& status)
{
    // Before the swap, so that no moment exists in which the file is without its attributes; where the
    // system's replace keeps them, a plain file needs no call for that.
    const DWORD dwPlain = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;
    if (!SystemReplaceKeeps() || (status.dwAttributes & ~dwPlain) != 0) {
        FILE_BASIC_INFO info = {};
        info.CreationTime.LowPart = status.ftCreation.dwLowDateTime;
        info.CreationTime.HighPart = static_cast<LONG>(status.ftCreation.dwHighDateTime);
        info.FileAttributes = status.dwAttributes;
        SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info);
    }
    if (SystemReplaceKeeps())
        return;
    CopySecurity(from, file);
    CopyStreams(from, file);
}

CFileSwap::Result CFileSwap::Into(CFile& file, LPCWSTR lpszTarget)
{
    const DWORD dwFault = CFile::s_pFaults ? CFile::s_pFaults->OnReplace(file.GetFilePath(), lpszTarget) : 0;
    if (dwFault && !CannotBeUsed(dwFault))
        return Unchanged(dwFault);
    // A file marked to go with its handle can be neither renamed nor closed without going.
    GoesWithHandle(file, false);
    if (SystemReplaceKeeps()) {
        // The system's replace works on names, and on files no longer open. A close that fails may have
        // lost what was written: the file does not take the old one's place then.
        if (file.IsOpen() && !CloseHandle(file.Detach()))
            return Unchanged(GetLastError());
        return ReplaceByName(file.GetFilePath(), lpszTarget, dwFault == 0);
    }
    if (!RenameByHandle(file, lpszTarget))
        return Unchanged(GetLastError());
    file.Abort();
    const DWORD dwError = Checked(file.GetFilePath(), lpszTarget, TRUE);
    return dwError ? AfterFailure(file.GetFilePath(), lpszTarget, dwError) : Result::SWAPPED;
}
