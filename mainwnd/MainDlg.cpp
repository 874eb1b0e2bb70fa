#include "mainwnd/MainDlg.h"
#include "DataExchange.h"
#include "FileDialog.h"
#include "MemoryException.h"
#include "Menu.h"
#include "PaintDC.h"
#include "StringListW.h"
#include "StringList.h"
#include "engine/ConfirmDlg.h"
#include "mainwnd/AboutDlg.h"
#include "menuxp/MenuXP.h"
#include "res/resource.h"
#include "worker/MQThread.h"
#include <shellapi.h>
#include <shobjidl.h>
#include <memory>
#include <iterator>
#include <new>
#include <vector>

BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_EXECUTE, OnExecute)
    ON_BN_CLICKED(IDC_FINDONLY, OnFindOnly)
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

namespace {
const struct {
    LPCSTR lpszTitle;
    int nFormat;
    int nWidth;
} s_columns[] = {
    {"编号", LVCFMT_CENTER, 40},
    {"文件", LVCFMT_LEFT, 300},
    {"查找", LVCFMT_LEFT, 40},
    {"替换", LVCFMT_LEFT, 40},
    {"备注", LVCFMT_LEFT, 100},
};

const char MQ_CAPTION[] = "Marrowquill";
const char STOP_BUTTON_TEXT[] = "停止(&S)";
const COLORREF MENU_SELECTION_COLOR = 0x00FF9966;

// Appends one entry; the menu owns its record once it is in, and the record goes if it is not.
void AppendEntry(CMenuXP* pMenu, UINT nFlags, UINT nCmdID, LPCSTR lpszCaption)
{
    auto pItem = std::make_unique<CMenuXPItemData>();
    pItem->m_nCmdID = nCmdID;
    pItem->m_strCaption = lpszCaption;
    if (pMenu->AppendItem(nFlags, pItem.get()))
        pItem.release();
}

// Keeps a window from redrawing while it lives, and has it drawn anew when it ends, however it ends.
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
// Has a list drawn again whose rows kept their number and whose cells alone changed with its drawing off.
// Turning a list's drawing back on draws its header and scroll bars as well, which under Wine's theme
// costs ten times what the rows do; nothing about them changed, so the dialog's drawing is off meanwhile.
void DrawCellsAgain(HWND hList)
{
    // A hidden dialog is not drawn anyway, and turning its drawing on would mark it visible.
    const HWND hParent = ::GetParent(hList);
    const bool bQuiet = ::IsWindowVisible(hParent) != FALSE;
    if (bQuiet)
        ::SendMessageA(hParent, WM_SETREDRAW, FALSE, 0);
    ::SendMessageA(hList, WM_SETREDRAW, TRUE, 0);
    if (bQuiet)
        ::SendMessageA(hParent, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(hList, nullptr, TRUE);
}
class CCellsRedrawOff {
public:
    explicit CCellsRedrawOff(HWND hList) : m_hList(hList) { ::SendMessageA(m_hList, WM_SETREDRAW, FALSE, 0); }
    ~CCellsRedrawOff() { DrawCellsAgain(m_hList); }
    CCellsRedrawOff(const CCellsRedrawOff&) = delete;
    CCellsRedrawOff& operator=(const CCellsRedrawOff&) = delete;

private:
    HWND m_hList;
};
// Holds the run while the window shows its progress, and lets it go on however the showing ends.
class CRunHold {
public:
    explicit CRunHold(CMQThread* pThread) : m_pThread(pThread) { m_pThread->HoldRun(); }
    ~CRunHold() { m_pThread->ResumeRun(); }
    CRunHold(const CRunHold&) = delete;
    CRunHold& operator=(const CRunHold&) = delete;

private:
    CMQThread* m_pThread;
};

// Tells the user what ended a run early, as an error raised in a message handler is told.
void ReportRunError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (CException& e) {
        e.ReportError();
    } catch (const std::bad_alloc&) {
        CMemoryException().ReportError();
    }
}
}

CMainDlg::CMainDlg(CWnd* pParent)
    : CDialog(IDD_MARROWQUILL_DIALOG, pParent),
      m_pThread(nullptr),
      m_hIcon(::LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_nColumnsDpi(0)
{
}

CMainDlg::~CMainDlg()
{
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

    // The widths are those at 96 dpi.
    m_nColumnsDpi = GetDpi();
    for (int i = 0; i < static_cast<int>(sizeof s_columns / sizeof s_columns[0]); ++i)
        m_listJobs.InsertColumn(i, s_columns[i].lpszTitle, s_columns[i].nFormat,
                                ::MulDiv(s_columns[i].nWidth, static_cast<int>(m_nColumnsDpi), 96));
    m_listJobs.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    // Rows that change need not draw the column headers again: under Wine's theme, drawing them took
    // most of the time the window spent showing a run's progress.
    ::SetWindowLongA(m_listJobs.GetSafeHwnd(), GWL_STYLE,
                     ::GetWindowLongA(m_listJobs.GetSafeHwnd(), GWL_STYLE) | WS_CLIPCHILDREN);

    ::DragAcceptFiles(m_hWnd, TRUE);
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
    PrepareTaskbar();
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
    const UINT nDpi = LOWORD(wParam);
    if (nDpi && m_nColumnsDpi && nDpi != m_nColumnsDpi) {
        for (int i = 0; i < static_cast<int>(sizeof s_columns / sizeof s_columns[0]); ++i) {
            const int nWidth = static_cast<int>(m_listJobs.SendMessage(LVM_GETCOLUMNWIDTH, i));
            m_listJobs.SendMessage(LVM_SETCOLUMNWIDTH, i,
                                   ::MulDiv(nWidth, static_cast<int>(nDpi), static_cast<int>(m_nColumnsDpi)));
        }
        m_nColumnsDpi = nDpi;
    }
    return Default();
}

HCURSOR CMainDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CMainDlg::OnOK()
{
    if (!m_bRunning)
        CDialog::OnOK();
}

void CMainDlg::OnCancel()
{
    if (m_bRunning)
        m_pThread->StopRun();
    else
        CDialog::OnCancel();
}

LRESULT CMainDlg::OnClose(WPARAM, LPARAM)
{
    // The close box, Alt+F4 and the system menu's close: the run stops first, and the window closes
    // when it has.
    if (!m_bRunning)
        return Default();
    m_bCloseAfterRun = true;
    m_pThread->StopRun();
    return 0;
}

void CMainDlg::OnDestroy()
{
    // Closed some other way while a run goes on: the run ends, answering any question with Cancel all,
    // before the window and the worker go.
    if (m_bRunning) {
        m_pThread->AbandonRun();
        m_bRunning = false;
        ::KillTimer(m_hWnd, RUN_TIMER_ID);
    }
    m_findResults.Close();
    ReleaseTaskbar();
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
    // Shift+F10 or the menu key, with the focus on the list: the position is -1, -1. The menu opens
    // at the focused row, or at the top of the list when no row has the focus. A right click's
    // WM_CONTEXTMENU, which follows its NM_RCLICK, is left alone: the click has shown the menu.
    if (reinterpret_cast<HWND>(wParam) != m_listJobs.GetSafeHwnd() || lParam != -1)
        return Default();
    POINT pt = {0, 0};
    const int nFocused = m_listJobs.GetNextItem(-1, LVNI_FOCUSED);
    RECT rc;
    rc.left = LVIR_LABEL;
    if (nFocused >= 0 && m_listJobs.SendMessage(LVM_GETITEMRECT, nFocused, reinterpret_cast<LPARAM>(&rc))) {
        pt.x = rc.left;
        pt.y = rc.bottom;
    } else {
        HWND hHeader = reinterpret_cast<HWND>(m_listJobs.SendMessage(LVM_GETHEADER));
        RECT rcHeader = {};
        if (hHeader && ::IsWindowVisible(hHeader))
            ::GetWindowRect(hHeader, &rcHeader);
        pt.y = rcHeader.bottom - rcHeader.top;
    }
    ::ClientToScreen(m_listJobs.GetSafeHwnd(), &pt);
    ShowJobListMenu(pt);
    return 0;
}

void CMainDlg::OnKeydownJobList(NMHDR* pNMHDR, LRESULT* pResult)
{
    const auto* pKey = reinterpret_cast<const NMLVKEYDOWN*>(pNMHDR);
    const bool bCtrl = ::GetKeyState(VK_CONTROL) < 0;
    if (pKey->wVKey == VK_DELETE && !bCtrl) {
        DeleteSelectedRows();
    } else if (pKey->wVKey == 'A' && bCtrl) {
        // Every row; -1 is the list's "all items".
        m_listJobs.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    }
    *pResult = 0;
}

void CMainDlg::ShowJobListMenu(POINT ptScreen)
{
    // A run reads the job list as it goes: no row may come or go meanwhile.
    if (m_bRunning)
        return;
    // Owned here so that it goes even when a command's handler ends by an exception.
    std::unique_ptr<CMenuXP> pMenu(new CMenuXP);
    pMenu->Attach(::CreatePopupMenu());
    pMenu->m_crSelection = MENU_SELECTION_COLOR;
    pMenu->SetDpi(GetDpi());
    AppendEntry(pMenu.get(), 0, CMD_ADD_FILE, "添加文件...");
    AppendEntry(pMenu.get(), 0, CMD_ADD_FOLDER, "添加目录...");
    AppendEntry(pMenu.get(), m_listJobs.GetSelectedCount() == 0 ? MF_GRAYED : 0, CMD_DELETE, "删除");

    switch (pMenu->TrackPopupMenu(TPM_RETURNCMD, ptScreen.x, ptScreen.y, this)) {
    case CMD_ADD_FILE:
        OnAddFile();
        break;
    case CMD_ADD_FOLDER:
        OnAddFolder();
        break;
    case CMD_DELETE:
        DeleteSelectedRows();
        break;
    default:
        break;
    }
}

void CMainDlg::DeleteSelectedRows()
{
    // A run reads the job list as it goes.
    if (m_bRunning)
        return;
    // Collected top to bottom, deleted bottom to top, so the rows still to go keep their indices.
    const int nSelected = static_cast<int>(m_listJobs.GetSelectedCount());
    if (nSelected == 0)
        return;
    std::vector<int> rows;
    rows.reserve(nSelected);
    int nItem = -1;
    while (static_cast<int>(rows.size()) < nSelected && (nItem = m_listJobs.GetNextItem(nItem, LVNI_SELECTED)) != -1)
        rows.push_back(nItem);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        DeleteRow(*it);
    RenumberRows();
}

void CMainDlg::OnAddFile()
{
    if (!m_pThread) {
        MessageBox("System error.", MQ_CAPTION, MB_OK);
        return;
    }
    CFileDialog dlgFile(TRUE, "txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Text Files (*.txt)|*.txt||");
    if (dlgFile.DoModal() == IDOK)
        AppendRow(dlgFile.GetPathName());
}

void CMainDlg::OnAddFolder()
{
    CStringW strFolder;
    if (!SelectFolder(m_hWnd, "请选择要替换文本的文件路径.", strFolder))
        return;
    CStringListW listFiles(10);
    EnumFiles(strFolder, &listFiles, TRUE);
    {
        // Wine's list lays itself out again after every row it shows: a tree of 10,000 files took minutes.
        const CRedrawOff redrawOff(m_listJobs.GetSafeHwnd());
        for (POSITION pos = listFiles.GetHeadPosition(); pos;)
            AppendRow(listFiles.GetNext(pos));
    }
    UpdateData(FALSE);
}

void CMainDlg::AddPaths(const std::vector<std::wstring>& paths)
{
    if (paths.empty())
        return;
    // Wine's list lays itself out again after every row it shows: a tree of 10,000 files took minutes.
    const CRedrawOff redrawOff(m_listJobs.GetSafeHwnd());
    for (const std::wstring& strGiven : paths) {
        // A full path, so the row still names the file when the current folder has changed.
        std::wstring strPath = strGiven;
        const DWORD nFull = ::GetFullPathNameW(strGiven.c_str(), 0, nullptr, nullptr);
        if (nFull > 0) {
            std::vector<wchar_t> full(nFull);
            if (::GetFullPathNameW(strGiven.c_str(), nFull, full.data(), nullptr) > 0)
                strPath = full.data();
        }
        const DWORD dwAttributes = ::GetFileAttributesW(strPath.c_str());
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // No backslash at the end, as the folder picker gives none (a drive's root keeps its own).
            if (strPath.size() > 3 && strPath.back() == L'\\')
                strPath.pop_back();
            CStringListW listFiles(10);
            EnumFiles(CStringW(strPath.c_str()), &listFiles, TRUE);
            for (POSITION pos = listFiles.GetHeadPosition(); pos;)
                AppendRow(listFiles.GetNext(pos));
        } else {
            AppendRow(CStringW(strPath.c_str()));
        }
    }
}

LRESULT CMainDlg::OnDropFiles(WPARAM wParam, LPARAM)
{
    HDROP hDrop = reinterpret_cast<HDROP>(wParam);
    if (IsRunning()) {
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

void CMainDlg::AppendRow(const CStringW& strPath)
{
    const int nCount = m_listJobs.GetItemCount();
    CString strNumber;
    strNumber.Format("%d", nCount + 1);
    const int nItem = m_listJobs.InsertItem(nCount, strNumber);
    // The list takes no more rows only when it has run out of memory: said so, rather than the
    // file left out unseen, and the command ends there.
    if (nItem < 0)
        throw CMemoryException();
    m_listJobs.SetItemText(nItem, COLUMN_FILE, strPath);
}

void CMainDlg::DeleteRow(int nItem)
{
    m_listJobs.DeleteItem(nItem);
}

void CMainDlg::RenumberRows()
{
    const int nCount = m_listJobs.GetItemCount();
    for (int i = 0; i < nCount; ++i) {
        CString strNumber;
        strNumber.Format("%d", i + 1);
        m_listJobs.SetItemText(i, COLUMN_NUMBER, strNumber);
    }
}

bool CMainDlg::StartWorker()
{
    if (m_pThread)
        return false;
    m_pThread = new (std::nothrow) CMQThread;
    if (!m_pThread)
        return false;
    if (!m_pThread->CreateThread(CREATE_SUSPENDED, 0, nullptr)) {
        delete m_pThread;
        m_pThread = nullptr;
        return false;
    }
    // Set while it is still suspended, so that even its first pass runs at idle priority.
    ::SetThreadPriority(m_pThread->m_hThread, THREAD_PRIORITY_IDLE);
    ::ResumeThread(m_pThread->m_hThread);
    return true;
}

void CMainDlg::StopWorker()
{
    if (m_pThread) {
        m_pThread->StopAndDelete();
        m_pThread = nullptr;
    }
}

BOOL CMainDlg::CheckCodePage(int nIDC, LPCSTR lpszMessage)
{
    // The box is read as wide text: read as ANSI, such a character would already be "?" or a
    // look-alike, and that would then be searched for and put into every file.
    CStringW strText;
    GetDlgItem(nIDC)->GetWindowText(strText);
    std::vector<char> bytes(2 * strText.GetLength() + 2);
    BOOL bUsedDefault = FALSE;
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, strText, -1, bytes.data(), static_cast<int>(bytes.size()),
                          nullptr, &bUsedDefault);
    if (!bUsedDefault)
        return TRUE;
    MessageBox(lpszMessage, MQ_CAPTION, MB_OK);
    // After the message, as the length check does: the focus the box gives back on closing is not
    // sure to be the one set before it, when another program took the activation meanwhile.
    GetDlgItem(nIDC)->SetFocus();
    return FALSE;
}

void CMainDlg::OnExecute()
{
    // During a run the button reads "停止(&S)".
    if (m_bRunning) {
        m_pThread->StopRun();
        return;
    }
    if (const int nCount = CheckBeforeRun(false))
        BeginRun(nCount);
}

void CMainDlg::OnFindOnly()
{
    if (m_bRunning)
        return;
    if (const int nCount = CheckBeforeRun(true))
        BeginRun(nCount, true);
}

int CMainDlg::CheckBeforeRun(bool bSearchOnly)
{
    if (!m_pThread) {
        MessageBox("System error.", MQ_CAPTION, MB_OK);
        return 0;
    }
    const int nCount = m_listJobs.GetItemCount();
    if (nCount == 0) {
        GetDlgItem(IDC_FIND)->SetFocus();
        return 0;
    }
    // Before the transfer, so that a refused text leaves the members as they were. A search uses no
    // replacement text.
    if (!CheckCodePage(IDC_FIND, "查找文本中含有系统代码页不能表示的字符。") ||
        (!bSearchOnly && !CheckCodePage(IDC_REPLACE, "替换文本中含有系统代码页不能表示的字符。")))
        return 0;
    // A failed length check has shown its message; the texts are not to be used then.
    if (!UpdateData(TRUE))
        return 0;
    if (m_strFind.IsEmpty()) {
        GetDlgItem(IDC_FIND)->SetFocus();
        return 0;
    }
    if (!bSearchOnly && m_strFind == m_strReplace) {
        GetDlgItem(IDC_FIND)->SetFocus();
        MessageBox("相同的查找文本与替换文本。", MQ_CAPTION, MB_OK);
        return 0;
    }
    return nCount;
}

void CMainDlg::BeginRun(int nCount, bool bSearchOnly)
{
    std::vector<CStringW> paths;
    paths.reserve(nCount);
    for (int i = 0; i < nCount; ++i)
        paths.push_back(m_listJobs.GetItemTextW(i, COLUMN_FILE));

    m_bRunning = true;
    m_bCloseAfterRun = false;
    // The list of an earlier search goes: it no longer tells what the files hold.
    m_findResults.Close();
    m_pOccurrences.reset();
    if (bSearchOnly)
        m_pOccurrences = std::make_shared<COccurrenceStore>();
    m_nRunRows = nCount;
    m_nRowsDone = 0;
    m_nRowCleared = -1;
    m_nProgressShown = -1;
    m_bRunOver = false;
    m_nShowTicks = 0;
    CWnd* pButton = GetDlgItem(IDC_EXECUTE);
    pButton->GetWindowText(m_strIdleButton);
    pButton->SetWindowText(STOP_BUTTON_TEXT);
    GetWindowText(m_strIdleCaption);
    // The focus leaves the button before it is disabled, for the one that now stops the run.
    CWnd* pFindOnly = GetDlgItem(IDC_FINDONLY);
    if (::GetFocus() == pFindOnly->GetSafeHwnd())
        pButton->SetFocus();
    pFindOnly->EnableWindow(FALSE);
    for (int nID : {IDC_FIND, IDC_REPLACE})
        ::SendDlgItemMessageA(m_hWnd, nID, EM_SETREADONLY, TRUE, 0);
    PrepareTaskbar();
    ClearResult(0);
    m_nRowCleared = 0;
    m_listJobs.EnsureVisible(0, FALSE);
    ShowProgress();
    ::SetTimer(m_hWnd, RUN_TIMER_ID, RUN_TIMER_MILLISECONDS, nullptr);

    if (!m_pThread->StartRun(m_hWnd, std::move(paths), m_strFind, m_strReplace, m_pOccurrences)) {
        m_nRunRows = 0;
        EndRun(nullptr);
        MessageBox("System error.", MQ_CAPTION, MB_OK);
    }
}

LRESULT CMainDlg::OnTimer(WPARAM wParam, LPARAM)
{
    if (wParam == RUN_TIMER_ID)
        UpdateRun();
    return 0;
}

LRESULT CMainDlg::OnAsk(WPARAM, LPARAM lParam)
{
    // The rows finished so far come on screen with the question, the rest of them while it is up.
    UpdateRun();
    if (!m_bRunning || m_pThread->IsStopping())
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
    if (!m_bRunning)
        return;
    LARGE_INTEGER start, end, frequency;
    ::QueryPerformanceCounter(&start);
    bool bAllShown;
    {
        CRunHold hold(m_pThread);
        bAllShown = ShowFinishedRows();
        if (bAllShown && !m_bRunOver) {
            ShowProgress();
            // Drawn now, so that what the showing costs is known.
            ::UpdateWindow(m_listJobs.GetSafeHwnd());
        }
    }
    if (bAllShown && m_bRunOver) {
        const std::exception_ptr error = m_runError;
        EndRun(error);
        return;
    }
    ::QueryPerformanceCounter(&end);
    m_nShowTicks += end.QuadPart - start.QuadPart;
    if (!bAllShown) {
        // The rest as soon as the window has nothing else to do.
        ::SetTimer(m_hWnd, RUN_TIMER_ID, USER_TIMER_MINIMUM, nullptr);
        return;
    }

    // The run is held while the window shows it: the next showing waits RUN_SHOW_COST_FACTOR times as
    // long as this one took, so the run loses little to it, and a slow machine shows the rows less often.
    ::QueryPerformanceFrequency(&frequency);
    const LONGLONG nCostMs = m_nShowTicks * 1000 / frequency.QuadPart;
    m_nShowTicks = 0;
    LONGLONG nNext = nCostMs * RUN_SHOW_COST_FACTOR;
    if (nNext < RUN_TIMER_MILLISECONDS)
        nNext = RUN_TIMER_MILLISECONDS;
    if (nNext > RUN_TIMER_MAX_MILLISECONDS)
        nNext = RUN_TIMER_MAX_MILLISECONDS;
    ::SetTimer(m_hWnd, RUN_TIMER_ID, static_cast<UINT>(nNext), nullptr);
}

bool CMainDlg::ShowFinishedRows()
{
    if (!m_bRunOver) {
        std::vector<CMQThread::CRowResult> rows;
        m_bRunOver = m_pThread->TakeResults(rows, m_runError);
        if (m_nNextToShow == m_rowsToShow.size()) {
            m_rowsToShow.swap(rows);
            m_nNextToShow = 0;
        } else {
            m_rowsToShow.insert(m_rowsToShow.end(), std::make_move_iterator(rows.begin()),
                                std::make_move_iterator(rows.end()));
        }
    }
    // The row being worked on: empty until it is done, and in view.
    const auto rowReached = [this] { return !m_bRunOver && m_nRowsDone < m_nRunRows && m_nRowCleared < m_nRowsDone; };
    if (m_nNextToShow == m_rowsToShow.size() && !rowReached())
        return true;

    // Each row costs the window about ten microseconds here, and a showing may have thousands: the
    // window answers between slices. Wine's list asks the server twice for every cell that changes while
    // it draws: its drawing is off from a showing's first slice to its last, and it is drawn once.
    LARGE_INTEGER now, frequency, deadline;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&deadline);
    deadline.QuadPart += frequency.QuadPart * m_nShowSliceMilliseconds / 1000;
    const HWND hList = m_listJobs.GetSafeHwnd();
    if (!m_bListDrawingOff) {
        ::SendMessageA(hList, WM_SETREDRAW, FALSE, 0);
        m_bListDrawingOff = true;
    }
    while (m_nNextToShow < m_rowsToShow.size()) {
        const CMQThread::CRowResult& row = m_rowsToShow[m_nNextToShow++];
        CString strCount;
        if (row.bCounts)
            strCount.Format("%d", row.nFound);
        m_listJobs.SetItemText(row.nItem, COLUMN_FOUND, strCount);
        if (row.bCounts)
            strCount.Format("%d", row.nReplaced);
        // A search replaces nothing: its column stays empty.
        if (m_pOccurrences)
            strCount.Empty();
        m_listJobs.SetItemText(row.nItem, COLUMN_REPLACED, strCount);
        m_listJobs.SetItemText(row.nItem, COLUMN_REMARK, row.strRemark);
        m_nRowsDone = row.nItem + 1;
        if (m_nNextToShow % 64 == 0) {
            ::QueryPerformanceCounter(&now);
            if (now.QuadPart > deadline.QuadPart)
                return false;
        }
    }
    m_rowsToShow.clear();
    m_nNextToShow = 0;
    const bool bReached = rowReached();
    if (bReached)
        ClearResult(m_nRowsDone);
    DrawCellsAgain(hList);
    m_bListDrawingOff = false;
    if (bReached) {
        m_nRowCleared = m_nRowsDone;
        // Only when it has left the view: a scroll draws the scroll bar again, which under Wine's theme
        // costs more than the rest of a showing.
        const int nTop = m_listJobs.GetTopIndex();
        if (m_nRowsDone < nTop || m_nRowsDone >= nTop + m_listJobs.GetCountPerPage())
            m_listJobs.EnsureVisible(m_nRowsDone, FALSE);
    }
    return true;
}

void CMainDlg::EndRun(const std::exception_ptr& error)
{
    m_bRunning = false;
    ::KillTimer(m_hWnd, RUN_TIMER_ID);
    std::vector<CMQThread::CRowResult>().swap(m_rowsToShow);
    m_nNextToShow = 0;
    m_bRunOver = false;
    m_runError = nullptr;
    m_nShowTicks = 0;
    if (m_nRowsDone < m_nRunRows) {
        if (error) {
            // The run ended at this row, as it does when the error is raised in here: the rows after it
            // keep what they showed.
            ClearResult(m_nRowsDone);
        } else {
            // Stopped: the rows it did not reach show no result.
            const CCellsRedrawOff redrawOff(m_listJobs.GetSafeHwnd());
            for (int i = m_nRowsDone; i < m_nRunRows; ++i)
                ClearResult(i);
        }
    }
    GetDlgItem(IDC_EXECUTE)->SetWindowText(m_strIdleButton);
    GetDlgItem(IDC_FINDONLY)->EnableWindow(TRUE);
    SetWindowText(m_strIdleCaption);
    for (int nID : {IDC_FIND, IDC_REPLACE})
        ::SendDlgItemMessageA(m_hWnd, nID, EM_SETREADONLY, FALSE, 0);
    if (m_pTaskbar)
        m_pTaskbar->SetProgressState(m_hWnd, TBPF_NOPROGRESS);

    if (error)
        ReportRunError(error);
    if (m_pOccurrences && m_pOccurrences->GetTotal() > 0 && !m_bCloseAfterRun)
        m_findResults.ShowResults(this, m_pOccurrences);
    if (m_bCloseAfterRun) {
        m_bCloseAfterRun = false;
        OnCancel();
    }
}

void CMainDlg::ClearResult(int nItem)
{
    for (int nColumn : {COLUMN_FOUND, COLUMN_REPLACED, COLUMN_REMARK})
        m_listJobs.SetItemText(nItem, nColumn, "");
}

void CMainDlg::ShowProgress()
{
    if (m_nRowsDone == m_nProgressShown)
        return;
    m_nProgressShown = m_nRowsDone;
    CString strCaption;
    strCaption.Format(m_pOccurrences ? "%s - 正在查找 %d/%d" : "%s - 正在替换 %d/%d", m_strIdleCaption.GetString(),
                      m_nRowsDone, m_nRunRows);
    SetWindowText(strCaption);
    if (m_pTaskbar)
        m_pTaskbar->SetProgressValue(m_hWnd, static_cast<ULONGLONG>(m_nRowsDone), static_cast<ULONGLONG>(m_nRunRows));
}

void CMainDlg::PrepareTaskbar()
{
    if (m_bTaskbarTried)
        return;
    m_bTaskbarTried = true;
    // A success, S_FALSE included, is ours to balance; RPC_E_CHANGED_MODE is someone else's set-up,
    // which serves as well. Without the object the run goes on without taskbar progress.
    m_bComInitialized = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ITaskbarList3* pTaskbar = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                     reinterpret_cast<void**>(&pTaskbar)))) {
        if (SUCCEEDED(pTaskbar->HrInit()))
            m_pTaskbar = pTaskbar;
        else
            pTaskbar->Release();
    }
}

void CMainDlg::ReleaseTaskbar()
{
    if (m_pTaskbar) {
        m_pTaskbar->Release();
        m_pTaskbar = nullptr;
    }
    if (m_bComInitialized) {
        ::CoUninitialize();
        m_bComInitialized = false;
    }
    m_bTaskbarTried = false;
}
