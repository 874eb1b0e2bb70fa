// CFileUtil: data-less base lending the folder picker and the recursive file listing to its heirs.
#pragma once
#include "String.h"
#include "StringList.h"

class CFileUtil {
public:
    virtual ~CFileUtil() {}

    // TRUE with the chosen folder's path in strFolder; FALSE (strFolder untouched) when cancelled or
    // when the chosen item is no file-system folder.
    BOOL SelectFolder(HWND hWndOwner, LPCSTR lpszTitle, CString& strFolder);

    // Appends every file below strFolder to pList, depth first in the order the file system gives,
    // each sub-folder's files where the sub-folder's entry stands.
    void EnumFiles(CString strFolder, CStringList* pList, BOOL bRecurse);
};
