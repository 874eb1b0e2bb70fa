// CRewrite: one file's new content, written to a new file beside it and put in its place keeping what the
// file is; the one place where a file's old content leaves.
#pragma once
#include "File.h"
#include "StringW.h"
#include <atomic>
#include <cstdint>

class CContentHash;
class CFileException;
class CNewFileLedger;
class CUndoJournal;

// Pieces gather in one movable global block that goes out whenever it is full, and a long stretch goes
// out straight from where it is, so memory does not grow with the file. The new file is made at the first
// replacement, in the folder of the file itself: where the row names a link, the file it leads to. A way
// out that does not put the new content in the file's place removes the new file, but for one: a file
// with more than one name that fails while it is written in place (Commit).
class CRewrite {
public:
    // lpszPath: the file as the user named it; file: the file itself, open for reading, and for writing
    // when bWritable; status: what file.GetStatus gave. The path and the file must outlive the object.
    // pJournal: where the old content goes before the new content takes its place; none, it goes.
    // pNewFiles: where the new file's name is noted before it is made; by default the journal's.
    CRewrite(LPCWSTR lpszPath, CFile& file, const CFile::Status& status, bool bWritable,
             CUndoJournal* pJournal = nullptr, CNewFileLedger* pNewFiles = nullptr);
    ~CRewrite();
    CRewrite(const CRewrite&) = delete;
    CRewrite& operator=(const CRewrite&) = delete;

    // Gets the block and the new file; false when the memory cannot be had. nHint: how much new content
    // to expect. When the file cannot be written, what follows is counted but goes nowhere.
    bool Begin(uint64_t nHint);

    // From here on, AppendFromFile looks at pStop before each read, and raises CStopException when it is
    // set; the new file then goes with the object. Commit is never stopped.
    void SetStop(const std::atomic<bool>* pStop) { m_pStop = pStop; }

    void Append(const char* p, size_t n);
    // Reads up to n bytes from where `from` stands straight into the new content; gives how many there
    // were, fewer when the file ends sooner.
    uint64_t AppendFromFile(CFile& from, uint64_t n);

    // Puts the new content in the file's place, and closes the file. False when the file cannot be
    // written; it is then as it was. With a journal, the old content goes into it first, and where it
    // cannot, CJournalException is raised, the file as it was and the new file removed. Raises CFileException on a write error, after removing the new file;
    // where the error comes while a file with more than one name is written in place, the file is left
    // part-written and the new file, with the whole new content, stays. An error that leaves the file
    // otherwise than as it was says what became of it (m_strOutcome): part-written, rewritten with the
    // new file left beside it, or gone with the new content kept under the new file's name.
    bool Commit();

private:
    bool SwapIn();
    bool CopyInPlace();
    void SetAttributesChecked(DWORD dwAttributes);
    bool Grow(size_t nNeed);
    bool CreateNewFile();
    void WriteOut(const char* p, size_t n);
    void Discard(CFileException& e);
    void Broken(CFileException& e);

    LPCWSTR m_lpszPath;
    CFile& m_file;
    CFile::Status m_status;
    bool m_bWritable;
    CStringW m_strTarget;   // the file itself, links followed
    HGLOBAL m_hMem = nullptr;
    char* m_pData = nullptr;
    size_t m_nCapacity = 0;
    size_t m_nLength = 0;
    CFile m_out;
    CStringW m_strTemp;
    bool m_bCannotWrite = false;
    bool m_bEndsInHole = false;  // the file's end is still to be set
    CUndoJournal* m_pJournal;
    CNewFileLedger* m_pNewFiles;
    const std::atomic<bool>* m_pStop = nullptr;
    CContentHash* m_pHash = nullptr;  // of the new content as it goes out, for the journal
    uint64_t m_nNewSize = 0;
};
