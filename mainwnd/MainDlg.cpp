#include "mainwnd/MainDlg.h"
#include "DataExchange.h"
#include "FileDialog.h"
#include "Menu.h"
#include "PaintDC.h"
#include "app/Settings.h"
#include "engine/ConfirmDlg.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/JobListMenu.h"
#include "mainwnd/RunChecks.h"
#include "res/resource.h"
#include <shellapi.h>
#include <vector>

BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_EXECUTE, OnExecute)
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
    m_listJobs.AddPaths(m_startPaths);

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

void CMainDlg::OnDestroy()
{
    // Closed some other way while a run goes on: the run ends, answering any question with Cancel all,
    // before the window and the worker go.
    if (m_run.IsRunning()) {
        m_pThread->AbandonRun();
        m_run.Abandon();
    }
    m_run.ReleaseTaskbar();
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
    }
    *pResult = 0;
}

void CMainDlg::ShowJobListMenu(POINT ptScreen)
{
    // A run reads the job list as it goes: no row may come or go meanwhile.
    if (m_run.IsRunning())
        return;
    CJobListMenu menu(m_listJobs, GetDpi());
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
    CStringW strFolder;
    if (!SelectFolder(m_hWnd, "请选择要替换文本的文件路径.", strFolder))
        return;
    m_listJobs.AddFolder(strFolder);
    UpdateData(FALSE);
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
    m_listJobs.AddPaths(paths);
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

void CMainDlg::StartRun()
{
    std::vector<CStringW> paths = m_listJobs.GetPaths();
    const CPatternMatcher::Options options = CheckedOptions();
    SaveOptions(options);
    m_bCloseAfterRun = false;
    m_run.Begin(m_pThread, static_cast<int>(paths.size()));
    if (!m_pThread->StartRun(m_hWnd, std::move(paths), m_strFind, m_strReplace, options)) {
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
        return DECISION_CANCEL_ALL;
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
    if (m_run.Update() && m_bCloseAfterRun) {
        m_bCloseAfterRun = false;
        OnCancel();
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
