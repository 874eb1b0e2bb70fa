// CMainDlg: the program's one window: the find and replace texts, the execute button and the job list.
#pragma once
#include "Dialog.h"
#include "ListCtrl.h"
#include "collect/FileUtil.h"
#include <string>
#include <vector>

class CMQThread;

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
    // The one check of whether a batch run is going, which a drop may not disturb.
    bool IsRunning() const { return m_bRunning; }

    // Creates and starts the worker unless there is one; false when there was one or it failed.
    bool StartWorker();
    // Stops and deletes the worker, if any.
    void StopWorker();

protected:
    HICON m_hIcon;
    // The DPI the job list's column widths are in.
    UINT m_nColumnsDpi;
    bool m_bRunning;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);
    // Files and folders dropped on the dialog.
    LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);
    void OnExecute();
    void OnDestroy();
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
};
