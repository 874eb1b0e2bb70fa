// CFileException: an operating-system error on an open file, with the file's name and the system's reason.
#pragma once
#include "Exception.h"

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    CFileException(DWORD dwOsError = 0, LPCSTR lpszFileName = nullptr)
        : m_dwOsError(dwOsError), m_strFileName(lpszFileName) {}

    CString GetErrorMessage() const override;

    DWORD m_dwOsError;
    CString m_strFileName;
};
