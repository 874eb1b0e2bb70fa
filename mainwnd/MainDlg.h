// CMainDlg: the program's one window: the find and replace texts, the execute button and the job list.
// It wires the window's messages to the job list, its commands, the kept choices, the worker and the
// run's showing.
#pragma once
#include "Dialog.h"
#include "collect/FileUtil.h"
#include "mainwnd/ChoiceBoxes.h"
#include "mainwnd/FindResultsDlg.h"
#include "mainwnd/JobList.h"
#include "mainwnd/JobListCommands.h"
#include "mainwnd/PairTableBox.h"
#include "mainwnd/PathInbox.h"
#include "mainwnd/RunView.h"
#include "mainwnd/Teller.h"
#include "worker/MQThread.h"
#include <memory>
#include <string>
#include <vector>

class CPathHandOver;

class CMainDlg : public CDialog, public CFileUtil, private CJobListCommands::Owner {
public:
    explicit CMainDlg(CWnd* pParent = nullptr);

    // The most bytes each text may have in the ANSI code page.
    enum { TEXT_MAX_BYTES = 100 };

    CJobList m_listJobs;
    CStringW m_strFind;
    CStringW m_strReplace;
    // The idle worker, whose engine part does the batch run; null when it could not be started.
    CMQThread* m_pThread;
    // How the window and its parts tell the user something.
    CTeller m_teller;
    // The run as the window shows it; IsRunning while a run goes on, when the job list and the texts
    // are not to change.
    CRunView m_run;
    // The occurrences of the last search-only run, listed once it has ended with at least one.
    CFindResultsDlg m_findResults;
    // The name masks, the binary box and the search options, as the user last left them.
    CChoiceBoxes m_choices;
    // The replacement table, and whether runs use it instead of the two boxes.
    CPairTableBox m_pairs;

    // The rows the dialog opens with: the program's command line.
    std::vector<std::wstring> m_startPaths;
    // The table file the command line gave ("/pairs:FILE"), or empty.
    std::wstring m_strStartPairs;
    // Where the paths of later starts come from once the window is up; null for a window that serves
    // none.
    CPathHandOver* m_pHandOver = nullptr;
    // Creates and starts the worker unless there is one; false when there was one or it failed.
    bool StartWorker();
    // Stops and deletes the worker, if any.
    void StopWorker();
    // Has the worker put the journal's files back in the order given, as the job list's rows show them.
    void StartUndo(std::vector<CUndoJournal::Entry> entries) override;
    // A message for the user, in a box with the program's name as its caption and OK alone.
    void Tell(LPCSTR lpszText);
    void Tell(LPCWSTR lpszText);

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
    // Another start's paths; nonzero once taken.
    LRESULT OnHandOver(WPARAM wParam, LPARAM lParam);
    LRESULT OnDeliver(WPARAM wParam, LPARAM lParam);
    // Enabled again: a dialog of the window's has ended.
    LRESULT OnEnable(WPARAM wParam, LPARAM lParam);
    // The system menu's check mark shows what the registry holds as the menu opens.
    LRESULT OnInitMenuPopup(WPARAM wParam, LPARAM lParam);
    void OnDblclkJobList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnRclickJobList(NMHDR* pNMHDR, LRESULT* pResult);
    // Shift+F10 and the menu key on the job list.
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    // Delete, Ctrl+A and Ctrl+Z on the job list.
    void OnKeydownJobList(NMHDR* pNMHDR, LRESULT* pResult);
    // A search option's box was clicked: the choice is kept for the next start.
    void OnOptionClicked();
    void OnUsePairs();
    void OnPairsButton();

    DECLARE_MESSAGE_MAP()

private:
    // Hands the job list's rows and the texts to the worker, and shows the run.
    void StartRun(bool bSearchOnly = false);
    // Shows how the run goes, and closes the window once it is over if the close box asked for that.
    void UpdateRun();
    // A worker to run on, and what CRunChecks checks.
    bool PassesChecks(bool bSearchOnly);
    CUndoJournal* Journal() override;
    // The system menu's item for the Explorer's right-click menu: checked when it starts this program.
    void ShowShellVerbsCheck();
    void OnShellVerbs();

    // The job list's menu, keys and drops.
    CJobListCommands m_listCommands;
    // Other starts' paths, waiting while a run goes on.
    CPathInbox m_inbox;
    bool m_bCloseAfterRun = false;  // the close box was used during the run
    std::shared_ptr<COccurrenceStore> m_pOccurrences;  // what the search-only run going on finds
    std::shared_ptr<const CPairTableBox::Table> m_pRunTable;  // the table the run going on uses
    bool m_bSessionHeld = false;    // the session was told why it must wait for the run
};
