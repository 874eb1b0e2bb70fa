// CMainDlg: the program's one window: the find and replace texts, the execute button and the job list.
#pragma once
#include "Dialog.h"
#include "ListCtrl.h"
#include "collect/FileUtil.h"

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

    // Creates and starts the worker unless there is one; false when there was one or it failed.
    bool StartWorker();
    // Stops and deletes the worker, if any.
    void StopWorker();

protected:
    HICON m_hIcon;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnExecute();
    void OnDestroy();
    void OnDblclkJobList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnRclickJobList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnAddFile();
    void OnAddFolder();
    void DeleteRow(int nItem);
    // Column 0 of every row becomes its number from 1, top to bottom.
    void RenumberRows();

    DECLARE_MESSAGE_MAP()

private:
    // A new numbered row at the end of the job list for one file; raises the memory exception when
    // the list takes no more rows.
    void AppendRow(const CString& strPath);
    // FALSE, after telling the user and moving the focus to the box, when the box holds a character
    // that the ANSI code page cannot represent.
    BOOL CheckCodePage(int nIDC, LPCSTR lpszMessage);
};
