// CJournalSweeper: what is left to do for the journals once a run is over, done on a thread of its own
// while nothing else runs. The records of the run just ended go to the disk: the run itself waits for no
// flush, and a process ended from outside loses no record the system holds. And the journals of the runs
// before the last one leave the disk: a run that discards the journal before it only takes its record
// file and renames its folder (Discard), and the old content in it, a file for each file that run
// rewrote, goes after the run. Freeing it during the run would cost the run what the swap saved by keeping
// it: the disk's work of giving back every old file's blocks, and more requests per file than the swap.
#pragma once
#include "StringW.h"
#include <windows.h>

class CJournalSweeper {
public:
    explicit CJournalSweeper(const CStringW& strFolder);
    // The work under way is let finish: the program, its window closed, ends once the disk has it all.
    // One ended from outside leaves the rest to the sweep after its next run.
    ~CJournalSweeper();
    CJournalSweeper(const CJournalSweeper&) = delete;
    CJournalSweeper& operator=(const CJournalSweeper&) = delete;

    // Makes a run's journal one of the past: its record file goes first, so that it is never read back,
    // then the folder takes a name the sweep looks for. False, the folder left alone, when the record
    // file cannot go: it is open, another program's run going on.
    static bool Discard(const CStringW& strRun, LPCWSTR lpszRecordFile);
    // A folder's name, or path, that Discard gave it.
    static bool IsDiscarded(LPCWSTR lpszName);
    // Removes a folder and all that is under it, now.
    static void RemoveTree(const CStringW& strFolder);

    // A run or an undo begins: the sweep stops between two files until Resume.
    void Pause();
    // It is over: the record file strToFlush, if any, goes to the disk, then the folders discarded go, on
    // the sweep's thread, started where need be.
    void Resume(const CStringW& strToFlush = CStringW());

private:
    static DWORD WINAPI ThreadProc(LPVOID pParam);
    void Sweep();
    void Flush();
    void WaitWhileHeld();

    CStringW m_strFolder;
    HANDLE m_hThread = nullptr;
    HANDLE m_hGo;                      // set while the sweep may work
    CRITICAL_SECTION m_lock;
    bool m_bSweeping = false;          // the thread is at work, under m_lock
    LONG m_nAsked = 0;                 // Resume's calls, under m_lock: a sweep that ends re-reads the folder if more came
    CStringW m_strToFlush;             // under m_lock
    volatile LONG m_nToFlush = 0;
    volatile LONG m_nHeld = 0;
};
