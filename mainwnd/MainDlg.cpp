#include "mainwnd/MainDlg.h"
#include "DataExchange.h"
#include "FileDialog.h"
#include "MemoryException.h"
#include "Menu.h"
#include "PaintDC.h"
#include "StringListW.h"
#include "mainwnd/AboutDlg.h"
#include "menuxp/MenuXP.h"
#include "res/resource.h"
#include "worker/MQThread.h"
#include <shellapi.h>
#include <memory>
#include <new>
#include <vector>

BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_EXECUTE, OnExecute)
    ON_WM_DESTROY()
    ON_NOTIFY(NM_DBLCLK, IDC_JOBLIST, OnDblclkJobList)
    ON_NOTIFY(NM_RCLICK, IDC_JOBLIST, OnRclickJobList)
    ON_NOTIFY(LVN_KEYDOWN, IDC_JOBLIST, OnKeydownJobList)
    ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
    ON_MESSAGE(WM_DPICHANGED, OnDpiChanged)
    ON_MESSAGE(WM_DROPFILES, OnDropFiles)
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
}

CMainDlg::CMainDlg(CWnd* pParent)
    : CDialog(IDD_MARROWQUILL_DIALOG, pParent),
      m_pThread(nullptr),
      m_hIcon(::LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_nColumnsDpi(0),
      m_bRunning(false)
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

    ::DragAcceptFiles(m_hWnd, TRUE);
    AddPaths(m_startPaths);

    // Without a worker the dialog still opens; executing then says "System error.".
    StartWorker();
    return TRUE;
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

void CMainDlg::OnDestroy()
{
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
    if (!m_pThread) {
        MessageBox("System error.", MQ_CAPTION, MB_OK);
        return;
    }
    const int nCount = m_listJobs.GetItemCount();
    if (nCount == 0) {
        GetDlgItem(IDC_FIND)->SetFocus();
        return;
    }
    // Before the transfer, so that a refused text leaves the members as they were.
    if (!CheckCodePage(IDC_FIND, "查找文本中含有系统代码页不能表示的字符。") ||
        !CheckCodePage(IDC_REPLACE, "替换文本中含有系统代码页不能表示的字符。"))
        return;
    // A failed length check has shown its message; the texts are not to be used then.
    if (!UpdateData(TRUE))
        return;
    if (m_strFind.IsEmpty()) {
        GetDlgItem(IDC_FIND)->SetFocus();
        return;
    }
    if (m_strFind == m_strReplace) {
        GetDlgItem(IDC_FIND)->SetFocus();
        MessageBox("相同的查找文本与替换文本。", MQ_CAPTION, MB_OK);
        return;
    }

    m_bRunning = true;
    struct CRunEnd {
        bool& m_b;
        ~CRunEnd() { m_b = false; }
    } runEnd{m_bRunning};
    m_pThread->Reset();
    for (int i = 0; i < nCount; ++i) {
        m_listJobs.SetItemText(i, COLUMN_FOUND, "");
        m_listJobs.SetItemText(i, COLUMN_REPLACED, "");
        m_listJobs.SetItemText(i, COLUMN_REMARK, "");
        const CStringW strPath = m_listJobs.GetItemTextW(i, COLUMN_FILE);
        int nFound = 0;
        int nReplaced = 0;
        CString strRemark;
        // A file error raised in here ends the run at this row; the dialog's message handling reports it.
        if (m_pThread->ProcessFile(strPath, m_strFind, m_strReplace, nFound, nReplaced, strRemark)) {
            CString strCount;
            strCount.Format("%d", nFound);
            m_listJobs.SetItemText(i, COLUMN_FOUND, strCount);
            strCount.Format("%d", nReplaced);
            m_listJobs.SetItemText(i, COLUMN_REPLACED, strCount);
        }
        m_listJobs.SetItemText(i, COLUMN_REMARK, strRemark);
    }
}
