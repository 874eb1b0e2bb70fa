// CJobListMenu: the job list's right-click menu: what it offers for the list as it is, and the command
// chosen in it, which the dialog carries out.
#pragma once
#include "menuxp/MenuXP.h"

class CJobList;

class CJobListMenu {
public:
    enum { CMD_ADD_FILE = 2, CMD_ADD_FOLDER = 3, CMD_DELETE = 4, CMD_SAVE_LIST = 5, CMD_OPEN_LIST = 6, CMD_UNDO = 7 };

    // The menu drawn for nDpi; "删除" is grayed when no row is selected, "撤销上次替换" when there is
    // nothing to undo.
    CJobListMenu(const CJobList& list, UINT nDpi, bool bCanUndo);
    CJobListMenu(const CJobListMenu&) = delete;
    CJobListMenu& operator=(const CJobListMenu&) = delete;

    // Shows the menu at a point of the screen for pOwner until the user leaves it: the command chosen,
    // or 0.
    UINT Track(CWnd* pOwner, POINT ptScreen);

private:
    // Appends one entry; the menu owns its record once it is in, and the record goes if it is not.
    void AppendEntry(UINT nFlags, UINT nCmdID, LPCSTR lpszCaption);
    void AppendSeparator();

    CMenuXP m_menu;
};
