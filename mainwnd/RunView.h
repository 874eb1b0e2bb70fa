// CRunView: a batch run as the main dialog shows it while it goes (rows in batches, caption, taskbar,
// stop button, read-only texts), and the window put back as it was once the run is over.
#pragma once
#include "String.h"
#include "worker/MQThread.h"
#include <exception>
#include <vector>

class CJobList;
class CWnd;
struct ITaskbarList3;

class CRunView {
public:
    // The dialog whose caption, button and texts show the run, and its job list, whose rows it runs over.
    CRunView(CWnd& wnd, CJobList& list);
    CRunView(const CRunView&) = delete;
    CRunView& operator=(const CRunView&) = delete;

    // How often a run's finished rows and its progress are shown: at most every RUN_TIMER_MILLISECONDS,
    // and no sooner than RUN_SHOW_COST_FACTOR times what the last showing took, up to
    // RUN_TIMER_MAX_MILLISECONDS. The dialog hands its RUN_TIMER_ID timer to Update.
    enum {
        RUN_TIMER_ID = 1,
        RUN_TIMER_MILLISECONDS = 250,
        RUN_TIMER_MAX_MILLISECONDS = 2000,
        RUN_SHOW_COST_FACTOR = 100,
        // A showing puts rows into the list for about this long, then lets the window answer before it
        // goes on with the rest.
        RUN_SHOW_SLICE_MILLISECONDS = 10,
    };
    int m_nShowSliceMilliseconds = RUN_SHOW_SLICE_MILLISECONDS;

    // A run is being shown: from Begin until the run is over and every row of it shown.
    bool IsRunning() const { return m_bRunning; }
    // What a run does, as its caption says.
    enum Kind { REPLACING, SEARCHING, UNDOING };
    // The window as the worker starts a run over the list's first nRows rows.
    void Begin(CMQThread* pThread, int nRows, Kind kind = REPLACING);
    // Shows the rows finished since the last showing, and the progress. Once the run is over and every
    // row is shown, puts the window back, tells the user what ended the run early, if anything, and
    // returns true.
    bool Update();
    // For a run that did not start: the window is put back, the rows left as they are.
    void EndUnstarted();
    // For a window that goes while its run goes on: nothing more is shown.
    void Abandon();

    // Gets the taskbar's progress object once; a system without one goes on without.
    void PrepareTaskbar();
    void ReleaseTaskbar();

private:
    // Puts the rows finished since the last call into the list, a slice of them at a time; true once
    // every row finished so far is shown.
    bool ShowFinishedRows();
    void End(const std::exception_ptr& error);
    void ShowProgress();

    CWnd& m_wnd;
    CJobList& m_list;
    CMQThread* m_pThread = nullptr;  // the worker of the run being shown
    bool m_bRunning = false;
    Kind m_kind = REPLACING;
    int m_nRunRows = 0;
    int m_nRowsDone = 0;            // rows of the run finished and shown
    int m_nRowCleared = -1;         // the last row cleared as the run reached it
    int m_nProgressShown = -1;
    std::vector<CMQThread::CRowResult> m_rowsToShow;  // finished, from m_nNextToShow on not yet shown
    size_t m_nNextToShow = 0;
    bool m_bRunOver = false;        // the worker is done; the run ends once its rows are shown
    bool m_bListDrawingOff = false; // between the slices of a showing
    std::exception_ptr m_runError;
    LONGLONG m_nShowTicks = 0;      // what the showing so far has taken, over its slices
    CString m_strIdleCaption;
    CString m_strIdleButton;
    ITaskbarList3* m_pTaskbar = nullptr;  // null where the system offers no taskbar progress
    bool m_bTaskbarTried = false;
    bool m_bComInitialized = false;
};
