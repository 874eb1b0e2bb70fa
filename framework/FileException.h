// CFileException: an operating-system error on an open file, with the file's name and the system's reason.
#pragma once
#include "Exception.h"

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    CFileException(DWORD dwOsError = 0, LPCWSTR lpszFileName = nullptr)
        : m_dwOsError(dwOsError), m_strFileName(lpszFileName) {}
    // A name in the ANSI code page.
    CFileException(DWORD dwOsError, LPCSTR lpszFileName)
        : m_dwOsError(dwOsError), m_strFileName(lpszFileName) {}

    CStringW GetErrorMessage() const override;

    DWORD m_dwOsError;
    CStringW m_strFileName;
    // What became of the file, where the error leaves it otherwise than as it was: said after the reason.
    CStringW m_strOutcome;
};
