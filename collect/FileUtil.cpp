#include "collect/FileUtil.h"
#include "SmartHandle.h"
#include <shlobj.h>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {
struct FolderId {
    DWORD dwVolume;
    DWORD dwIndexHigh;
    DWORD dwIndexLow;
    bool operator==(const FolderId& o) const
    {
        return dwVolume == o.dwVolume && dwIndexHigh == o.dwIndexHigh && dwIndexLow == o.dwIndexLow;
    }
};

// The identity of a folder whatever path leads to it, so a link back into its own ancestry is seen.
bool GetFolderId(LPCWSTR lpszPath, FolderId& id)
{
    CFileHandle h(CreateFileW(lpszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.IsValid())
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != FALSE;
    if (ok)
        id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

// A folder on the way down from the root, with its identity once it has been asked for.
struct Ancestor {
    CStringW strPath;
    FolderId id;
    bool bAsked;
    bool bKnown;
};

// True when the folder is one of its own ancestors. Asks for identities (an open each, which costs as
// much as listing a small folder under Wine) only below a link: without one on the way down, every
// folder entered is a new one.
bool IsOwnAncestor(const CStringW& strFolder, bool bBelowLink, std::vector<Ancestor>& ancestry)
{
    Ancestor self = {strFolder, {0, 0, 0}, false, false};
    if (bBelowLink) {
        self.bAsked = true;
        self.bKnown = GetFolderId(strFolder, self.id);
        if (self.bKnown) {
            for (Ancestor& a : ancestry) {
                if (!a.bAsked) {
                    a.bAsked = true;
                    a.bKnown = GetFolderId(a.strPath, a.id);
                }
                if (a.bKnown && a.id == self.id)
                    return true;
            }
        }
    }
    ancestry.push_back(self);
    return false;
}

// What a walk keeps; the names are a folder entry's own, never a path.
struct Filters {
    const CNameFilter& include;
    const CNameFilter& exclude;
    bool Excludes(LPCWSTR lpszName) const { return !exclude.IsEmpty() && exclude.Matches(lpszName); }
    bool Keeps(LPCWSTR lpszName) const
    {
        return (include.IsEmpty() || include.Matches(lpszName)) && !Excludes(lpszName);
    }
};

void Walk(CStringW strFolder, CStringListW* pList, BOOL bRecurse, bool bBelowLink, std::vector<Ancestor>& ancestry,
          const Filters& filters)
{
    // Judged by character: a wide path has no trail bytes to look like a backslash.
    if (strFolder.IsEmpty() || strFolder[strFolder.GetLength() - 1] != L'\\')
        strFolder += L'\\';
    if (bRecurse && IsOwnAncestor(strFolder, bBelowLink, ancestry))
        return;

    WIN32_FIND_DATAW fd;
    // Closed on every way out, also when adding a path runs out of memory.
    CFindHandle hFind(FindFirstFileW(strFolder + L"*.*", &fd));
    if (hFind.IsValid()) {
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0)
                    continue;
                // Links to folders (Wine shows a Unix symbolic link as one) are what can lead back up.
                if (bRecurse && !filters.Excludes(fd.cFileName))
                    Walk(strFolder + fd.cFileName, pList, bRecurse,
                         bBelowLink || (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, ancestry, filters);
            } else if (filters.Keeps(fd.cFileName)) {
                pList->AddTail(strFolder + fd.cFileName);
            }
        } while (FindNextFileW(hFind, &fd));
    }

    if (bRecurse)
        ancestry.pop_back();
}
}

BOOL CFileUtil::SelectFolder(HWND hWndOwner, LPCSTR lpszTitle, CStringW& strFolder)
{
    wchar_t szDisplayName[MAX_PATH];
    wchar_t szPath[MAX_PATH];
    const CStringW strTitle(lpszTitle);
    BROWSEINFOW bi = {};
    bi.hwndOwner = hWndOwner;
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = szDisplayName;
    bi.lpszTitle = strTitle;
    bi.ulFlags = 0;
    bi.lpfn = nullptr;
    memset(szPath, 0, sizeof szPath);

    LPITEMIDLIST pidl = SHBrowseForFolderW(&bi);
    if (!pidl)
        return FALSE;
    const BOOL bResult = SHGetPathFromIDListW(pidl, szPath);
    if (bResult)
        strFolder = szPath;
    CoTaskMemFree(pidl);
    return bResult;
}

void CFileUtil::EnumFiles(CStringW strFolder, CStringListW* pList, BOOL bRecurse)
{
    EnumFiles(strFolder, pList, bRecurse, CNameFilter(), CNameFilter());
}

void CFileUtil::EnumFiles(CStringW strFolder, CStringListW* pList, BOOL bRecurse, const CNameFilter& include,
                          const CNameFilter& exclude)
{
    std::vector<Ancestor> ancestry;
    Walk(strFolder, pList, bRecurse, false, ancestry, Filters{include, exclude});
}

std::wstring CFileUtil::FullPath(const std::wstring& strGiven)
{
    const DWORD nFull = ::GetFullPathNameW(strGiven.c_str(), 0, nullptr, nullptr);
    if (nFull > 0) {
        std::vector<wchar_t> full(nFull);
        if (::GetFullPathNameW(strGiven.c_str(), nFull, full.data(), nullptr) > 0)
            return full.data();
    }
    return strGiven;
}

bool CFileUtil::ReadWhole(LPCWSTR lpszPath, std::string& bytes, uint64_t nMax)
{
    CFileHandle h(CreateFileW(lpszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.IsValid())
        return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size))
        return false;
    if (static_cast<uint64_t>(size.QuadPart) > nMax) {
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

namespace {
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

bool CFileUtil::ReplaceWhole(LPCWSTR lpszPath, const std::string& bytes, LPCWSTR lpszPrefix, DWORD& dwError)
{
    dwError = 0;
    // Honoured here, as Windows would; Wine would put the new file in a read-only one's place.
    const DWORD dwAttributes = GetFileAttributesW(lpszPath);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY)) {
        dwError = ERROR_ACCESS_DENIED;
        return false;
    }
    std::wstring strFolder(lpszPath);
    const size_t nSlash = strFolder.find_last_of(L'\\');
    strFolder = nSlash != std::wstring::npos ? strFolder.substr(0, nSlash + 1) : std::wstring(L".");
    wchar_t szTemp[MAX_PATH];
    if (!GetTempFileNameW(strFolder.c_str(), lpszPrefix, 0, szTemp)) {
        dwError = GetLastError();
        return false;
    }
    bool bDone = false;
    {
        CFileHandle h(CreateFileW(szTemp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        bDone = h.IsValid() && WriteAll(h, bytes) && FlushFileBuffers(h);
    }
    if (bDone)
        bDone = MoveFileExW(szTemp, lpszPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    if (!bDone) {
        dwError = GetLastError();
        DeleteFileW(szTemp);
        return false;
    }
    return true;
}
