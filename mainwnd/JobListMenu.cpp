/*
 * Builds the popup once, in the constructor, with the grayed entries fixed from the state passed
 * in; Track then shows it and hands back the choice without acting on it.
 */
#include "mainwnd/JobListMenu.h"
#include "mainwnd/JobList.h"
#include <memory>

namespace {
// A COLORREF is laid out 0x00BBGGRR, so this is red 0x66, green 0x99, blue 0xFF: a light blue.
const COLORREF MENU_SELECTION_COLOR = 0x00FF9966;
}

CJobListMenu::CJobListMenu(const CJobList& list, UINT nDpi, bool bCanUndo)
{
    m_menu.Attach(::CreatePopupMenu());
    m_menu.m_crSelection = MENU_SELECTION_COLOR;
    m_menu.SetDpi(nDpi);
    AppendEntry(0, CMD_ADD_FILE, "添加文件...");
    AppendEntry(0, CMD_ADD_FOLDER, "添加目录...");
    AppendEntry(list.GetSelectedCount() == 0 ? MF_GRAYED : 0, CMD_DELETE, "删除");
    AppendSeparator();
    AppendEntry(0, CMD_SAVE_LIST, "保存列表(&S)…");
    AppendEntry(0, CMD_OPEN_LIST, "打开列表(&O)…");
    AppendSeparator();
    AppendEntry(bCanUndo ? 0 : MF_GRAYED, CMD_UNDO, "撤销上次替换(&U)");
}

UINT CJobListMenu::Track(CWnd* pOwner, POINT ptScreen)
{
    // TPM_RETURNCMD makes the call return the chosen id, with 0 for no choice, so no command may
    // have the id 0.
    return static_cast<UINT>(m_menu.TrackPopupMenu(TPM_RETURNCMD, ptScreen.x, ptScreen.y, pOwner));
}

void CJobListMenu::AppendEntry(UINT nFlags, UINT nCmdID, LPCSTR lpszCaption)
{
    auto pItem = std::make_unique<CMenuXPItemData>();
    pItem->m_nCmdID = nCmdID;
    pItem->m_strCaption = lpszCaption;
    if (m_menu.AppendItem(nFlags, pItem.get()))
        pItem.release();
}

void CJobListMenu::AppendSeparator()
{
    auto pItem = std::make_unique<CMenuXPItemData>();
    pItem->m_bIsSeparator = true;
    if (m_menu.AppendItem(MF_SEPARATOR, pItem.get()))
        pItem.release();
}
