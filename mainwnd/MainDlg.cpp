#include "mainwnd/MainDlg.h"
#include "DataExchange.h"
#include "Menu.h"
#include "PaintDC.h"
#include "app/PathHandOver.h"
#include "app/ShellVerbs.h"
#include "engine/ConfirmDlg.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/RunChecks.h"
#include "res/resource.h"
#include <shellapi.h>
#include <windowsx.h>
#include <utility>

BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_EXECUTE, OnExecute)
    ON_BN_CLICKED(IDC_FINDONLY, OnFindOnly)
    ON_BN_CLICKED(IDC_MATCHCASE, OnOptionClicked)
    ON_BN_CLICKED(IDC_WHOLEWORD, OnOptionClicked)
    ON_BN_CLICKED(IDC_REGEX, OnOptionClicked)
    ON_BN_CLICKED(IDC_USE_PAIRS, OnUsePairs)
    ON_BN_CLICKED(IDC_PAIRS_BUTTON, OnPairsButton)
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
    ON_MESSAGE(CPathHandOver::WM_MQ_HANDOVER, OnHandOver)
    ON_MESSAGE(CPathInbox::WM_MQ_DELIVER, OnDeliver)
    ON_MESSAGE(WM_ENABLE, OnEnable)
    ON_MESSAGE(WM_INITMENUPOPUP, OnInitMenuPopup)
END_MESSAGE_MAP()

CMainDlg::CMainDlg(CWnd* pParent)
    : CDialog(IDD_MARROWQUILL_DIALOG, pParent),
      m_pThread(nullptr),
      m_teller(*this),
      m_run(*this, m_listJobs),
      m_choices(*this, m_teller),
      m_pairs(*this, m_teller),
      m_hIcon(::LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_listCommands(*this, m_teller, m_listJobs, m_choices, m_run, *this),
      m_inbox(*this, m_run, m_listCommands, m_pairs)
{
}

void CMainDlg::Tell(LPCSTR lpszText)
{
    m_teller.Tell(lpszText);
}

void CMainDlg::Tell(LPCWSTR lpszText)
{
    m_teller.Tell(lpszText);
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
        CString strShellVerbs;
        strShellVerbs.LoadString(IDS_SHELLVERBS);
        if (!strShellVerbs.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_SHELLVERBS, strShellVerbs);
            ShowShellVerbsCheck();
        }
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
    m_choices.Load();
    m_pairs.Load();
    ::DragAcceptFiles(m_hWnd, TRUE);
    m_listCommands.AddPaths(m_startPaths);

    // Without a worker the dialog still opens; executing then says "System error.".
    StartWorker();
    // Making the taskbar object loads libraries: done while the user looks at the window, so that a
    // run does not start by waiting for it.
    PostMessage(WM_MQ_PREPARE);
    // Other starts' paths come after the window's own.
    if (m_pHandOver)
        m_pHandOver->Listen(m_hWnd);
    return TRUE;
}

LRESULT CMainDlg::OnPrepare(WPARAM, LPARAM)
{
    m_run.PrepareTaskbar();
    // The command line's table, once the window is up to show a refusal over.
    if (!m_strStartPairs.empty())
        m_pairs.LoadFile(std::exchange(m_strStartPairs, std::wstring()));
    return 0;
}

void CMainDlg::OnSysCommand(UINT nID, LPARAM)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == IDM_SHELLVERBS) {
        OnShellVerbs();
    } else {
        Default();
    }
}

void CMainDlg::ShowShellVerbsCheck()
{
    const bool bRegistered = CShellVerbs(CShellVerbs::ThisProgram()).IsRegistered();
    ::CheckMenuItem(::GetSystemMenu(m_hWnd, FALSE), IDM_SHELLVERBS,
                    MF_BYCOMMAND | (bRegistered ? MF_CHECKED : MF_UNCHECKED));
}

void CMainDlg::OnShellVerbs()
{
    // Unchecked also where a copy of the program elsewhere left its verbs: checking points them here.
    CShellVerbs verbs(CShellVerbs::ThisProgram());
    if (!(verbs.IsRegistered() ? verbs.Unregister() : verbs.Register()))
        Tell(verbs.GetError().c_str());
    ShowShellVerbsCheck();
}

LRESULT CMainDlg::OnInitMenuPopup(WPARAM, LPARAM lParam)
{
    // Another start may have changed the registry since (/register, /unregister, a copy elsewhere).
    if (HIWORD(lParam))
        ShowShellVerbsCheck();
    return Default();
}

LRESULT CMainDlg::OnHandOver(WPARAM wParam, LPARAM lParam)
{
    return m_inbox.Take(*reinterpret_cast<const std::vector<std::wstring>*>(lParam),
                        *reinterpret_cast<const std::wstring*>(wParam));
}

LRESULT CMainDlg::OnDeliver(WPARAM, LPARAM)
{
    m_inbox.Deliver();
    return 0;
}

LRESULT CMainDlg::OnEnable(WPARAM wParam, LPARAM)
{
    if (wParam)
        m_inbox.DeliverLater();
    return Default();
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
    // Starts that come from now on find no window and make their own, once this one's pipe is closed.
    m_inbox.Close();
    if (m_pHandOver)
        m_pHandOver->Stop();
    // Closed some other way while a run goes on: the run ends, answering any question with Cancel all,
    // before the window and the worker go.
    if (m_run.IsRunning()) {
        m_pThread->AbandonRun();
        m_run.Abandon();
    }
    m_findResults.Close();
    m_run.ReleaseTaskbar();
    m_choices.SaveFilters();
    m_pairs.Save();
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
    m_listCommands.ShowMenu(pt);
    *pResult = 0;
}

LRESULT CMainDlg::OnContextMenu(WPARAM wParam, LPARAM lParam)
{
    // Shift+F10 or the menu key, with the focus on the list: the position is -1, -1. Asked half by half,
    // since a 64-bit system sends it as 0xFFFFFFFF, which is not -1 there. A right click's
    // WM_CONTEXTMENU, which follows its NM_RCLICK, is left alone: the click has shown the menu.
    const bool bKeyboard = GET_X_LPARAM(lParam) == -1 && GET_Y_LPARAM(lParam) == -1;
    if (reinterpret_cast<HWND>(wParam) != m_listJobs.GetSafeHwnd() || !bKeyboard)
        return Default();
    m_listCommands.ShowMenu(m_listJobs.GetMenuPoint());
    return 0;
}

void CMainDlg::OnKeydownJobList(NMHDR* pNMHDR, LRESULT* pResult)
{
    m_listCommands.OnKeyDown(reinterpret_cast<const NMLVKEYDOWN*>(pNMHDR)->wVKey);
    *pResult = 0;
}

LRESULT CMainDlg::OnDropFiles(WPARAM wParam, LPARAM)
{
    m_listCommands.OnDropFiles(reinterpret_cast<HDROP>(wParam));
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
    if (PassesChecks(false))
        StartRun();
}

void CMainDlg::OnFindOnly()
{
    if (!m_run.IsRunning() && PassesChecks(true))
        StartRun(true);
}

bool CMainDlg::PassesChecks(bool bSearchOnly)
{
    if (!m_pThread) {
        Tell("System error.");
        return false;
    }
    CRunChecks checks(*this, m_teller, m_listJobs, m_choices, m_strFind, m_strReplace);
    return (m_pairs.IsOn() ? checks.PassTable(*m_pairs.RunTable()) : checks.Pass(bSearchOnly)) != FALSE;
}

CUndoJournal* CMainDlg::Journal()
{
    return m_pThread ? &m_pThread->m_journal : nullptr;
}

void CMainDlg::StartRun(bool bSearchOnly)
{
    std::vector<CStringW> paths = m_listJobs.GetPaths();
    const CPatternMatcher::Options options = m_choices.CheckedOptions();
    m_choices.SaveOptions(options);
    m_bCloseAfterRun = false;
    m_pThread->m_bIncludeBinary = m_choices.IncludeBinary();
    // The list of an earlier search goes: it no longer tells what the files hold.
    m_findResults.Close();
    m_pOccurrences.reset();
    m_pRunTable = m_pairs.RunTable();
    if (bSearchOnly)
        m_pOccurrences = std::make_shared<COccurrenceStore>();
    m_run.Begin(m_pThread, static_cast<int>(paths.size()), bSearchOnly ? CRunView::SEARCHING : CRunView::REPLACING);
    if (!m_pThread->StartRun(m_hWnd, std::move(paths), m_strFind, m_strReplace, options, m_pOccurrences,
                              m_pRunTable)) {
        m_pRunTable.reset();
        m_run.EndUnstarted();
        Tell("System error.");
    }
}

void CMainDlg::StartUndo(std::vector<CUndoJournal::Entry> entries)
{
    m_bCloseAfterRun = false;
    m_run.Begin(m_pThread, static_cast<int>(entries.size()), CRunView::UNDOING);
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
    if (m_pRunTable) {
        m_pairs.TakeCounts(m_pRunTable, m_pThread->PairTotals());
        m_pRunTable.reset();
    }
    if (m_bSessionHeld) {
        ::ShutdownBlockReasonDestroy(m_hWnd);
        m_bSessionHeld = false;
    }
    if (m_bCloseAfterRun) {
        m_bCloseAfterRun = false;
        OnCancel();
        return;
    }
    if (pOccurrences && pOccurrences->GetTotal() > 0)
        m_findResults.ShowResults(this, pOccurrences);
    // Other starts' paths that came during the run.
    m_inbox.DeliverLater();
}

void CMainDlg::OnOptionClicked()
{
    m_choices.SaveOptions(m_choices.CheckedOptions());
}

void CMainDlg::OnUsePairs()
{
    m_pairs.OnUseClicked();
}

void CMainDlg::OnPairsButton()
{
    m_pairs.OnEdit();
}
