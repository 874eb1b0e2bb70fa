// CJournalException: the undo journal could not keep a file's old content, so the file was not rewritten
// and the run stops there.
#pragma once
#include "FileException.h"

class CJournalException : public CFileException {
    DECLARE_DYNAMIC(CJournalException)
public:
    // dwOsError: why the journal could not be written; lpszFolder: the journal's folder; lpszFile: the
    // file left as it was.
    CJournalException(DWORD dwOsError, LPCWSTR lpszFolder, LPCWSTR lpszFile)
        : CFileException(dwOsError, lpszFolder), m_strFile(lpszFile) {}

    CStringW GetErrorMessage() const override;

    CStringW m_strFile;
};
