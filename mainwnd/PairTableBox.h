// CPairTableBox: the main dialog's replacement table: the box "使用替换表" that has runs use it instead of
// the find and replace boxes, the button that opens it, and the number of its pairs beside them. The
// table is kept between starts in a file of the user's, the box and the last file's path with the
// other choices.
#pragma once
#include "engine/ReplaceEngine.h"
#include "engine/found/PairCounts.h"
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

class CTeller;
class CWnd;

class CPairTableBox {
public:
    using Table = CReplaceEngine::PairTable;

    // wnd: the window holding the box and the button; teller: how a file refused is told.
    CPairTableBox(CWnd& wnd, const CTeller& teller) : m_wnd(wnd), m_teller(teller) {}

    // The table, the box and the path as the last start left them.
    void Load();
    // Keeps them for the next start; the table's file only where the table changed.
    void Save();

    // The box was clicked: the find and replace boxes follow it.
    void OnUseClicked();
    // The button: the table's dialog.
    void OnEdit();
    // The table of a file given on the command line; on a refusal the user is told and the box is
    // unchecked.
    bool LoadFile(const std::wstring& strPath);

    bool IsOn() const;
    size_t GetSize() const { return m_pTable->size(); }
    // What a run is given: the table while the box is checked, else null.
    std::shared_ptr<const Table> RunTable() const;
    // A run over pTable has ended with these counts; they are shown while the table stays as it was.
    void TakeCounts(const std::shared_ptr<const Table>& pTable, const std::vector<CPairCounts::Count>& counts);

    // The file the table is kept in: 替换表.csv in the program's folder of the user's application data.
    static std::wstring KeptFile();

private:
    void SetOn(bool bOn);
    // The boxes enabled as the check box says, the number of pairs beside the button.
    void ShowState();
    HWND Window() const;

    CWnd& m_wnd;
    const CTeller& m_teller;
    std::shared_ptr<const Table> m_pTable = std::make_shared<Table>();
    std::vector<CPairCounts::Count> m_counts;
    std::wstring m_strPath;
    bool m_bChanged = false;
};
