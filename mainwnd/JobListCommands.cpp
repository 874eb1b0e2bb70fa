/*
 * Carries out what the user does to the job list, turning menu choices, keys and drops into calls
 * on the list, the list file and the undo journal. The menu and the keys lead to shared handlers,
 * which do not look for a run themselves: ShowMenu, OnKeyDown and OnDropFiles check for one first,
 * and a new caller must too. An undo loads the journal's entries, counts and asks, then fills the
 * list and hands the entries to the owner.
 */
#include "mainwnd/JobListCommands.h"
#include "FileDialog.h"
#include "FileException.h"
#include "MemoryException.h"
#include "collect/JobListFile.h"
#include "collect/NameFilter.h"
#include "mainwnd/JobListMenu.h"
#include "Dialog.h"
#include "collect/FileUtil.h"
#include "mainwnd/ChoiceBoxes.h"
#include "mainwnd/JobList.h"
#include "mainwnd/RunView.h"
#include "mainwnd/Teller.h"
#include <algorithm>

namespace {
const char LIST_FILTER[] = "任务列表 (*.mql)|*.mql|文本文件 (*.txt)|*.txt||";

// A list file that could not be written or read for want of memory, or for a reason the system names.
void ReportListFileError(CJobListFile::Result result, const CJobListFile& file, LPCWSTR lpszPath)
{
    // GetError is taken for whatever is not NO_MEMORY, so callers deal with OK, BAD_PATH and
    // NOT_UTF8 in their own switch before coming here.
    if (result == CJobListFile::NO_MEMORY)
        CMemoryException().ReportError();
    else
        CFileException(file.GetError(), lpszPath).ReportError();
}
}

void CJobListCommands::ShowMenu(POINT ptScreen)
{
    // A run reads the job list as it goes: no row may come or go meanwhile.
    if (m_run.IsRunning())
        return;
    CUndoJournal* pJournal = m_owner.Journal();
    const bool bCanUndo = pJournal && pJournal->CanUndo();
    // Built anew for each showing, since what is grayed is settled in the constructor from the
    // selection and bCanUndo.
    CJobListMenu menu(m_list, m_dlg.GetDpi(), bCanUndo);
    switch (menu.Track(&m_dlg, ptScreen)) {
    case CJobListMenu::CMD_ADD_FILE:
        OnAddFile();
        break;
    case CJobListMenu::CMD_ADD_FOLDER:
        OnAddFolder();
        break;
    case CJobListMenu::CMD_DELETE:
        m_list.DeleteSelectedRows();
        break;
    case CJobListMenu::CMD_SAVE_LIST:
        OnSaveList();
        break;
    case CJobListMenu::CMD_OPEN_LIST:
        OnOpenList();
        break;
    case CJobListMenu::CMD_UNDO:
        OnUndo();
        break;
    default:
        break;
    }
}

void CJobListCommands::OnKeyDown(WORD wVKey)
{
    // GetKeyState sets the high bit while the key is down, which makes the SHORT negative.
    const bool bCtrl = ::GetKeyState(VK_CONTROL) < 0;
    if (wVKey == VK_DELETE && !bCtrl) {
        // A run reads the job list as it goes.
        if (!m_run.IsRunning())
            m_list.DeleteSelectedRows();
    } else if (wVKey == 'A' && bCtrl) {
        // Allowed during a run: selecting adds and removes no rows.
        m_list.SelectAll();
    } else if (wVKey == 'Z' && bCtrl) {
        if (!m_run.IsRunning())
            OnUndo();
    }
}

void CJobListCommands::AddPaths(const std::vector<std::wstring>& paths)
{
    CNameFilter include, exclude;
    // The filters are fetched just when a folder is among the paths, so unusable masks do not keep
    // plain files out. With a folder present, a refusal drops the whole batch, files included.
    if (CJobList::HoldsFolder(paths) && !m_choices.GetNameFilters(include, exclude))
        return;
    m_list.AddPaths(paths, include, exclude);
}

void CJobListCommands::OnDropFiles(HDROP hDrop)
{
    if (m_run.IsRunning()) {
        ::DragFinish(hDrop);
        ::MessageBeep(MB_ICONWARNING);
        return;
    }
    std::vector<std::wstring> paths;
    const UINT nCount = ::DragQueryFileW(hDrop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < nCount; ++i) {
        // With no buffer the call gives the length without the terminating null, hence the + 1: a
        // path of 8 characters needs room for 9.
        const UINT nLength = ::DragQueryFileW(hDrop, i, nullptr, 0);
        std::vector<wchar_t> path(nLength + 1);
        if (::DragQueryFileW(hDrop, i, path.data(), nLength + 1) > 0)
            paths.emplace_back(path.data());
    }
    ::DragFinish(hDrop);
    // The strings are copies, so the drop handle can be finished before the rows are made.
    AddPaths(paths);
}

void CJobListCommands::OnAddFile()
{
    if (!m_owner.Journal()) {
        m_teller.Tell("System error.");
        return;
    }
    CFileDialog dlgFile(TRUE, "txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Text Files (*.txt)|*.txt||");
    if (dlgFile.DoModal() == IDOK)
        m_list.AddFile(dlgFile.GetPathName());
}

void CJobListCommands::OnAddFolder()
{
    // Asked first, so that a folder is not chosen in vain.
    CNameFilter include, exclude;
    if (!m_choices.GetNameFilters(include, exclude))
        return;
    CStringW strFolder;
    if (!CFileUtil().SelectFolder(m_dlg.m_hWnd, "请选择要替换文本的文件路径.", strFolder))
        return;
    m_list.AddFolder(strFolder, include, exclude);
    m_dlg.UpdateData(FALSE);
}

void CJobListCommands::OnSaveList()
{
    CFileDialog dlgFile(FALSE, "mql", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LIST_FILTER, &m_dlg);
    if (dlgFile.DoModal() != IDOK)
        return;
    CStringListW paths;
    for (const CStringW& strPath : m_list.GetPaths())
        paths.AddTail(strPath);
    CJobListFile file;
    const CJobListFile::Result result = file.Write(dlgFile.GetPathName(), paths);
    switch (result) {
    case CJobListFile::OK:
        break;
    case CJobListFile::BAD_PATH:
        m_teller.Tell(CStringW(L"路径“") + file.GetBadPath() + L"”含有不成对的代理项，不能写成 UTF-8。列表没有保存。");
        break;
    default:
        ReportListFileError(result, file, dlgFile.GetPathName());
        break;
    }
}

void CJobListCommands::OnOpenList()
{
    CFileDialog dlgFile(TRUE, "mql", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, LIST_FILTER, &m_dlg);
    if (dlgFile.DoModal() != IDOK)
        return;
    CStringListW paths;
    CJobListFile file;
    const CJobListFile::Result result = file.Read(dlgFile.GetPathName(), paths);
    switch (result) {
    case CJobListFile::OK:
        // Rows are added after the whole read has succeeded; a failed one leaves the list as it
        // was.
        m_list.AddRows(paths);
        break;
    case CJobListFile::NOT_UTF8:
        m_teller.Tell(CStringW(L"文件“") + dlgFile.GetPathName() + L"”不是 UTF-8 编码的列表，没有加入任何行。");
        break;
    default:
        ReportListFileError(result, file, dlgFile.GetPathName());
        break;
    }
}

void CJobListCommands::OnUndo()
{
    // Ctrl+Z comes here past the menu's graying, so a missing worker and an empty journal are both
    // handled here.
    if (!m_owner.Journal())
        return;
    CUndoJournal& journal = *m_owner.Journal();
    std::vector<CUndoJournal::Entry> entries = journal.Load();
    if (entries.empty()) {
        ::MessageBeep(MB_ICONWARNING);
        return;
    }
    // The question counts what will come back, which only the files themselves can tell.
    int nRestore = 0, nLeft = 0;
    // 64 bits, as the sizes of many files together can pass 4 GB.
    uint64_t nBytes = 0;
    {
        const HCURSOR hCursor = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
        for (const CUndoJournal::Entry& entry : entries) {
            // This value stands when StateOf throws, so an unreadable file is counted among those
            // to restore.
            CUndoJournal::State state = CUndoJournal::WILL_RESTORE;
            try {
                state = journal.StateOf(entry);
            } catch (CFileException&) {
                // A file that cannot be read now: the undo tries it, and says why if it still cannot.
            }
            // A file in the HOLDS_OLD state counts as restored too, and its old size goes into the
            // total.
            if (state == CUndoJournal::WILL_RESTORE || state == CUndoJournal::HOLDS_OLD) {
                ++nRestore;
                nBytes += entry.nOldSize;
            } else {
                ++nLeft;
            }
        }
        ::SetCursor(hCursor);
    }
    CString strAsk;
    // 3,145,728 bytes, for example, show as 3.0 MB.
    const double dMegabytes = static_cast<double>(nBytes) / (1024.0 * 1024.0);
    if (nLeft == 0)
        strAsk.Format("撤销上次替换：恢复 %d 个文件（共 %.1f MB）。继续吗？", nRestore, dMegabytes);
    else
        strAsk.Format("撤销上次替换：恢复 %d 个文件（共 %.1f MB），%d 个文件已改变或不在，不恢复。继续吗？", nRestore,
                      dMegabytes, nLeft);
    // An answer other than OK gives the journal up again; after OK the entries go on to StartUndo
    // instead.
    if (m_teller.Ask(strAsk, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        journal.Release();
        return;
    }
    // The last file rewritten goes back first.
    std::reverse(entries.begin(), entries.end());
    std::vector<CStringW> paths;
    // Taken after the reversal and before the entries are moved away, so that row n shows entry n:
    // files 1, 2, 3 are listed and undone as 3, 2, 1. Entries counted in nLeft get a row as well.
    for (const CUndoJournal::Entry& entry : entries)
        paths.push_back(entry.strPath);
    m_list.ShowFiles(paths);
    m_owner.StartUndo(std::move(entries));
}
