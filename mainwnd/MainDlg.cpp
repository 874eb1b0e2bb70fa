#include "mainwnd/MainDlg.h"
#include "DataExchange.h"
#include "Menu.h"
#include "PaintDC.h"
#include "mainwnd/AboutDlg.h"
#include "res/resource.h"
#include "worker/MQThread.h"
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
}

CMainDlg::CMainDlg(CWnd* pParent)
    : CDialog(IDD_MARROWQUILL_DIALOG, pParent),
      m_pThread(nullptr),
      m_hIcon(::LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME)))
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

    for (int i = 0; i < static_cast<int>(sizeof s_columns / sizeof s_columns[0]); ++i)
        m_listJobs.InsertColumn(i, s_columns[i].lpszTitle, s_columns[i].nFormat, s_columns[i].nWidth);
    m_listJobs.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);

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
    *pResult = 0;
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
    HWND hEdit = ::GetDlgItem(m_hWnd, nIDC);
    const int nLength = ::GetWindowTextLengthW(hEdit);
    std::vector<wchar_t> text(nLength + 1);
    ::GetWindowTextW(hEdit, text.data(), nLength + 1);
    std::vector<char> bytes(2 * nLength + 2);
    BOOL bUsedDefault = FALSE;
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), -1, bytes.data(),
                          static_cast<int>(bytes.size()), nullptr, &bUsedDefault);
    if (!bUsedDefault)
        return TRUE;
    GetDlgItem(nIDC)->SetFocus();
    MessageBox(lpszMessage, MQ_CAPTION, MB_OK);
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

    m_pThread->Reset();
    for (int i = 0; i < nCount; ++i) {
        m_listJobs.SetItemText(i, COLUMN_FOUND, "");
        m_listJobs.SetItemText(i, COLUMN_REPLACED, "");
        m_listJobs.SetItemText(i, COLUMN_REMARK, "");
        const CString strPath = m_listJobs.GetItemText(i, COLUMN_FILE);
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
