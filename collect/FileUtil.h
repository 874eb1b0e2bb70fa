// CFileUtil: data-less base lending the folder picker and the recursive file listing to its heirs.
#pragma once
#include "StringListW.h"
#include "collect/NameFilter.h"
#include "StringW.h"

#include <cstdint>
#include <string>

class CFileUtil {
public:
    virtual ~CFileUtil() {}

    // A full path, "." and ".." folded, from the current folder; the path as given if the system cannot say.
    static std::wstring FullPath(const std::wstring& strGiven);

    // A small file's bytes, for the lists and tables kept on disk. False, with the system's error set,
    // where it cannot be read or holds more than nMax bytes (ERROR_FILE_TOO_LARGE).
    static bool ReadWhole(LPCWSTR lpszPath, std::string& bytes, uint64_t nMax);
    // The bytes put in the path's place whole or not at all: written to a new file beside it, its name
    // begun with lpszPrefix, which then takes the path's place. False with the system's error in dwError;
    // a read-only file is not replaced (as Windows would refuse; Wine would not).
    static bool ReplaceWhole(LPCWSTR lpszPath, const std::string& bytes, LPCWSTR lpszPrefix, DWORD& dwError);

    // TRUE with the chosen folder's path in strFolder; FALSE (strFolder untouched) when cancelled or
    // when the chosen item is no file-system folder. The title is in the ANSI code page.
    BOOL SelectFolder(HWND hWndOwner, LPCSTR lpszTitle, CStringW& strFolder);

    // Appends every file below strFolder to pList, depth first in the order the file system gives,
    // each sub-folder's files where the sub-folder's entry stands. Paths are wide, as the system
    // gives them.
    void EnumFiles(CStringW strFolder, CStringListW* pList, BOOL bRecurse);
    // The same, keeping only files whose names the include filter matches (an empty one matches all),
    // and passing over files and whole sub-folders whose names the exclude filter matches. The folder
    // walked is itself never excluded.
    void EnumFiles(CStringW strFolder, CStringListW* pList, BOOL bRecurse, const CNameFilter& include,
                   const CNameFilter& exclude);
};
