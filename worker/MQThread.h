// CMQThread: the worker that idles while the main dialog exists, and the replace engine it carries; a
// batch run goes on its thread, so that the window that started it keeps answering.
#pragma once
#include "StringW.h"
#include "engine/ReplaceEngine.h"
#include "engine/undo/UndoJournal.h"
#include "worker/MyUIThread.h"
#include "engine/found/OccurrenceStore.h"
#include <atomic>
#include <exception>
#include <memory>
#include <vector>

class CMQThread : public CMyUIThread, public CReplaceEngine {
    DECLARE_DYNAMIC(CMQThread)
public:
    CMQThread();
    ~CMQThread() override;

    // A new worker on a thread of its own, at idle priority from its first pass, what runs ended from
    // outside left removed first (CNewFileLedger::RemoveLeftovers); null when it could not be made.
    static CMQThread* StartIdle();

    BOOL InitInstance() override;
    int ExitInstance() override;
    // Waits up to STEP_MILLISECONDS for a run to be asked for, and does it.
    void Step() override;

    enum { STEP_MILLISECONDS = 50 };

    // What the run tells its window. WM_MQ_ASK is sent for each question, lParam a CQuestion*; the
    // answer is the decision code. WM_MQ_RUNEND is posted once the run is over.
    enum { WM_MQ_ASK = WM_APP + 0x51, WM_MQ_RUNEND = WM_APP + 0x52 };

    struct CQuestion {
        LPCWSTR lpszPath;
        const CStringW* pFindContext;
        const CStringW* pReplaceContext;
    };

    // One finished row. bCounts: the engine processed the file and its counts are to be shown.
    // bSearchOnly: it was only searched, and has no replaced count.
    struct CRowResult {
        int nItem;
        bool bCounts;
        int nFound;
        int nReplaced;
        CString strRemark;
        bool bSearchOnly = false;
    };

    // On the owner's thread: resets the engine and starts a run over the paths, top to bottom, on the
    // worker's thread, raised from idle priority until the run is over. False when a run is going on
    // or there is no thread. Given pOccurrences, the run is a search only: nothing is asked or written,
    // and every occurrence goes there; the owner reads it once the run has ended.
    // The matching follows the options given. Given pTable, every file is run with its pairs in place of
    // the texts; PairTotals() gives each pair's counts once the run has ended.
    bool StartRun(HWND hWnd, std::vector<CStringW> paths, const CStringW& strFind, const CStringW& strReplace,
                  const CPatternMatcher::Options& options = CPatternMatcher::Options(),
                  std::shared_ptr<COccurrenceStore> pOccurrences = nullptr,
                  std::shared_ptr<const PairTable> pTable = nullptr);
    // On the owner's thread: starts putting back the files of entries, in the order given, on the worker's
    // thread, as a run goes: one row each, its remark what became of the file. False as StartRun.
    bool StartUndo(HWND hWnd, std::vector<CUndoJournal::Entry> entries);
    // The last run's way back: written by each run, read back and settled by an undo. The owner's
    // between runs.
    CUndoJournal m_journal;

    // On the owner's thread: no file is begun after this; the file being worked on is finished.
    void StopRun();
    // On the owner's thread: the run waits before its next file until ResumeRun. Wine serves the
    // window's drawing and the run's file calls through one server, in turn, and applies no thread
    // priorities: a window that draws while the run goes on waits for the run at every call.
    void HoldRun();
    void ResumeRun();
    // On the owner's thread: moves the rows finished since the last call to rows. True once the run has
    // ended; error then holds what ended it early, if anything, and another run may start.
    bool TakeResults(std::vector<CRowResult>& rows, std::exception_ptr& error);
    // On the owner's thread: stops the run and waits until it has ended, answering its questions with
    // Cancel all meanwhile. For a window that goes away while its run is going on.
    void AbandonRun();
    // On the owner's thread, after StopRun: waits until the run has ended, letting in the questions sent
    // meanwhile (a stopping window answers them without asking). Its rows stay for TakeResults.
    void WaitForStop();

    bool IsRunning() const { return m_bRunning; }
    bool IsStopping() const { return m_bStop; }

    // On the worker's thread during a run, the question is sent to the run's window, whose thread
    // answers it; anywhere else it is asked here, as the engine does.
    int Ask(LPCWSTR lpszPath, const CStringW& strFindContext, const CStringW& strReplaceContext) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    // What StartRun and StartUndo share.
    bool Start(HWND hWnd);
    // The run itself, on the worker's thread.
    void DoRun();
    // One row of the run: a file processed, or put back.
    CRowResult DoRow(int i);

    HANDLE m_hRunEvent;     // auto-reset: set by StartRun
    HANDLE m_hRunEndEvent;  // manual-reset: set by the worker as the run ends
    HANDLE m_hGoEvent;      // manual-reset: reset while the run is held
    // Set on the owner's thread before m_hRunEvent, read only by the worker until the run ends.
    HWND m_hRunWnd = nullptr;
    std::vector<CStringW> m_paths;
    std::vector<CUndoJournal::Entry> m_undo;  // an undo's files; empty in a run
    CStringW m_strFind;
    CStringW m_strReplace;
    std::shared_ptr<COccurrenceStore> m_pOccurrences;

    std::atomic<bool> m_bRunning{false};  // from StartRun until TakeResults reports the end
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bHold{false};

    // Shared by both threads, under m_lock.
    CRITICAL_SECTION m_lock;
    std::vector<CRowResult> m_done;
    bool m_bEnded = false;
    std::exception_ptr m_error;
};
