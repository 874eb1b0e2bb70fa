// CPairTableDlg: the replacement table as a list to work on: pairs added, edited, deleted, moved,
// pasted from a spreadsheet, imported and exported; after a run, how often each pair was found and
// replaced. The list asks for its cells, so a table of any length opens at once.
#pragma once
#include "Dialog.h"
#include "ListCtrl.h"
#include "engine/ReplaceEngine.h"
#include "engine/found/PairCounts.h"
#include <string>
#include <vector>

class CPairTableDlg : public CDialog {
public:
    using Table = CReplaceEngine::PairTable;

    // counts: the last run's, pair by pair, or empty; strPath: the file last imported or exported.
    CPairTableDlg(CWnd* pParent, Table table, std::vector<CPairCounts::Count> counts, std::wstring strPath);

    enum { COLUMN_FIND, COLUMN_REPLACE, COLUMN_FOUND, COLUMN_REPLACED };

    // The table as the dialog left it; its counts go with the first change, no longer telling of it.
    Table m_table;
    std::vector<CPairCounts::Count> m_counts;
    std::wstring m_strPath;
    bool m_bChanged = false;

    CListCtrl m_listPairs;

    // Appends the pairs of text copied from a spreadsheet or an editor: a line each, the find text and
    // the replacement separated by a TAB. Lines without a find text are passed over and said.
    void PasteText(const std::wstring& strText);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnUp();
    void OnDown();
    void OnSelectAll();
    void OnImport();
    void OnExport();
    void OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDblclk(NMHDR* pNMHDR, LRESULT* pResult);
    // Delete, Ctrl+A and Ctrl+V on the list.
    void OnKeydown(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()

private:
    // The list shows the table again, the given rows selected.
    void Fill();
    void Select(const std::vector<int>& rows);
    std::vector<int> Selected() const;
    void Changed();
    void Paste();
    void Tell(const std::wstring& strText);
    std::wstring CellText(int nItem, int nColumn) const;
    // A file dialog starts where the last file was.
    std::wstring LastFolder() const;
};
