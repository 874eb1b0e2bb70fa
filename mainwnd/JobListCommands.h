// CJobListCommands: what the job list's menu and keys do (rows added through the file dialogs, deleted,
// lists saved and opened, the last run undone), and the rows for paths from outside the window.
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <string>
#include <vector>

class CMainDlg;

class CJobListCommands {
public:
    explicit CJobListCommands(CMainDlg& dlg) : m_dlg(dlg) {}

    // The job list's right-click menu at a point of the screen, and what was chosen in it.
    void ShowMenu(POINT ptScreen);
    // Delete, Ctrl+A and Ctrl+Z on the job list.
    void OnKeyDown(WORD wVKey);
    // Rows for paths from outside (the command line, a drop), any folder among them walked through the
    // name filters; nothing added when the filters cannot be used.
    void AddPaths(const std::vector<std::wstring>& paths);
    // Files and folders dropped on the dialog.
    void OnDropFiles(HDROP hDrop);

private:
    void OnAddFile();
    void OnAddFolder();
    void OnSaveList();
    void OnOpenList();
    // "撤销上次替换" and Ctrl+Z: asks, then has the dialog put the last run's files back, shown as the
    // list's rows.
    void OnUndo();

    CMainDlg& m_dlg;
};
