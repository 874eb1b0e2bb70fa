#include "mainwnd/MainDlg.h"
#include "DataExchange.h"
#include "FileDialog.h"
#include "Menu.h"
#include "FileException.h"
#include "MemoryException.h"
#include "PaintDC.h"
#include "app/Settings.h"
#include "collect/JobListFile.h"
#include "collect/NameFilter.h"
#include "engine/ConfirmDlg.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/JobListMenu.h"
#include "mainwnd/RunChecks.h"
#include "res/resource.h"
#include <shellapi.h>
#include <algorithm>
#include <vector>

BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_EXECUTE, OnExecute)
    ON_BN_CLICKED(IDC_FINDONLY, OnFindOnly)
    ON_BN_CLICKED(IDC_MATCHCASE, OnOptionClicked)
    ON_BN_CLICKED(IDC_WHOLEWORD, OnOptionClicked)
    ON_BN_CLICKED(IDC_REGEX, OnOptionClicked)
    ON_WM_DESTROY()
    ON_NOTIFY(NM_DBLCLK, IDC_JOBLIST, OnDblclkJobList)
    ON_NOTIFY(NM_RCLICK, IDC_JOBLIST, OnRclickJobList)
    ON_NOTIFY(LVN_KEYDOWN, IDC_JOBLIST, OnKeydownJobList)
    ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
    ON_MESSAGE(WM_DPICHANGED, OnDpiChanged)
    ON_MESSAGE(WM_DROPFILES, OnDropFiles)
    ON_MESSAGE(WM_CLOSE, OnClose)
    ON_MESSAGE(WM_QUERYENDSESSION, OnQueryEndSession)
    ON_MESSAGE(WM_ENDSESSION, OnEndSession)
    ON_MESSAGE(WM_TIMER, OnTimer)
    ON_MESSAGE(CMQThread::WM_MQ_ASK, OnAsk)
    ON_MESSAGE(CMQThread::WM_MQ_RUNEND, OnRunEnd)
    ON_MESSAGE(WM_MQ_PREPARE, OnPrepare)
END_MESSAGE_MAP()


CMainDlg::CMainDlg(CWnd* pParent)
    : CDialog(IDD_MARROWQUILL_DIALOG, pParent),
      m_pThread(nullptr),
      m_run(*this, m_listJobs),
      m_hIcon(::LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME)))
{
}

void CMainDlg::Tell(LPCSTR lpszText)
{
    MessageBox(lpszText, "Marrowquill", MB_OK);
}

void CMainDlg::Tell(LPCWSTR lpszText)
{
    ::MessageBoxW(m_hWnd, lpszText, L"Marrowquill", MB_OK);
}

namespace {
const wchar_t SETTING_INCLUDE[] = L"Include";
const wchar_t SETTING_EXCLUDE[] = L"Exclude";
const wchar_t SETTING_BINARY[] = L"Binary";
const wchar_t DEFAULT_INCLUDE[] = L"*.*";
const char LIST_FILTER[] = "任务列表 (*.mql)|*.mql|文本文件 (*.txt)|*.txt||";

CStringW BoxText(HWND hDlg, int nID)
{
    HWND hBox = ::GetDlgItem(hDlg, nID);
    CStringW strText;
    const int nLength = ::GetWindowTextLengthW(hBox);
    ::GetWindowTextW(hBox, strText.GetBuffer(nLength + 1), nLength + 1);
    strText.ReleaseBuffer();
    return strText;
}
}

void CMainDlg::LoadChoices()
{
    ::SetDlgItemTextW(m_hWnd, IDC_INCLUDE, CSettings::GetString(SETTING_INCLUDE, DEFAULT_INCLUDE));
    ::SetDlgItemTextW(m_hWnd, IDC_EXCLUDE, CSettings::GetString(SETTING_EXCLUDE, L""));
    ::CheckDlgButton(m_hWnd, IDC_BINARY, CSettings::GetInt(SETTING_BINARY, 0) ? BST_CHECKED : BST_UNCHECKED);
}

void CMainDlg::SaveChoices()
{
    CSettings::SetString(SETTING_INCLUDE, BoxText(m_hWnd, IDC_INCLUDE));
    CSettings::SetString(SETTING_EXCLUDE, BoxText(m_hWnd, IDC_EXCLUDE));
    CSettings::SetInt(SETTING_BINARY, ::IsDlgButtonChecked(m_hWnd, IDC_BINARY) == BST_CHECKED);
}

bool CMainDlg::GetNameFilters(CNameFilter& include, CNameFilter& exclude)
{
    for (const int nID : {IDC_INCLUDE, IDC_EXCLUDE}) {
        CStringW strBad;
        if (!(nID == IDC_INCLUDE ? include : exclude).Parse(BoxText(m_hWnd, nID), strBad)) {
            Tell(CStringW(L"名称模式“") + strBad + L"”不能使用：模式中不能有 \\ 或 /，多个模式用 ; 隔开。\n没有加入任何文件。");
            ::SetFocus(::GetDlgItem(m_hWnd, nID));
            ::SendDlgItemMessageW(m_hWnd, nID, EM_SETSEL, 0, -1);
            return false;
        }
    }
    return true;
}

void CMainDlg::AddPaths(const std::vector<std::wstring>& paths)
{
    CNameFilter include, exclude;
    if (CJobList::HoldsFolder(paths) && !GetNameFilters(include, exclude))
        return;
    m_listJobs.AddPaths(paths, include, exclude);
}

void CMainDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_JOBLIST, m_listJobs);
    DDX_Text(pDX, IDC_FIND, m_strFind);
    DDV_MaxChars(pDX, m_strFind, TEXT_MAX_BYTES);
    DDX_Text(pDX, IDC_REPLACE, m_strReplace);
    DDV_MaxChars(pDX, m_strReplace, TEXT_MAX_BYTES);
}

BOOL CMainDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_listJobs.SetUp(GetDpi());
    LoadOptions();
    ::DragAcceptFiles(m_hWnd, TRUE);
    LoadChoices();
    AddPaths(m_startPaths);

    // Without a worker the dialog still opens; executing then says "System error.".
    StartWorker();
    // Making the taskbar object loads libraries: done while the user looks at the window, so that a
    // run does not start by waiting for it.
    PostMessage(WM_MQ_PREPARE);
    return TRUE;
}

LRESULT CMainDlg::OnPrepare(WPARAM, LPARAM)
{
    m_run.PrepareTaskbar();
    return 0;
}

void CMainDlg::OnSysCommand(UINT nID, LPARAM)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        Default();
    }
}

void CMainDlg::OnPaint()
{
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    ::DrawIcon(dc.GetSafeHdc(), x, y, m_hIcon);
}

LRESULT CMainDlg::OnDpiChanged(WPARAM wParam, LPARAM)
{
    // The system scales the dialog and its controls; the columns' widths, set in pixels, are ours.
    m_listJobs.ScaleColumns(LOWORD(wParam));
    return Default();
}

HCURSOR CMainDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CMainDlg::OnOK()
{
    if (!m_run.IsRunning())
        CDialog::OnOK();
}

void CMainDlg::OnCancel()
{
    if (m_run.IsRunning())
        m_pThread->StopRun();
    else
        CDialog::OnCancel();
}

LRESULT CMainDlg::OnClose(WPARAM, LPARAM)
{
    // The close box, Alt+F4 and the system menu's close: the run stops first, and the window closes
    // when it has.
    if (!m_run.IsRunning())
        return Default();
    m_bCloseAfterRun = true;
    m_pThread->StopRun();
    return 0;
}

LRESULT CMainDlg::OnQueryEndSession(WPARAM, LPARAM)
{
    if (!m_run.IsRunning())
        return TRUE;
    // Windows shows the reason beside the program while the session waits. Its result is not kept: a
    // system that shows none (Wine) still has the reason taken back once the run is over.
    if (!m_bSessionHeld) {
        ::ShutdownBlockReasonCreate(m_hWnd, L"正在替换文件");
        m_bSessionHeld = true;
    }
    m_pThread->StopRun();
    return FALSE;
}

LRESULT CMainDlg::OnEndSession(WPARAM wParam, LPARAM)
{
    // The session ends whatever was answered before, and the process may be ended as soon as this
    // returns: the run stops here, the file being worked on finished, before it does.
    if (wParam && m_run.IsRunning()) {
        m_pThread->StopRun();
        m_pThread->WaitForStop();
        while (m_run.IsRunning())
            UpdateRun();
    }
    return 0;
}

void CMainDlg::OnDestroy()
{
    // Closed some other way while a run goes on: the run ends, answering any question with Cancel all,
    // before the window and the worker go.
    if (m_run.IsRunning()) {
        m_pThread->AbandonRun();
        m_run.Abandon();
    }
    m_findResults.Close();
    m_run.ReleaseTaskbar();
    SaveChoices();
    Default();
    StopWorker();
}

void CMainDlg::OnDblclkJobList(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
}

void CMainDlg::OnRclickJobList(NMHDR*, LRESULT* pResult)
{
    POINT pt;
    ::GetCursorPos(&pt);
    ShowJobListMenu(pt);
    *pResult = 0;
}

LRESULT CMainDlg::OnContextMenu(WPARAM wParam, LPARAM lParam)
{
    // Shift+F10 or the menu key, with the focus on the list: the position is -1, -1. A right click's
    // WM_CONTEXTMENU, which follows its NM_RCLICK, is left alone: the click has shown the menu.
    if (reinterpret_cast<HWND>(wParam) != m_listJobs.GetSafeHwnd() || lParam != -1)
        return Default();
    ShowJobListMenu(m_listJobs.GetMenuPoint());
    return 0;
}

void CMainDlg::OnKeydownJobList(NMHDR* pNMHDR, LRESULT* pResult)
{
    const auto* pKey = reinterpret_cast<const NMLVKEYDOWN*>(pNMHDR);
    const bool bCtrl = ::GetKeyState(VK_CONTROL) < 0;
    if (pKey->wVKey == VK_DELETE && !bCtrl) {
        // A run reads the job list as it goes.
        if (!m_run.IsRunning())
            m_listJobs.DeleteSelectedRows();
    } else if (pKey->wVKey == 'A' && bCtrl) {
        m_listJobs.SelectAll();
    } else if (pKey->wVKey == 'Z' && bCtrl) {
        if (!m_run.IsRunning())
            OnUndo();
    }
    *pResult = 0;
}

void CMainDlg::ShowJobListMenu(POINT ptScreen)
{
    // A run reads the job list as it goes: no row may come or go meanwhile.
    if (m_run.IsRunning())
        return;
    const bool bCanUndo = m_pThread && !m_pThread->m_journal.Load().empty();
    CJobListMenu menu(m_listJobs, GetDpi(), bCanUndo);
    switch (menu.Track(this, ptScreen)) {
    case CJobListMenu::CMD_ADD_FILE:
        OnAddFile();
        break;
    case CJobListMenu::CMD_ADD_FOLDER:
        OnAddFolder();
        break;
    case CJobListMenu::CMD_DELETE:
        m_listJobs.DeleteSelectedRows();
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

void CMainDlg::OnAddFile()
{
    if (!m_pThread) {
        Tell("System error.");
        return;
    }
    CFileDialog dlgFile(TRUE, "txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Text Files (*.txt)|*.txt||");
    if (dlgFile.DoModal() == IDOK)
        m_listJobs.AddFile(dlgFile.GetPathName());
}

void CMainDlg::OnAddFolder()
{
    // Asked first, so that a folder is not chosen in vain.
    CNameFilter include, exclude;
    if (!GetNameFilters(include, exclude))
        return;
    CStringW strFolder;
    if (!SelectFolder(m_hWnd, "请选择要替换文本的文件路径.", strFolder))
        return;
    m_listJobs.AddFolder(strFolder, include, exclude);
    UpdateData(FALSE);
}

namespace {
// A list file that could not be written or read for want of memory, or for a reason the system names.
void ReportListFileError(CJobListFile::Result result, const CJobListFile& file, LPCWSTR lpszPath)
{
    if (result == CJobListFile::NO_MEMORY)
        CMemoryException().ReportError();
    else
        CFileException(file.GetError(), lpszPath).ReportError();
}
}

void CMainDlg::OnSaveList()
{
    CFileDialog dlgFile(FALSE, "mql", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LIST_FILTER, this);
    if (dlgFile.DoModal() != IDOK)
        return;
    CStringListW paths;
    for (const CStringW& strPath : m_listJobs.GetPaths())
        paths.AddTail(strPath);
    CJobListFile file;
    const CJobListFile::Result result = file.Write(dlgFile.GetPathName(), paths);
    switch (result) {
    case CJobListFile::OK:
        break;
    case CJobListFile::BAD_PATH:
        Tell(CStringW(L"路径“") + file.GetBadPath() + L"”含有不成对的代理项，不能写成 UTF-8。列表没有保存。");
        break;
    default:
        ReportListFileError(result, file, dlgFile.GetPathName());
        break;
    }
}

void CMainDlg::OnOpenList()
{
    CFileDialog dlgFile(TRUE, "mql", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, LIST_FILTER, this);
    if (dlgFile.DoModal() != IDOK)
        return;
    CStringListW paths;
    CJobListFile file;
    const CJobListFile::Result result = file.Read(dlgFile.GetPathName(), paths);
    switch (result) {
    case CJobListFile::OK:
        m_listJobs.AddRows(paths);
        break;
    case CJobListFile::NOT_UTF8:
        Tell(CStringW(L"文件“") + dlgFile.GetPathName() + L"”不是 UTF-8 编码的列表，没有加入任何行。");
        break;
    default:
        ReportListFileError(result, file, dlgFile.GetPathName());
        break;
    }
}

LRESULT CMainDlg::OnDropFiles(WPARAM wParam, LPARAM)
{
    HDROP hDrop = reinterpret_cast<HDROP>(wParam);
    if (m_run.IsRunning()) {
        ::DragFinish(hDrop);
        ::MessageBeep(MB_ICONWARNING);
        return 0;
    }
    std::vector<std::wstring> paths;
    const UINT nCount = ::DragQueryFileW(hDrop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < nCount; ++i) {
        const UINT nLength = ::DragQueryFileW(hDrop, i, nullptr, 0);
        std::vector<wchar_t> path(nLength + 1);
        if (::DragQueryFileW(hDrop, i, path.data(), nLength + 1) > 0)
            paths.emplace_back(path.data());
    }
    ::DragFinish(hDrop);
    AddPaths(paths);
    return 0;
}

bool CMainDlg::StartWorker()
{
    if (m_pThread)
        return false;
    m_pThread = CMQThread::StartIdle();
    return m_pThread != nullptr;
}

void CMainDlg::StopWorker()
{
    if (m_pThread) {
        m_pThread->StopAndDelete();
        m_pThread = nullptr;
    }
}

void CMainDlg::OnExecute()
{
    // During a run the button reads "停止(&S)".
    if (m_run.IsRunning()) {
        m_pThread->StopRun();
        return;
    }
    if (CRunChecks(*this).Pass())
        StartRun();
}

void CMainDlg::OnFindOnly()
{
    if (!m_run.IsRunning() && CRunChecks(*this).Pass(true))
        StartRun(true);
}

void CMainDlg::StartRun(bool bSearchOnly)
{
    std::vector<CStringW> paths = m_listJobs.GetPaths();
    const CPatternMatcher::Options options = CheckedOptions();
    SaveOptions(options);
    m_bCloseAfterRun = false;
    m_pThread->m_bIncludeBinary = ::IsDlgButtonChecked(m_hWnd, IDC_BINARY) == BST_CHECKED;
    // The list of an earlier search goes: it no longer tells what the files hold.
    m_findResults.Close();
    m_pOccurrences.reset();
    if (bSearchOnly)
        m_pOccurrences = std::make_shared<COccurrenceStore>();
    m_run.Begin(m_pThread, static_cast<int>(paths.size()), bSearchOnly);
    if (!m_pThread->StartRun(m_hWnd, std::move(paths), m_strFind, m_strReplace, options, m_pOccurrences)) {
        m_run.EndUnstarted();
        Tell("System error.");
    }
}

void CMainDlg::OnUndo()
{
    if (!m_pThread)
        return;
    std::vector<CUndoJournal::Entry> entries = m_pThread->m_journal.Load();
    if (entries.empty()) {
        ::MessageBeep(MB_ICONWARNING);
        return;
    }
    uint64_t nBytes = 0;
    for (const CUndoJournal::Entry& entry : entries)
        nBytes += entry.nOldSize;
    CString strAsk;
    strAsk.Format("撤销上次替换：恢复 %d 个文件（共 %.1f MB）。继续吗？", static_cast<int>(entries.size()),
                  static_cast<double>(nBytes) / (1024.0 * 1024.0));
    if (MessageBox(strAsk, "Marrowquill", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    // The last file rewritten goes back first.
    std::reverse(entries.begin(), entries.end());
    std::vector<CStringW> paths;
    for (const CUndoJournal::Entry& entry : entries)
        paths.push_back(entry.strPath);
    m_listJobs.ShowFiles(paths);
    m_bCloseAfterRun = false;
    m_run.Begin(m_pThread, static_cast<int>(entries.size()));
    if (!m_pThread->StartUndo(m_hWnd, std::move(entries))) {
        m_run.EndUnstarted();
        Tell("System error.");
    }
}

LRESULT CMainDlg::OnTimer(WPARAM wParam, LPARAM)
{
    if (wParam == CRunView::RUN_TIMER_ID)
        UpdateRun();
    return 0;
}

LRESULT CMainDlg::OnAsk(WPARAM, LPARAM lParam)
{
    // The rows finished so far come on screen with the question, the rest of them while it is up.
    UpdateRun();
    if (!m_run.IsRunning() || m_pThread->IsStopping())
        return DECISION_STOPPED;
    const CMQThread::CQuestion* pQuestion = reinterpret_cast<const CMQThread::CQuestion*>(lParam);
    return m_pThread->CReplaceEngine::Ask(pQuestion->lpszPath, *pQuestion->pFindContext,
                                          *pQuestion->pReplaceContext);
}

LRESULT CMainDlg::OnRunEnd(WPARAM, LPARAM)
{
    UpdateRun();
    return 0;
}

void CMainDlg::UpdateRun()
{
    if (!m_run.Update())
        return;
    // Over: a search lists what it found, unless the window is to close.
    const std::shared_ptr<COccurrenceStore> pOccurrences = std::move(m_pOccurrences);
    if (m_bSessionHeld) {
        ::ShutdownBlockReasonDestroy(m_hWnd);
        m_bSessionHeld = false;
    }
    if (m_bCloseAfterRun) {
        m_bCloseAfterRun = false;
        OnCancel();
    } else if (pOccurrences && pOccurrences->GetTotal() > 0) {
        m_findResults.ShowResults(this, pOccurrences);
    }
}

namespace {
const struct {
    int nID;
    LPCWSTR lpszSetting;
    bool CPatternMatcher::Options::*pOption;
} OPTION_BOXES[] = {
    {IDC_MATCHCASE, L"MatchCase", &CPatternMatcher::Options::bMatchCase},
    {IDC_WHOLEWORD, L"WholeWord", &CPatternMatcher::Options::bWholeWord},
    {IDC_REGEX, L"Regex", &CPatternMatcher::Options::bRegex},
};
}

CPatternMatcher::Options CMainDlg::CheckedOptions() const
{
    CPatternMatcher::Options options;
    for (const auto& box : OPTION_BOXES)
        options.*box.pOption = ::IsDlgButtonChecked(m_hWnd, box.nID) == BST_CHECKED;
    return options;
}

void CMainDlg::LoadOptions()
{
    const CPatternMatcher::Options defaults;
    for (const auto& box : OPTION_BOXES) {
        const bool bOn = CSettings::GetInt(box.lpszSetting, defaults.*box.pOption) != 0;
        ::CheckDlgButton(m_hWnd, box.nID, bOn ? BST_CHECKED : BST_UNCHECKED);
    }
}

void CMainDlg::SaveOptions(const CPatternMatcher::Options& options)
{
    // A choice that cannot be kept still holds until the program ends.
    for (const auto& box : OPTION_BOXES)
        CSettings::SetInt(box.lpszSetting, options.*box.pOption ? 1 : 0);
}

void CMainDlg::OnOptionClicked()
{
    SaveOptions(CheckedOptions());
}
