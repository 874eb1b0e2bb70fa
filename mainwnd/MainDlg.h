// CMainDlg: the program's one window: the find and replace texts, the execute button and the job list.
// It wires the window's messages to the job list, the worker and the run's showing.
#pragma once
#include "Dialog.h"
#include "collect/FileUtil.h"
#include "mainwnd/FindResultsDlg.h"
#include "engine/PatternMatcher.h"
#include "mainwnd/JobList.h"
#include "mainwnd/RunView.h"
#include "worker/MQThread.h"
#include <memory>
#include <string>
#include <vector>

class CMainDlg : public CDialog, public CFileUtil {
public:
    explicit CMainDlg(CWnd* pParent = nullptr);

    // The most bytes each text may have in the ANSI code page.
    enum { TEXT_MAX_BYTES = 100 };

    CJobList m_listJobs;
    CString m_strFind;
    CString m_strReplace;
    // The idle worker, whose engine part does the batch run; null when it could not be started.
    CMQThread* m_pThread;
    // The run as the window shows it; IsRunning while a run goes on, when the job list and the texts
    // are not to change.
    CRunView m_run;
    // The occurrences of the last search-only run, listed once it has ended with at least one.
    CFindResultsDlg m_findResults;

    // The rows the dialog opens with: the program's command line.
    std::vector<std::wstring> m_startPaths;
    // Creates and starts the worker unless there is one; false when there was one or it failed.
    bool StartWorker();
    // Stops and deletes the worker, if any.
    void StopWorker();
    // A message for the user, in a box with the program's name as its caption and OK alone.
    void Tell(LPCSTR lpszText);
    void Tell(LPCWSTR lpszText);
    // The search options as their boxes show them.
    CPatternMatcher::Options CheckedOptions() const;

    // Posted to itself once the dialog is up: the taskbar's progress is prepared then, not at the first run.
    enum { WM_MQ_PREPARE = WM_APP + 0x60 };

protected:
    HICON m_hIcon;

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
    // Logging off or shutting down during a run: the session is asked to wait while the run stops
    // between files, as the stop button stops it; once it has, the session may end.
    LRESULT OnQueryEndSession(WPARAM wParam, LPARAM lParam);
    LRESULT OnEndSession(WPARAM wParam, LPARAM lParam);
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
    void OnSaveList();
    void OnOpenList();
    // "撤销上次替换" and Ctrl+Z: asks, then puts the last run's files back, shown as the list's rows.
    void OnUndo();
    // A search option's box was clicked: the choice is kept for the next start.
    void OnOptionClicked();

    DECLARE_MESSAGE_MAP()

private:
    // The job list's right-click menu at a point of the screen, and what was chosen in it.
    void ShowJobListMenu(POINT ptScreen);
    // Hands the job list's rows and the texts to the worker, and shows the run.
    void StartRun(bool bSearchOnly = false);
    // Shows how the run goes, and closes the window once it is over if the close box asked for that.
    void UpdateRun();
    // Rows for paths from outside (the command line, a drop), any folder among them walked through the
    // name filters; nothing added when the filters cannot be used.
    void AddPaths(const std::vector<std::wstring>& paths);
    // The name filters of the boxes. False, after telling the user and moving the focus to the box, when
    // a mask cannot be used.
    bool GetNameFilters(CNameFilter& include, CNameFilter& exclude);
    // The boxes and the check box as the user last left them, and kept for the next start.
    void LoadChoices();
    void SaveChoices();
    // The search options' boxes as the last start left them, and the choices kept for the next.
    void LoadOptions();
    void SaveOptions(const CPatternMatcher::Options& options);

    bool m_bCloseAfterRun = false;  // the close box was used during the run
    std::shared_ptr<COccurrenceStore> m_pOccurrences;  // what the search-only run going on finds
    bool m_bSessionHeld = false;    // the session was told why it must wait for the run
};
