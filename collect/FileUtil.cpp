#include "collect/FileUtil.h"
#include <shlobj.h>
#include <cstring>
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
bool GetFolderId(LPCSTR lpszPath, FolderId& id)
{
    HANDLE h = CreateFileA(lpszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != FALSE;
    CloseHandle(h);
    if (ok)
        id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

void Walk(CString strFolder, CStringList* pList, BOOL bRecurse, std::vector<FolderId>& ancestry)
{
    if (strFolder.IsEmpty() || strFolder[strFolder.GetLength() - 1] != '\\')
        strFolder += '\\';

    FolderId id;
    const bool bKnown = bRecurse && GetFolderId(strFolder, id);
    if (bKnown) {
        for (const FolderId& a : ancestry)
            if (a == id)
                return;
        ancestry.push_back(id);
    }

    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(strFolder + "*.*", &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (strcmp(fd.cFileName, ".") == 0 || strcmp(fd.cFileName, "..") == 0)
                    continue;
                if (bRecurse)
                    Walk(strFolder + fd.cFileName, pList, bRecurse, ancestry);
            } else {
                pList->AddTail(strFolder + fd.cFileName);
            }
        } while (FindNextFileA(hFind, &fd));
        FindClose(hFind);
    }

    if (bKnown)
        ancestry.pop_back();
}
}

BOOL CFileUtil::SelectFolder(HWND hWndOwner, LPCSTR lpszTitle, CString& strFolder)
{
    char szDisplayName[MAX_PATH];
    char szPath[MAX_PATH];
    BROWSEINFOA bi = {};
    bi.hwndOwner = hWndOwner;
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = szDisplayName;
    bi.lpszTitle = lpszTitle;
    bi.ulFlags = 0;
    bi.lpfn = nullptr;
    memset(szPath, 0, sizeof szPath);

    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    if (!pidl)
        return FALSE;
    const BOOL bResult = SHGetPathFromIDListA(pidl, szPath);
    if (bResult)
        strFolder.Format("%s", szPath);
    CoTaskMemFree(pidl);
    return bResult;
}

void CFileUtil::EnumFiles(CString strFolder, CStringList* pList, BOOL bRecurse)
{
    std::vector<FolderId> ancestry;
    Walk(strFolder, pList, bRecurse, ancestry);
}
