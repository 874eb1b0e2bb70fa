/*
 * Works on its own copy of the table, which the caller takes over after IDOK if m_bChanged is set.
 * The list holds no texts: Fill tells it the number of rows and OnGetDispInfo supplies each cell
 * from m_table through CellText, so row numbers are table indexes. Each command that alters the
 * table calls Changed, then Fill, and then selects rows, because the list must know its new length
 * before rows in it can be selected. Counts are either empty or match the table row for row.
 */
#include "mainwnd/PairTableDlg.h"
#include "DataExchange.h"
#include "FileDialog.h"
#include "collect/PairTableFile.h"
#include "mainwnd/PairEditDlg.h"
#include "mainwnd/Teller.h"
#include "res/resource.h"
#include <algorithm>

namespace {
const char FILE_FILTER[] = "替换表 (*.txt;*.tsv;*.csv)|*.txt;*.tsv;*.csv|所有文件 (*.*)|*.*||";

bool ControlDown()
{
    return (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
}
}

BEGIN_MESSAGE_MAP(CPairTableDlg, CDialog)
    ON_BN_CLICKED(IDC_PAIR_ADD, OnAdd)
    ON_BN_CLICKED(IDC_PAIR_EDIT, OnEdit)
    ON_BN_CLICKED(IDC_PAIR_DELETE, OnDelete)
    ON_BN_CLICKED(IDC_PAIR_UP, OnUp)
    ON_BN_CLICKED(IDC_PAIR_DOWN, OnDown)
    ON_BN_CLICKED(IDC_PAIR_ALL, OnSelectAll)
    ON_BN_CLICKED(IDC_PAIR_IMPORT, OnImport)
    ON_BN_CLICKED(IDC_PAIR_EXPORT, OnExport)
    ON_NOTIFY(LVN_GETDISPINFOW, IDC_PAIRS, OnGetDispInfo)
    ON_NOTIFY(NM_DBLCLK, IDC_PAIRS, OnDblclk)
    ON_NOTIFY(LVN_KEYDOWN, IDC_PAIRS, OnKeydown)
END_MESSAGE_MAP()

CPairTableDlg::CPairTableDlg(CWnd* pParent, Table table, std::vector<CPairCounts::Count> counts, std::wstring strPath)
    : CDialog(IDD_PAIR_TABLE, pParent), m_table(std::move(table)), m_counts(std::move(counts)), m_strPath(std::move(strPath))
{
    // CellText reads the counts by row number, so a list of another length would be read out of
    // bounds or shown against the wrong pairs.
    if (m_counts.size() != m_table.size())
        m_counts.clear();
}

void CPairTableDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // Attaches the list during CDialog::OnInitDialog; m_listPairs cannot be used before that.
    DDX_Control(pDX, IDC_PAIRS, m_listPairs);
}

BOOL CPairTableDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_listPairs.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    RECT rc;
    m_listPairs.GetClientRect(&rc);
    const int nWidth = rc.right - rc.left;
    // Decided once, at opening. When a change clears the counts later, the two count columns stay
    // and their cells turn blank. Either layout takes 96 percent of the width: 48 + 48, or 34 + 34
    // + 14 + 14.
    const bool bCounts = !m_counts.empty();
    m_listPairs.InsertColumn(COLUMN_FIND, "查找", LVCFMT_LEFT, nWidth * (bCounts ? 34 : 48) / 100);
    m_listPairs.InsertColumn(COLUMN_REPLACE, "替换", LVCFMT_LEFT, nWidth * (bCounts ? 34 : 48) / 100);
    if (bCounts) {
        m_listPairs.InsertColumn(COLUMN_FOUND, "找到", LVCFMT_RIGHT, nWidth * 14 / 100);
        m_listPairs.InsertColumn(COLUMN_REPLACED, "替换", LVCFMT_RIGHT, nWidth * 14 / 100);
    }
    Fill();
    if (!m_table.empty())
        m_listPairs.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
    m_listPairs.SetFocus();
    // FALSE keeps the focus just given to the list; TRUE would let the dialog move it to its first
    // control.
    return FALSE;
}

void CPairTableDlg::Fill()
{
    m_listPairs.SendMessage(LVM_SETITEMCOUNT, m_table.size(), 0);
    ::InvalidateRect(m_listPairs, nullptr, TRUE);
    wchar_t szNote[48];
    swprintf(szNote, 48, L"共 %u 组", static_cast<unsigned>(m_table.size()));
    ::SetDlgItemTextW(m_hWnd, IDC_PAIR_NOTE, szNote);
}

std::wstring CPairTableDlg::CellText(int nItem, int nColumn) const
{
    // The list may ask for a row the table no longer has, between a change and the next Fill; it
    // gets an empty text.
    if (nItem < 0 || static_cast<size_t>(nItem) >= m_table.size())
        return std::wstring();
    switch (nColumn) {
    case COLUMN_FIND:
        return m_table[nItem].first;
    case COLUMN_REPLACE:
        return m_table[nItem].second;
    case COLUMN_FOUND:
        return m_counts.empty() ? std::wstring() : std::to_wstring(m_counts[nItem].nFound);
    case COLUMN_REPLACED:
        return m_counts.empty() ? std::wstring() : std::to_wstring(m_counts[nItem].nReplaced);
    }
    return std::wstring();
}

void CPairTableDlg::OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult)
{
    LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(pNMHDR)->item;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        const std::wstring s = CellText(item.iItem, item.iSubItem);
        // cchTextMax counts the terminating null: with room for 260, at most 259 characters are
        // copied. A longer text is cut in the list only, not in the table.
        const size_t n = std::min(s.size(), static_cast<size_t>(item.cchTextMax - 1));
        wmemcpy(item.pszText, s.data(), n);
        item.pszText[n] = 0;
    }
    *pResult = 0;
}

std::vector<int> CPairTableDlg::Selected() const
{
    std::vector<int> rows;
    // The search starts after the given row, so -1 begins at the top and the rows come out in
    // ascending order. OnDelete, OnUp and OnDown depend on that order.
    for (int i = m_listPairs.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_listPairs.GetNextItem(i, LVNI_SELECTED))
        rows.push_back(i);
    return rows;
}

void CPairTableDlg::Select(const std::vector<int>& rows)
{
    // Index -1 means every row: the old selection and focus go first, so that exactly the given
    // rows end up selected.
    m_listPairs.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int i : rows)
        m_listPairs.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    if (!rows.empty()) {
        m_listPairs.SetItemState(rows.front(), LVIS_FOCUSED, LVIS_FOCUSED);
        m_listPairs.EnsureVisible(rows.front(), FALSE);
    }
}

void CPairTableDlg::Changed()
{
    m_bChanged = true;
    // The counts belong to the table as it was run; after an edit, a move or a deletion they would
    // stand beside the wrong pairs.
    m_counts.clear();
}

void CPairTableDlg::Tell(const std::wstring& strText)
{
    CTeller(*this).Tell(strText.c_str());
}

void CPairTableDlg::OnAdd()
{
    CPairEditDlg dlg(this, L"", L"");
    if (dlg.DoModal() != IDOK)
        return;
    m_table.emplace_back(dlg.m_strFind, dlg.m_strReplace);
    Changed();
    Fill();
    Select({static_cast<int>(m_table.size()) - 1});
    m_listPairs.SetFocus();
}

void CPairTableDlg::OnEdit()
{
    // With several rows selected, the one with the focus is edited; if the focus is on an
    // unselected row, the first selected one is taken.
    int nItem = m_listPairs.GetNextItem(-1, LVNI_FOCUSED | LVNI_SELECTED);
    if (nItem < 0)
        nItem = m_listPairs.GetNextItem(-1, LVNI_SELECTED);
    if (nItem < 0 || static_cast<size_t>(nItem) >= m_table.size())
        return;
    CPairEditDlg dlg(this, m_table[nItem].first, m_table[nItem].second);
    // OK without a difference does not count as a change, so the counts stay and the caller keeps
    // its table.
    if (dlg.DoModal() == IDOK && (dlg.m_strFind != m_table[nItem].first || dlg.m_strReplace != m_table[nItem].second)) {
        m_table[nItem] = {dlg.m_strFind, dlg.m_strReplace};
        Changed();
        Fill();
    }
    Select({nItem});
    m_listPairs.SetFocus();
}

void CPairTableDlg::OnDelete()
{
    const std::vector<int> rows = Selected();
    if (rows.empty())
        return;
    // From the last row to the first, since erasing shifts only the rows behind. With rows 1 and
    // 3, erasing 3 leaves 1 valid; the other way round, old row 3 would have become 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_table.erase(m_table.begin() + *it);
    Changed();
    Fill();
    // Selects the row that moved into the place of the first one deleted, or the last row if none
    // did: deleting row 4 of 5 leaves 4 rows, and min(4, 3) selects row 3.
    if (!m_table.empty())
        Select({std::min(rows.front(), static_cast<int>(m_table.size()) - 1)});
    m_listPairs.SetFocus();
}

void CPairTableDlg::OnUp()
{
    std::vector<int> rows = Selected();
    // If the topmost selected row cannot move, none does, so the selected rows keep their
    // distances.
    if (rows.empty() || rows.front() == 0)
        return;
    // Top to bottom, so a block moves as one. For rows 1 and 2, swapping 0 with 1 and then 1 with
    // 2 carries the pair from row 0 to row 2. The indexes are lowered along the way and name the
    // new places for Select.
    for (int& i : rows) {
        std::swap(m_table[i - 1], m_table[i]);
        --i;
    }
    Changed();
    Fill();
    Select(rows);
    m_listPairs.SetFocus();
}

void CPairTableDlg::OnDown()
{
    std::vector<int> rows = Selected();
    if (rows.empty() || static_cast<size_t>(rows.back()) + 1 >= m_table.size())
        return;
    // The mirror of OnUp, from the bottom: for rows 0 and 1, swapping 1 with 2 and then 0 with 1
    // brings the pair from row 2 to the top. Starting at the top would carry the first pair past
    // its selected neighbour.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        std::swap(m_table[*it], m_table[*it + 1]);
        ++*it;
    }
    Changed();
    Fill();
    Select(rows);
    m_listPairs.SetFocus();
}

void CPairTableDlg::OnSelectAll()
{
    m_listPairs.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    m_listPairs.SetFocus();
}

std::wstring CPairTableDlg::LastFolder() const
{
    const size_t nSlash = m_strPath.find_last_of(L"\\/");
    // A path without a separator, or none at all, gives an empty text, and the file dialogs are
    // then left to choose their own starting folder.
    return nSlash == std::wstring::npos ? std::wstring() : m_strPath.substr(0, nSlash);
}

void CPairTableDlg::OnImport()
{
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, FILE_FILTER, this);
    // The file dialog is given only a pointer to this text, so the string has to live until
    // DoModal has returned.
    const std::wstring strFolder = LastFolder();
    if (!strFolder.empty())
        dlg.m_ofn.lpstrInitialDir = strFolder.c_str();
    if (dlg.DoModal() != IDOK)
        return;
    const std::wstring strPath(dlg.GetPathName().GetString());
    CPairTableFile file;
    // Filled apart from m_table, so a file that is refused leaves the list, the counts and the
    // path untouched.
    Table table;
    const CPairTableFile::Result result = file.Read(strPath.c_str(), table);
    if (result != CPairTableFile::OK) {
        Tell(CPairTableFile::Message(result, file.GetLine()));
        return;
    }
    m_strPath = strPath;
    // An import replaces the whole table; pasting is what adds to it.
    m_table = std::move(table);
    Changed();
    Fill();
    Select(m_table.empty() ? std::vector<int>() : std::vector<int>{0});
    if (!file.GetRepeats().empty())
        Tell(CPairTableFile::RepeatsMessage(file.GetRepeats()));
}

void CPairTableDlg::OnExport()
{
    CFileDialog dlg(FALSE, "txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, FILE_FILTER, this);
    const std::wstring strFolder = LastFolder();
    if (!strFolder.empty())
        dlg.m_ofn.lpstrInitialDir = strFolder.c_str();
    if (dlg.DoModal() != IDOK)
        return;
    const std::wstring strPath(dlg.GetPathName().GetString());
    CPairTableFile file;
    const CPairTableFile::Result result = file.Write(strPath.c_str(), m_table);
    if (result != CPairTableFile::OK) {
        Tell(CPairTableFile::Message(result, file.GetLine()));
        return;
    }
    // Remembered only once the file is written. The table itself is unchanged, so its counts stay
    // and m_bChanged is not set.
    m_strPath = strPath;
}

void CPairTableDlg::OnDblclk(NMHDR*, LRESULT* pResult)
{
    OnEdit();
    *pResult = 0;
}

void CPairTableDlg::OnKeydown(NMHDR* pNMHDR, LRESULT* pResult)
{
    const WORD vk = reinterpret_cast<const NMLVKEYDOWN*>(pNMHDR)->wVKey;
    if (vk == VK_DELETE)
        OnDelete();
    else if (vk == 'A' && ControlDown())
        OnSelectAll();
    else if (vk == 'V' && ControlDown())
        Paste();
    else if (vk == VK_F2)
        OnEdit();
    *pResult = 0;
}

void CPairTableDlg::Paste()
{
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(m_hWnd))
        return;
    std::wstring strText;
    if (const HANDLE hData = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* psz = static_cast<const wchar_t*>(::GlobalLock(hData))) {
            // Copied while the memory is locked: the handle belongs to the clipboard and the
            // pointer must not be used after the unlock.
            strText = psz;
            ::GlobalUnlock(hData);
        }
    }
    ::CloseClipboard();
    // Called after the clipboard is closed, because PasteText may show a message, and other
    // programs could not open the clipboard while it waits.
    PasteText(strText);
}

void CPairTableDlg::PasteText(const std::wstring& strText)
{
    // The index of the first pair to be added; at the end, the rows from here on are the pasted
    // ones.
    const int nFirst = static_cast<int>(m_table.size());
    int nPassedOver = 0;
    size_t nAt = 0;
    while (nAt < strText.size()) {
        size_t nEnd = strText.find_first_of(L"\r\n", nAt);
        if (nEnd == std::wstring::npos)
            nEnd = strText.size();
        const std::wstring strLine = strText.substr(nAt, nEnd - nAt);
        // A line may end in CR LF, CR or LF. In "a\r\nb" the break is at 1 and the next line
        // starts at 3. For a last line without a break, nAt goes one past the end, which ends the
        // loop.
        nAt = nEnd + (strText.compare(nEnd, 2, L"\r\n") == 0 ? 2 : 1);
        if (strLine.empty())
            continue;
        // A spreadsheet's further columns are not the table's.
        const size_t nTab = strLine.find(L'\t');
        const std::wstring strFind = strLine.substr(0, nTab);
        std::wstring strReplace;
        // The replacement runs to the second TAB or to the end of the line. In "a\tb\tc" the TABs
        // are at 1 and 3, so one character, "b", is taken. Without a second TAB the length is
        // larger than what remains, and substr stops at the end. A line with no TAB gets an empty
        // replacement.
        if (nTab != std::wstring::npos)
            strReplace = strLine.substr(nTab + 1, strLine.find(L'\t', nTab + 1) - (nTab + 1));
        // Such a line begins with a TAB; it is counted for the message, while the blank lines
        // skipped above are not.
        if (strFind.empty()) {
            ++nPassedOver;
            continue;
        }
        m_table.emplace_back(strFind, strReplace);
    }
    // If no pair was added, the counts, the selection and m_bChanged stay as they were.
    if (static_cast<int>(m_table.size()) > nFirst) {
        Changed();
        Fill();
        std::vector<int> rows;
        for (int i = nFirst; i < static_cast<int>(m_table.size()); ++i)
            rows.push_back(i);
        Select(rows);
    }
    if (nPassedOver > 0)
        Tell(L"有 " + std::to_wstring(nPassedOver) + L" 行的查找文本为空，没有加入。");
}
