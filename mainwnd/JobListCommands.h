// CJobListCommands: what the job list's menu and keys do (rows added through the file dialogs, deleted,
// lists saved and opened, the last run undone), and the rows for paths from outside the window.
#pragma once
#include "engine/undo/UndoJournal.h"
#include <windows.h>
#include <shellapi.h>
#include <string>
#include <vector>

class CChoiceBoxes;
class CDialog;
class CJobList;
class CRunView;
class CTeller;

class CJobListCommands {
public:
    // What the commands need of the window beyond its list and boxes: the journal of the worker's runs
    // (null while there is no worker), and the undo started on the worker.
    class Owner {
    public:
        virtual CUndoJournal* Journal() = 0;
        virtual void StartUndo(std::vector<CUndoJournal::Entry> entries) = 0;

    protected:
        ~Owner() {}
    };

    // dlg: the window the menus, file dialogs and questions belong to; run: whether a run is going on.
    CJobListCommands(CDialog& dlg, const CTeller& teller, CJobList& list, CChoiceBoxes& choices, const CRunView& run,
                     Owner& owner)
        : m_dlg(dlg), m_teller(teller), m_list(list), m_choices(choices), m_run(run), m_owner(owner)
    {
    }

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

    CDialog& m_dlg;
    const CTeller& m_teller;
    CJobList& m_list;
    CChoiceBoxes& m_choices;
    const CRunView& m_run;
    Owner& m_owner;
};
