// CJobList: the job list, a numbered row per file to run over with its result cells. Paths handed in
// become rows here and results are written here: nothing else changes the list's rows.
#pragma once
#include "ListCtrl.h"
#include "collect/FileUtil.h"
#include "worker/MQThread.h"
#include <string>
#include <vector>

class CJobList : public CListCtrl, private CFileUtil {
public:
    enum { COLUMN_NUMBER, COLUMN_FILE, COLUMN_FOUND, COLUMN_REPLACED, COLUMN_REMARK };

    // The columns, their widths those at 96 dpi scaled to nDpi, and the list's look.
    void SetUp(UINT nDpi);
    // The columns' widths, set in pixels, follow the window to another DPI.
    void ScaleColumns(UINT nDpi);

    // A new numbered row at the end for one file; raises the memory exception when the list takes no
    // more rows.
    void AddFile(const CStringW& strPath);
    // A row for every file below the folder that the name filters keep (CFileUtil::EnumFiles), in the
    // order the walk gives them.
    void AddFolder(const CStringW& strFolder, const CNameFilter& include, const CNameFilter& exclude);
    // Rows for paths handed in from outside (the command line, a drop), in the order given: a file as it
    // is, a folder walked as AddFolder walks one. A path that names nothing still becomes a row, which
    // the run then reports. A relative path is taken from the current folder.
    void AddPaths(const std::vector<std::wstring>& paths, const CNameFilter& include, const CNameFilter& exclude);
    // Whether AddPaths would walk a folder for one of the paths.
    static bool HoldsFolder(const std::vector<std::wstring>& paths);
    // A row for each path as it is, none walked: a kept list opened again.
    void AddRows(const CStringListW& paths);
    // The rows become one for each of the files, in their order, whatever the list held.
    void ShowFiles(const std::vector<CStringW>& paths);
    // The selected rows go and the rest are numbered again.
    void DeleteSelectedRows();
    void SelectAll();

    // The file of every row, top to bottom.
    std::vector<CStringW> GetPaths() const;
    // The counts and remark of a finished row.
    void SetResult(const CMQThread::CRowResult& result);
    // Empties the result cells of one row, or of rows nFirst to nEnd - 1 (drawn once, at the end).
    void ClearResult(int nItem);
    void ClearResults(int nFirst, int nEnd);

    // Cells may change many at a time with the list's drawing off; DrawCellsAgain turns it back on,
    // for a list whose rows kept their number.
    void StopDrawing();
    void DrawCellsAgain();

    // Where a menu opened from the keyboard goes, on the screen: below the focused row, or at the top of
    // the rows when no row has the focus.
    POINT GetMenuPoint() const;

private:
    void AppendRows(const CStringListW& files);
    // Column 0 of every row becomes its number from 1, top to bottom.
    void RenumberRows();

    // The DPI the columns' widths are in.
    UINT m_nColumnsDpi = 0;
};
