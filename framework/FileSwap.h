// CFileSwap: puts a new file in an old one's place in one step, the new file taking on what the old one
// was: creation time, attributes, owner and access list, alternate data streams.
#pragma once
#include "File.h"

class CFileSwap {
public:
    // Access beyond writing that a new file opened with CFile::modeSwapIn needs for Into.
    static DWORD AccessNeeded();
    // A new file opened with CFile::modeSwapIn goes with its last handle until Into puts it in place, so
    // that a process ended while it writes one leaves nothing beside the file it was to replace. A new
    // file that is to be closed and kept under its own name is let off first (bGoes false).
    static void GoesWithHandle(const CFile& file, bool bGoes);

    // What a swap leaves, the one promise ByName and Into keep, and every caller relies on:
    enum class Result {
        // The old file's name holds the new content, with what the old file was as far as the system lets
        // it be set; the old content is gone, the new file's own name is free and the new file closed.
        SWAPPED,
        // GetLastError() says why: the old file is as it was, under its name. The new file is under its
        // own name, open or closed (CFile::Abort is safe either way), for the caller to remove. It may
        // have taken on what the old file is already.
        UNCHANGED,
        // GetLastError() says why: the old file is gone and its name is free, and the new file, closed,
        // holds the whole new content under its own name; it is all that is left of the file, and must be
        // kept. Only where the system's own replace is used (Windows) and, having removed the old file,
        // cannot move the new one in, nor can a few tries after it.
        OLD_GONE,
    };

    // The swap by name, both files closed.
    static Result ByName(LPCWSTR lpszSource, LPCWSTR lpszTarget);

    // The same through the open files, the cheaper way where the system's replace cannot be used: no file
    // is looked up again by its name. file, opened with modeSwapIn and written, first takes on what the
    // open file `from` is (status: its attributes and creation time, as CFile::GetStatus gives them); the
    // caller then closes `from`, since an open file cannot be replaced, and Into puts file in its place,
    // lpszTarget.
    static void TakeOn(CFile& file, const CFile& from, const CFile::Status& status);
    static Result Into(CFile& file, LPCWSTR lpszTarget);
};
