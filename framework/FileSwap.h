// CFileSwap: puts a new file in an old one's place in one step, the new file taking on what the old one
// was: creation time, attributes, owner and access list, alternate data streams.
#pragma once
#include "File.h"

class CFileSwap {
public:
    // Access beyond writing that a new file opened with CFile::modeSwapIn needs for Into.
    static DWORD AccessNeeded();

    // ByName and Into keep one promise, and callers rely on it:
    // - TRUE: the old file's name holds the new content, with what the old file was as far as the system
    //   lets it be set; the old content is gone, the new file's own name is free and the new file closed.
    // - FALSE, with GetLastError(): the old file is as it was, under its name. The new file is under its
    //   own name, open or closed (CFile::Abort is safe either way), for the caller to remove. It may have
    //   taken on what the old file is already.
    // One case aside, where the system's own replace is used (Windows): when that replace has removed
    // the old file and the new one then cannot be renamed into its place, FALSE leaves the old name free
    // and the new content under the new file's name.

    // The swap by name, both files closed.
    static BOOL ByName(LPCWSTR lpszSource, LPCWSTR lpszTarget);

    // The same through the open files, the cheaper way where the system's replace cannot be used: no file
    // is looked up again by its name. file, opened with modeSwapIn and written, first takes on what the
    // open file `from` is (status: its attributes and creation time, as CFile::GetStatus gives them); the
    // caller then closes `from`, since an open file cannot be replaced, and Into puts file in its place,
    // lpszTarget.
    static void TakeOn(CFile& file, const CFile& from, const CFile::Status& status);
    static BOOL Into(CFile& file, LPCWSTR lpszTarget);
};
