// CMainDlg: the program's one window: the find and replace texts, the execute button and the job list.
#pragma once
#include "Dialog.h"
#include "ListCtrl.h"
#include "collect/FileUtil.h"
#include "mainwnd/FindResultsDlg.h"
#include "worker/MQThread.h"
#include <string>
#include <vector>
#include <exception>
#include <memory>

struct ITaskbarList3;

class CMainDlg : public CDialog, public CFileUtil {
public:
    explicit CMainDlg(CWnd* pParent = nullptr);
    ~CMainDlg() override;

    // The most bytes each text may have in the ANSI code page.
    enum { TEXT_MAX_BYTES = 100 };

    // Job list columns.
    enum { COLUMN_NUMBER, COLUMN_FILE, COLUMN_FOUND, COLUMN_REPLACED, COLUMN_REMARK };

    // Commands of the job list's right-click menu.
    enum { CMD_ADD_FILE = 2, CMD_ADD_FOLDER = 3, CMD_DELETE = 4 };

    CListCtrl m_listJobs;
    CString m_strFind;
    CString m_strReplace;
    // The idle worker, whose engine part does the batch run; null when it could not be started.
    CMQThread* m_pThread;

    // Rows for paths handed in from outside (the command line, a drop), in the order given: a file as it
    // is, a folder walked as "添加目录..." walks one. A path that names nothing still becomes a row,
    // which the run then reports. A relative path is taken from the current folder.
    void AddPaths(const std::vector<std::wstring>& paths);
    // The rows the dialog opens with: the program's command line.
    std::vector<std::wstring> m_startPaths;
    // Creates and starts the worker unless there is one; false when there was one or it failed.
    bool StartWorker();
    // Stops and deletes the worker, if any.
    void StopWorker();

    // A batch run is going on: the job list and the texts are not to change.
    bool IsRunning() const { return m_bRunning; }

    // The occurrences of the last search-only run, listed once it has ended with at least one.
    CFindResultsDlg m_findResults;

    // How often a run's finished rows and its progress are shown: at most every RUN_TIMER_MILLISECONDS,
    // and no sooner than RUN_SHOW_COST_FACTOR times what the last showing took, up to
    // RUN_TIMER_MAX_MILLISECONDS.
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
    // Posted to itself once the dialog is up: the taskbar's progress is prepared then, not at the first run.
    enum { WM_MQ_PREPARE = WM_APP + 0x60 };

protected:
    HICON m_hIcon;
    // The DPI the job list's column widths are in.
    UINT m_nColumnsDpi;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // During a run: Enter does nothing, Esc stops the run.
    void OnOK() override;
    void OnCancel() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);
    // Files and folders dropped on the dialog.
    LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);
    void OnExecute();
    // A run that only searches: nothing asked, nothing written, every occurrence listed at the end.
    void OnFindOnly();
    void OnDestroy();
    LRESULT OnClose(WPARAM wParam, LPARAM lParam);
    LRESULT OnTimer(WPARAM wParam, LPARAM lParam);
    LRESULT OnAsk(WPARAM wParam, LPARAM lParam);
    LRESULT OnRunEnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnPrepare(WPARAM wParam, LPARAM lParam);
    void OnDblclkJobList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnRclickJobList(NMHDR* pNMHDR, LRESULT* pResult);
    // Shift+F10 and the menu key on the job list.
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    // Delete and Ctrl+A on the job list.
    void OnKeydownJobList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnAddFile();
    void OnAddFolder();
    void DeleteRow(int nItem);
    // The selected rows go and the rest are numbered again, as the menu's "删除" does.
    void DeleteSelectedRows();
    // Column 0 of every row becomes its number from 1, top to bottom.
    void RenumberRows();

    DECLARE_MESSAGE_MAP()

private:
    // The job list's right-click menu at a point of the screen, and what was chosen in it.
    void ShowJobListMenu(POINT ptScreen);
    // A new numbered row at the end of the job list for one file; raises the memory exception when
    // the list takes no more rows.
    void AppendRow(const CStringW& strPath);
    // FALSE, after telling the user and moving the focus to the box, when the box holds a character
    // that the ANSI code page cannot represent.
    BOOL CheckCodePage(int nIDC, LPCSTR lpszMessage);

    // The checks before a run, telling the user what stops it: the number of rows, or 0 when it is not to start.
    int CheckBeforeRun(bool bSearchOnly);
    // The run, seen from the window: started by BeginRun, shown by UpdateRun as rows finish, put back
    // to the window between runs by EndRun.
    void BeginRun(int nCount, bool bSearchOnly = false);
    void UpdateRun();
    // Puts the rows finished since the last call into the list, a slice of them at a time; true once
    // every row finished so far is shown.
    bool ShowFinishedRows();
    void EndRun(const std::exception_ptr& error);
    void ClearResult(int nItem);
    void ShowProgress();
    // Gets the taskbar's progress object once; a system without one goes on without.
    void PrepareTaskbar();
    void ReleaseTaskbar();

    bool m_bRunning = false;
    std::shared_ptr<COccurrenceStore> m_pOccurrences;  // during and after a search-only run
    bool m_bCloseAfterRun = false;  // the close box was used during the run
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
