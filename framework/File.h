// CFile: a file handle. Open reports failure by its result; Read and Write raise CFileException.
#pragma once
#include "Object.h"
#include "String.h"
#include "StringW.h"
#include <cstdint>

class CFileFaults;

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        shareDelete = 0x0080,     // with shareDenyNone: another may also delete or rename the file
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        modeCreateNew = 0x10000,  // creates the file, failing with ERROR_FILE_EXISTS when it is there
        modeSwapIn = 0x20000,     // a new file that is to take another's place through CFileSwap::Into; till
                                  // then it goes with its last handle
    };
    enum SeekPosition : UINT { begin = FILE_BEGIN, current = FILE_CURRENT, end = FILE_END };

    // What the system knows of an open file, from one query.
    struct Status {
        DWORD dwAttributes = 0;
        FILETIME ftCreation = {};
        FILETIME ftLastWrite = {};
        DWORD nLinks = 1;        // names the file has (hard links)
        uint64_t nSize = 0;
        CStringW strName;        // its path from its volume's root, links followed; empty when unknown
    };

    CFile() {}
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Without a share flag the file is opened exclusively. On failure GetLastError() tells why.
    BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags);
    // A name in the ANSI code page, for callers that have one; a name it cannot spell needs the above.
    BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags);
    UINT Read(void* lpBuf, UINT nCount);
    void Write(const void* lpBuf, UINT nCount);
    // Moves the file pointer; gives the new position. Raises CFileException.
    uint64_t Seek(int64_t lOff, UINT nFrom);
    // Makes the file end at nLength, the file pointer there. Raises CFileException.
    void SetLength(uint64_t nLength);
    void Close();
    // Closes without raising, for paths that are already failing.
    void Abort();
    // Lets go of the handle without closing it, for a caller that closes it and wants to know how that went.
    HANDLE Detach();
    uint64_t GetLength() const;
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    operator HANDLE() const { return m_hFile; }
    const CStringW& GetFilePath() const { return m_strFileName; }
    // FALSE with GetLastError() when the system cannot tell.
    BOOL GetStatus(Status& status) const;
    // The file's full path with every link and junction on the way followed, without the \\?\ prefix
    // where the path does not need it; empty when the system cannot tell.
    CStringW GetFinalPath() const;

    // Test seam: while set, every file operation asks it first.
    static CFileFaults* s_pFaults;

private:
    [[noreturn]] void ThrowOsError(DWORD dwError) const;

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    CStringW m_strFileName;
    uint64_t m_nPosition = 0;
};

// Lets a test make the file layer fail the way a bad disk or a full one does.
class CFileFaults {
public:
    virtual ~CFileFaults() {}
    // Each returns 0 to let the call go through, or the system error to fail with. Read and Write
    // may lower nCount: that many bytes are transferred before the failure.
    virtual DWORD OnOpen(LPCWSTR lpszFileName, UINT nOpenFlags);
    virtual DWORD OnRead(const CFile& file, uint64_t nPosition, UINT& nCount);
    virtual DWORD OnWrite(const CFile& file, uint64_t nPosition, UINT& nCount);
    // ERROR_NOT_SUPPORTED: the system's own replace cannot be used here, and the swap goes on without it.
    virtual DWORD OnReplace(LPCWSTR lpszSource, LPCWSTR lpszTarget);
    // After each system call that moves the new file into place, with its result (0 or the error): the
    // result the swap is to act on. A test that gives another one puts the files in the state it means.
    virtual DWORD OnSwapped(LPCWSTR lpszSource, LPCWSTR lpszTarget, DWORD dwResult);
};
