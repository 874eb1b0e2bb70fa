// CUndoJournal: the way back from the last run that rewrote files. For each file rewritten it keeps, in a
// folder of the run's own, the file's old content and the size and hash of what the run wrote, so that
// the run can be undone file by file, after a restart or a crash as well.
#pragma once
#include "engine/undo/JournalRun.h"
#include "engine/undo/JournalSweeper.h"
#include "engine/undo/NewFileLedger.h"
#include "File.h"
#include "StringW.h"
#include <atomic>
#include <cstdint>
#include <vector>

class CUndoJournal {
public:
    // One file of the last run, as read back.
    struct Entry {
        CStringW strPath;  // the file itself: where the run was given a link, the file it leads to
        CStringW strOld;   // the journal's file with its old content
        uint64_t nOldSize = 0;
        uint64_t nNewSize = 0;
        uint64_t nNewHash = 0;
        DWORD nIndex = 0;
        bool bBroken = false;  // the run failed part way through the file: its old content goes back whatever it holds
    };
    // What became of a file; the last three leave it as it was, and undoable.
    enum Outcome {
        UNDONE,        // the old content is back, or was already
        REPAIRED,      // the old content is back where the run had left the file part-written or gone
        CHANGED,       // the file no longer holds what the run wrote; left as it is
        MISSING,       // the file is not there now; its old content is kept for a later undo
        CANNOT_OPEN,   // the file is there but cannot be opened
        CANNOT_WRITE,  // the file or its folder cannot be written
        STOPPED,       // a stop came before the old content was back whole; left as it was, and undoable
    };
    // What an undo would do with a file, as far as can be told before it starts.
    enum State {
        WILL_RESTORE,  // it holds what the run wrote, or what the run broke
        HOLDS_OLD,     // it holds its old content already
        EDITED,        // it holds something else
        NOT_THERE,     // it is not there
    };
    // The job list's remark for an outcome, in the ANSI code page.
    static LPCSTR RemarkOf(Outcome outcome);

    // lpszFolder: where the journals live; NULL for DefaultFolder().
    explicit CUndoJournal(LPCWSTR lpszFolder = nullptr);
    ~CUndoJournal();
    CUndoJournal(const CUndoJournal&) = delete;
    CUndoJournal& operator=(const CUndoJournal&) = delete;

    // %LOCALAPPDATA%\Marrowquill\undo, or the folder MQ_UNDO_DIR names where it is set.
    static CStringW DefaultFolder();
    const CStringW& Folder() const { return m_strFolder; }
    // Where the runs and undos of this journal note the new files they make, in its folder.
    CNewFileLedger& NewFiles() { return m_newFiles; }

    // During a run. Keep comes before the new content takes the old one's place: the old content goes
    // into the journal with a record of the file and of the new content (nNewSize bytes of hash nNewHash).
    // A file with one name is moved there by a hard link, which the swap then leaves as the old content's
    // only name; a file with more names, whose content is replaced in place, or one on another volume, is
    // copied through file, which is open for reading and writing and is left wherever the copy ends. FALSE
    // with GetLastError() when the journal cannot be written: the file must then not be rewritten.
    BOOL Keep(LPCWSTR lpszTarget, CFile& file, const CFile::Status& status, uint64_t nNewSize, uint64_t nNewHash);
    // The swap of the file last kept went through. The first of a run discards the journal of the run before,
    // whose old content leaves the disk after the run (CJournalSweeper).
    void Done();
    // It did not: the entry goes.
    void Drop();
    // The run is over: what it wrote is flushed to the disk and the journal closed.
    void EndRun();

    // The run before is about to lose the file's old content for good: a file written in place, or one
    // a swap lost. Its entry is then offered back whatever the file holds. FALSE with GetLastError() when
    // that cannot be written: the file must then not be written in place.
    BOOL Breaking();

    // The files still to be undone of the run that ended last, in the run's order; an entry whose swap was
    // not marked done (a run that ended part way) counts if the file holds the new content, or if the run
    // broke it. That run's journal is held from here until the undo is over (EndRun) or Release: no other
    // process discards it meanwhile, nor undoes it too. None while another process holds or writes the
    // newest journal.
    std::vector<Entry> Load();
    // Whether Load would give anything; holds nothing.
    bool CanUndo();
    // Lets go of the journal Load holds, when no undo follows.
    void Release();
    // What Undo would do with the entry's file; reads it whole. Raises CFileException on a read error.
    State StateOf(const Entry& entry);
    // Puts one file back, if it still holds what the run wrote (or the run broke it), through the rewrite
    // a run uses, so that the file keeps what it is; marks the entry settled unless the file stays
    // undoable. A read or write error raises CFileException, the file as it was. pStop, where given, is
    // looked at before each read of the file and of its old content: once set, the file's undo ends there.
    Outcome Undo(const Entry& entry, const std::atomic<bool>* pStop = nullptr);

private:
    BOOL OpenRun();
    void Settle(const Entry& entry);
    bool HoldsNew(CFile& file, const Entry& entry, const std::atomic<bool>* pStop = nullptr);
    bool HoldsOld(CFile& file, const Entry& entry);
    Outcome PutBackMissing(const Entry& entry);
    // Undo's work, which a stop ends by CStopException.
    Outcome PutBack(const Entry& entry, const std::atomic<bool>* pStop);
    void CloseRun();

    CStringW m_strFolder;
    CStringW m_strRun;     // the folder of the run being written or read back; empty when none
    CJournalRun m_run;     // open while a run writes it, or an undo settles its entries
    DWORD m_nKept = 0;     // entries written in this run
    CStringW m_strPending; // the old content of the entry kept last, till it is done or dropped
    bool m_bAnyDone = false;
    size_t m_nLive = 0;    // entries read back and not settled
    CJournalSweeper m_sweeper;
    CNewFileLedger m_newFiles;
};
