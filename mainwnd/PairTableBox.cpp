/*
 * Holds the replacement table that runs use, together with its check box, its last counts and the
 * path of its last file. Load restores this state from the settings and the kept file, OnEdit and
 * LoadFile put a new table in place, and Save writes it back. A table is not altered once it is
 * held in m_pTable: a change makes a new object, so a run keeps the one RunTable gave it, and
 * TakeCounts can tell by the pointer whether the counts still fit.
 */
#include "mainwnd/PairTableBox.h"
#include "Wnd.h"
#include "app/Settings.h"
#include "collect/PairTableFile.h"
#include "mainwnd/PairTableDlg.h"
#include "mainwnd/Teller.h"
#include "res/resource.h"
#include <shlobj.h>

namespace {
const wchar_t SETTING_USE[] = L"UsePairTable";
const wchar_t SETTING_PATH[] = L"PairTablePath";
const wchar_t KEPT_NAME[] = L"替换表.csv";

std::wstring KeptFolder()
{
    wchar_t szData[MAX_PATH] = L"";
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", szData, MAX_PATH);
    // The call returns 0 for an unset variable and the size needed for one too long, so both cases
    // turn to the shell's folder. If that fails as well the result is empty, and callers then keep
    // no file.
    if ((n == 0 || n >= MAX_PATH) && FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, szData)))
        return std::wstring();
    return std::wstring(szData) + L"\\Marrowquill";
}
}

std::wstring CPairTableBox::KeptFile()
{
    const std::wstring strFolder = KeptFolder();
    return strFolder.empty() ? std::wstring() : strFolder + L"\\" + KEPT_NAME;
}

HWND CPairTableBox::Window() const
{
    return m_wnd.m_hWnd;
}

void CPairTableBox::Load()
{
    m_strPath = CSettings::GetString(SETTING_PATH, L"").GetString();
    const std::wstring strKept = KeptFile();
    // No kept file is the normal state before the first save, so it passes without a message and
    // the table stays empty.
    if (!strKept.empty() && ::GetFileAttributesW(strKept.c_str()) != INVALID_FILE_ATTRIBUTES) {
        CPairTableFile file;
        // Read into a local table, so a refused file leaves m_pTable alone. m_bChanged stays false
        // either way: Save does not rewrite a table merely loaded, nor overwrite a kept file that
        // could not be read.
        Table table;
        const CPairTableFile::Result result = file.Read(strKept.c_str(), table);
        if (result == CPairTableFile::OK)
            m_pTable = std::make_shared<Table>(std::move(table));
        else
            m_teller.Tell((L"上次的替换表不能读入（" + strKept + L"）：" + CPairTableFile::Message(result, file.GetLine())).c_str());
    }
    ::CheckDlgButton(Window(), IDC_USE_PAIRS, CSettings::GetInt(SETTING_USE, 0) ? BST_CHECKED : BST_UNCHECKED);
    ShowState();
}

void CPairTableBox::Save()
{
    // A choice that cannot be kept still holds until the program ends.
    CSettings::SetInt(SETTING_USE, IsOn() ? 1 : 0);
    CSettings::SetString(SETTING_PATH, m_strPath.c_str());
    const std::wstring strKept = KeptFile();
    if (!m_bChanged || strKept.empty())
        return;
    ::CreateDirectoryW(KeptFolder().c_str(), nullptr);
    // Written whole or not at all: a file that cannot be written leaves the last one kept.
    CPairTableFile file;
    const CPairTableFile::Result result = file.Write(strKept.c_str(), *m_pTable);
    // After a failed write the flag stays set, so another Save tries again.
    if (result == CPairTableFile::OK)
        m_bChanged = false;
}

bool CPairTableBox::IsOn() const
{
    return ::IsDlgButtonChecked(Window(), IDC_USE_PAIRS) == BST_CHECKED;
}

void CPairTableBox::SetOn(bool bOn)
{
    ::CheckDlgButton(Window(), IDC_USE_PAIRS, bOn ? BST_CHECKED : BST_UNCHECKED);
    // CheckDlgButton sends no click notification, so OnUseClicked does not run and the boxes have
    // to be brought into line here.
    ShowState();
}

void CPairTableBox::ShowState()
{
    const BOOL bTyped = !IsOn();
    ::EnableWindow(::GetDlgItem(Window(), IDC_FIND), bTyped);
    ::EnableWindow(::GetDlgItem(Window(), IDC_REPLACE), bTyped);
    wchar_t szCount[48];
    swprintf(szCount, 48, L"共 %u 组", static_cast<unsigned>(m_pTable->size()));
    ::SetDlgItemTextW(Window(), IDC_PAIRS_COUNT, szCount);
}

void CPairTableBox::OnUseClicked()
{
    ShowState();
    CSettings::SetInt(SETTING_USE, IsOn() ? 1 : 0);
}

void CPairTableBox::OnEdit()
{
    // The dialog works on its own copies of the table and counts; cancelling it drops them.
    CPairTableDlg dlg(&m_wnd, *m_pTable, m_counts, m_strPath);
    const INT_PTR nResult = dlg.DoModal();
    // An export made is kept as the last file even when the changes are not.
    m_strPath = dlg.m_strPath;
    if (nResult == IDOK && dlg.m_bChanged) {
        // A new object instead of a change in place: a run still holding the old pointer keeps its
        // pairs, and its counts no longer match in TakeCounts.
        m_pTable = std::make_shared<Table>(std::move(dlg.m_table));
        m_counts = std::move(dlg.m_counts);
        m_bChanged = true;
    }
    ShowState();
}

bool CPairTableBox::LoadFile(const std::wstring& strPath)
{
    CPairTableFile file;
    Table table;
    const CPairTableFile::Result result = file.Read(strPath.c_str(), table);
    if (result != CPairTableFile::OK) {
        // The earlier table stays loaded but is switched off, so RunTable gives null and a run
        // does not use it in place of the refused one.
        SetOn(false);
        m_teller.Tell((L"替换表 " + strPath + L" 不能读入：" + CPairTableFile::Message(result, file.GetLine())).c_str());
        return false;
    }
    m_pTable = std::make_shared<Table>(std::move(table));
    m_counts.clear();
    m_strPath = strPath;
    // Marks the table for Save, which makes it the kept table for the next start.
    m_bChanged = true;
    SetOn(true);
    if (!file.GetRepeats().empty())
        m_teller.Tell(CPairTableFile::RepeatsMessage(file.GetRepeats()).c_str());
    return true;
}

std::shared_ptr<const CPairTableBox::Table> CPairTableBox::RunTable() const
{
    return IsOn() ? m_pTable : nullptr;
}

void CPairTableBox::TakeCounts(const std::shared_ptr<const Table>& pTable, const std::vector<CPairCounts::Count>& counts)
{
    // The pointer test turns away counts of a table replaced during the run, even one of equal
    // length. The size test keeps one count for each pair, as the dialog reads them by row.
    if (pTable == m_pTable && counts.size() == m_pTable->size())
        m_counts = counts;
}
