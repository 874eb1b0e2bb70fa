// CJournalRun: one run's journal as it lies on the disk, a folder holding a record file and each entry's
// old content. It knows the form of the records and where each entry's old content goes; what they mean
// for a run and an undo is CUndoJournal's.
#pragma once
#include "File.h"
#include "StringW.h"
#include <cstdint>
#include <vector>

class CJournalRun {
public:
    // The record file's name in a run's folder.
    static const WCHAR RECORD_FILE[];

    // An entry as its records give it back.
    struct Kept {
        DWORD nIndex = 0;
        CStringW strPath;  // the file the run rewrote
        uint64_t nOldSize = 0;
        uint64_t nNewSize = 0;
        uint64_t nNewHash = 0;
        bool bDone = false;    // its swap marked done
        bool bBroken = false;  // the run may have left the file neither old nor new
    };

    CJournalRun() {}
    ~CJournalRun();
    CJournalRun(const CJournalRun&) = delete;
    CJournalRun& operator=(const CJournalRun&) = delete;

    // A new run's folder under strFolder, named to sort as the runs came, its record file open for writing.
    // FALSE with GetLastError() when it cannot be made.
    BOOL Create(const CStringW& strFolder);
    // A run's record file opened again, to mark entries settled; FALSE when it cannot be.
    BOOL Reopen(const CStringW& strRun);
    bool IsOpen() const { return m_records.IsOpen(); }
    const CStringW& Path() const { return m_strRun; }

    // The folder where entry nIndex's old content goes, made if need be; FALSE with GetLastError() when it
    // cannot be made.
    BOOL Prepare(DWORD nIndex);
    // The open file made entry nIndex's old content by a second name, after Prepare; FALSE where the
    // system makes none (another volume).
    BOOL Link(CFile& file, LPCWSTR lpszTarget, DWORD nIndex);

    // The records. Each raises CFileException when it cannot be written.
    void WriteKeep(DWORD nIndex, LPCWSTR lpszTarget, uint64_t nNewSize, uint64_t nNewHash, uint64_t nOldSize,
                   bool bLinked);
    void WriteSettled(DWORD nIndex);
    // From here on the file may be neither as it was nor as the run meant it: its old content must be
    // offered back whatever the file then holds.
    void WriteBroken(DWORD nIndex);
    // Marks the entry's swap done. The mark goes with the next record, in the same write, or at Close.
    void MarkDone(DWORD nIndex) { m_nUnmarked = nIndex; }
    // Writes a mark still waiting, and closes.
    void Close();

    static CStringW OldName(const CStringW& strRun, DWORD nIndex);
    // The entries a run's records keep and do not settle, in order, up to the first torn record; nLast: the
    // highest index met; nStamp: when the run last wrote a record, comparable between runs and processes.
    // False with GetLastError() when the record file cannot be read.
    static bool Read(const CStringW& strRun, std::vector<Kept>& kept, DWORD& nLast, uint64_t& nStamp);
    // Removes a run's folder and all in it, the record file first: one still open is another program's
    // run going on, and its folder stays.
    static void Remove(const CStringW& strRun);

private:
    void Write(std::string& records);

    CFile m_records;
    CStringW m_strRun;
    DWORD m_nUnmarked = 0;  // an entry done whose mark is still to be written
    HANDLE m_hLeaf = INVALID_HANDLE_VALUE;
    DWORD m_nLeaf = 0;      // the entries of m_hLeaf's folder, by index / LEAF_SIZE, plus one; 0 when none
    DWORD m_nBranch = 0;    // the last folder made above the leaves, by index / LEAF_SIZE^2, plus one
    bool m_bLinkByHandle = true;
    uint64_t m_nStamp = 0;  // the time stamp this run wrote last
};
