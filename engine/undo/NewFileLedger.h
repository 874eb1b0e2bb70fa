// CNewFileLedger: the new file a run is writing beside a user's file, noted before the file is made, so
// that a process ended from outside leaves nothing in the user's folders once the program starts again.
#pragma once
#include "SmartHandle.h"
#include "StringW.h"
#include <vector>

// A ledger is a small file of one process's own in the undo journal's folder, made at a run's first new
// file, held open until the run is over and then removed. A run makes one new file at a time, so the
// ledger holds one note, written over by the next: a new file it named before is settled by then. The
// system closes the ledger of a process that was ended from outside; a ledger that no process holds is
// a dead run's, and the next start removes what it names (RemoveLeftovers).
class CNewFileLedger {
public:
    // strFolder: the undo journal's folder; empty, nothing is noted.
    explicit CNewFileLedger(const CStringW& strFolder);
    ~CNewFileLedger();
    CNewFileLedger(const CNewFileLedger&) = delete;
    CNewFileLedger& operator=(const CNewFileLedger&) = delete;

    // Before lpszNew is made to take lpszTarget's place: one small write. Where the ledger cannot be
    // written the run goes on; only a process ended from outside then leaves its new file behind.
    void Note(LPCWSTR lpszNew, LPCWSTR lpszTarget);
    // The new file noted last holds content that is nowhere else (the user is told where it is) and must
    // stay.
    void Keep();
    // The run is over and every new file of it settled: the ledger goes.
    void Close();

    // At the program's start: each ledger no process holds is read, and the new file it names is
    // removed, unless that file was kept, its target is missing (the new file may be all that is left of
    // it), it was not written since the note (another's file under the same name), it is open, or a
    // ledger of a live process names it. The ledger goes after.
    static void RemoveLeftovers(const CStringW& strFolder);

private:
    bool Open();
    void Write();

    CStringW m_strFolder;
    CFileHandle m_hLedger;
    bool m_bFailed = false;       // the ledger could not be made in this run
    std::vector<BYTE> m_record;   // the note last written
};
