#include "mainwnd/JobList.h"
#include "MemoryException.h"
#include "StringListW.h"
#include "collect/FileUtil.h"

namespace {
const struct {
    LPCSTR lpszTitle;
    int nFormat;
    int nWidth;  // at 96 dpi
} s_columns[] = {
    {"编号", LVCFMT_CENTER, 40},
    {"文件", LVCFMT_LEFT, 300},
    {"查找", LVCFMT_LEFT, 40},
    {"替换", LVCFMT_LEFT, 40},
    {"备注", LVCFMT_LEFT, 100},
};
const int COLUMN_COUNT = static_cast<int>(sizeof s_columns / sizeof s_columns[0]);

// Keeps a window from redrawing while it lives, and has it drawn anew when it ends, however it ends. For
// rows coming in: Wine's list lays itself out again after every row it shows, and a tree of 10,000 files
// took minutes.
class CRedrawOff {
public:
    explicit CRedrawOff(HWND hWnd) : m_hWnd(hWnd) { ::SendMessageA(m_hWnd, WM_SETREDRAW, FALSE, 0); }
    ~CRedrawOff()
    {
        ::SendMessageA(m_hWnd, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    CRedrawOff(const CRedrawOff&) = delete;
    CRedrawOff& operator=(const CRedrawOff&) = delete;

private:
    HWND m_hWnd;
};
// The list's drawing off while it lives, and its cells drawn again when it ends, however it ends.
class CCellsRedrawOff {
public:
    explicit CCellsRedrawOff(CJobList& list) : m_list(list) { m_list.StopDrawing(); }
    ~CCellsRedrawOff() { m_list.DrawCellsAgain(); }
    CCellsRedrawOff(const CCellsRedrawOff&) = delete;
    CCellsRedrawOff& operator=(const CCellsRedrawOff&) = delete;

private:
    CJobList& m_list;
};

bool IsFolder(const std::wstring& strPath)
{
    const DWORD dwAttributes = ::GetFileAttributesW(strPath.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}
}

void CJobList::SetUp(UINT nDpi)
{
    m_nColumnsDpi = nDpi;
    for (int i = 0; i < COLUMN_COUNT; ++i)
        InsertColumn(i, s_columns[i].lpszTitle, s_columns[i].nFormat,
                     ::MulDiv(s_columns[i].nWidth, static_cast<int>(nDpi), 96));
    SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    // Rows that change need not draw the column headers again: under Wine's theme, drawing them took
    // most of the time the window spent showing a run's progress.
    ::SetWindowLongA(m_hWnd, GWL_STYLE, ::GetWindowLongA(m_hWnd, GWL_STYLE) | WS_CLIPCHILDREN);
}

void CJobList::ScaleColumns(UINT nDpi)
{
    if (!nDpi || !m_nColumnsDpi || nDpi == m_nColumnsDpi)
        return;
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        const int nWidth = static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, i));
        SendMessage(LVM_SETCOLUMNWIDTH, i, ::MulDiv(nWidth, static_cast<int>(nDpi), static_cast<int>(m_nColumnsDpi)));
    }
    m_nColumnsDpi = nDpi;
}

void CJobList::AddFolder(const CStringW& strFolder, const CNameFilter& include, const CNameFilter& exclude)
{
    CStringListW listFiles(10);
    EnumFiles(strFolder, &listFiles, TRUE, include, exclude);
    const CRedrawOff redrawOff(m_hWnd);
    AppendRows(listFiles);
}

void CJobList::AddRows(const CStringListW& paths)
{
    const CRedrawOff redrawOff(m_hWnd);
    AppendRows(paths);
}

bool CJobList::HoldsFolder(const std::vector<std::wstring>& paths)
{
    for (const std::wstring& strPath : paths)
        if (IsFolder(CFileUtil::FullPath(strPath)))
            return true;
    return false;
}

void CJobList::AddPaths(const std::vector<std::wstring>& paths, const CNameFilter& include,
                        const CNameFilter& exclude)
{
    if (paths.empty())
        return;
    const CRedrawOff redrawOff(m_hWnd);
    for (const std::wstring& strGiven : paths) {
        std::wstring strPath = CFileUtil::FullPath(strGiven);
        if (IsFolder(strPath)) {
            // No backslash at the end, as the folder picker gives none (a drive's root keeps its own).
            if (strPath.size() > 3 && strPath.back() == L'\\')
                strPath.pop_back();
            CStringListW listFiles(10);
            EnumFiles(CStringW(strPath.c_str()), &listFiles, TRUE, include, exclude);
            AppendRows(listFiles);
        } else {
            AddFile(CStringW(strPath.c_str()));
        }
    }
}

void CJobList::AddFile(const CStringW& strPath)
{
    const int nCount = GetItemCount();
    CString strNumber;
    strNumber.Format("%d", nCount + 1);
    const int nItem = InsertItem(nCount, strNumber);
    // The list takes no more rows only when it has run out of memory: said so, rather than the
    // file left out unseen, and the command ends there.
    if (nItem < 0)
        throw CMemoryException();
    SetItemText(nItem, COLUMN_FILE, strPath);
}

void CJobList::AppendRows(const CStringListW& files)
{
    for (POSITION pos = files.GetHeadPosition(); pos;)
        AddFile(files.GetNext(pos));
}

void CJobList::ShowFiles(const std::vector<CStringW>& paths)
{
    DeleteAllItems();
    for (const CStringW& strPath : paths)
        AddFile(strPath);
}

void CJobList::DeleteSelectedRows()
{
    // Collected top to bottom, deleted bottom to top, so the rows still to go keep their indices.
    const int nSelected = static_cast<int>(GetSelectedCount());
    if (nSelected == 0)
        return;
    std::vector<int> rows;
    rows.reserve(nSelected);
    int nItem = -1;
    while (static_cast<int>(rows.size()) < nSelected && (nItem = GetNextItem(nItem, LVNI_SELECTED)) != -1)
        rows.push_back(nItem);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        DeleteItem(*it);
    RenumberRows();
}

void CJobList::RenumberRows()
{
    const int nCount = GetItemCount();
    for (int i = 0; i < nCount; ++i) {
        CString strNumber;
        strNumber.Format("%d", i + 1);
        SetItemText(i, COLUMN_NUMBER, strNumber);
    }
}

void CJobList::SelectAll()
{
    // -1 is the list's "all items".
    SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
}

std::vector<CStringW> CJobList::GetPaths() const
{
    const int nCount = GetItemCount();
    std::vector<CStringW> paths;
    paths.reserve(nCount);
    for (int i = 0; i < nCount; ++i)
        paths.push_back(GetItemTextW(i, COLUMN_FILE));
    return paths;
}

void CJobList::SetResult(const CMQThread::CRowResult& result)
{
    CString strCount;
    if (result.bCounts)
        strCount.Format("%d", result.nFound);
    SetItemText(result.nItem, COLUMN_FOUND, strCount);
    if (result.bCounts && !result.bSearchOnly)
        strCount.Format("%d", result.nReplaced);
    else
        strCount.Empty();
    SetItemText(result.nItem, COLUMN_REPLACED, strCount);
    SetItemText(result.nItem, COLUMN_REMARK, result.strRemark);
}

void CJobList::ClearResult(int nItem)
{
    for (int nColumn : {COLUMN_FOUND, COLUMN_REPLACED, COLUMN_REMARK})
        SetItemText(nItem, nColumn, "");
}

void CJobList::ClearResults(int nFirst, int nEnd)
{
    const CCellsRedrawOff redrawOff(*this);
    for (int i = nFirst; i < nEnd; ++i)
        ClearResult(i);
}

void CJobList::StopDrawing()
{
    SendMessage(WM_SETREDRAW, FALSE);
}

// Turning a list's drawing back on draws its header and scroll bars as well, which under Wine's theme
// costs ten times what the rows do; nothing about them changed, so the dialog's drawing is off meanwhile.
void CJobList::DrawCellsAgain()
{
    // A hidden dialog is not drawn anyway, and turning its drawing on would mark it visible.
    const HWND hParent = ::GetParent(m_hWnd);
    const bool bQuiet = ::IsWindowVisible(hParent) != FALSE;
    if (bQuiet)
        ::SendMessageA(hParent, WM_SETREDRAW, FALSE, 0);
    ::SendMessageA(m_hWnd, WM_SETREDRAW, TRUE, 0);
    if (bQuiet)
        ::SendMessageA(hParent, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

POINT CJobList::GetMenuPoint() const
{
    POINT pt = {0, 0};
    const int nFocused = GetNextItem(-1, LVNI_FOCUSED);
    RECT rc;
    rc.left = LVIR_LABEL;
    if (nFocused >= 0 && SendMessage(LVM_GETITEMRECT, nFocused, reinterpret_cast<LPARAM>(&rc))) {
        pt.x = rc.left;
        pt.y = rc.bottom;
    } else {
        HWND hHeader = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
        RECT rcHeader = {};
        if (hHeader && ::IsWindowVisible(hHeader))
            ::GetWindowRect(hHeader, &rcHeader);
        pt.y = rcHeader.bottom - rcHeader.top;
    }
    ::ClientToScreen(m_hWnd, &pt);
    return pt;
}
