// CJobListFile: a job list kept on disk as UTF-8 text with a byte-order mark, one path per line, CR LF.
#pragma once
#include <windows.h>
#include "StringListW.h"
#include "StringW.h"

class CJobListFile {
public:
    enum Result {
        OK,
        CANNOT_OPEN,   // the file could not be opened or read; the system's error is kept
        NOT_UTF8,      // the file is no UTF-8 text (another code page, UTF-16, a zero byte)
        CANNOT_WRITE,  // the new file could not be written or put in place; the system's error is kept
        BAD_PATH,      // a path holds a lone half of a surrogate pair, which UTF-8 cannot carry
        NO_MEMORY,
    };

    // Appends the file's paths to paths, in order, one per line that is not empty. A line ends in CR LF,
    // LF or CR alone; a mark at a line's start is dropped, so that lists joined end to end read as one.
    // A path that is not full is taken from the list file's folder: "a.txt" and "..\b.txt" from the folder,
    // "\c.txt" from the top of its drive. On anything but OK, paths is as it was.
    Result Read(LPCWSTR lpszPath, CStringListW& paths);
    // Writes the paths. The list goes to a new file beside the path first, which then takes its place:
    // the path holds either its old content or the whole new list, never a part of it.
    Result Write(LPCWSTR lpszPath, const CStringListW& paths);

    DWORD GetError() const { return m_dwError; }
    // After BAD_PATH, the path that could not be written.
    const CStringW& GetBadPath() const { return m_strBadPath; }

private:
    DWORD m_dwError = 0;
    CStringW m_strBadPath;
};
