#include "mainwnd/RunView.h"
#include "MemoryException.h"
#include "mainwnd/JobList.h"
#include "res/resource.h"
#include <shobjidl.h>
#include <iterator>
#include <new>

namespace {
const char STOP_BUTTON_TEXT[] = "停止(&S)";
// The boxes that are read-only during a run: the texts it reads, and the name masks, kept as it found them.
const int RUN_READ_ONLY_IDS[] = {IDC_FIND, IDC_REPLACE, IDC_INCLUDE, IDC_EXCLUDE};
// A check box cannot be made read-only: the options' boxes and the binary one are disabled.
const int RUN_DISABLED_IDS[] = {IDC_MATCHCASE, IDC_WHOLEWORD, IDC_REGEX, IDC_BINARY, IDC_USE_PAIRS, IDC_PAIRS_BUTTON};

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

void SetReadOnly(HWND hDlg, BOOL bReadOnly)
{
    for (int nID : RUN_READ_ONLY_IDS)
        ::SendDlgItemMessageA(hDlg, nID, EM_SETREADONLY, bReadOnly, 0);
    for (int nID : RUN_DISABLED_IDS) {
        const HWND hBox = ::GetDlgItem(hDlg, nID);
        // A disabled window keeps the focus it had, and the keyboard would reach nothing.
        if (bReadOnly && ::GetFocus() == hBox)
            ::SetFocus(::GetDlgItem(hDlg, IDC_EXECUTE));
        ::EnableWindow(hBox, !bReadOnly);
    }
}
}

CRunView::CRunView(CWnd& wnd, CJobList& list) : m_wnd(wnd), m_list(list)
{
}

void CRunView::Begin(CMQThread* pThread, int nRows, Kind kind)
{
    m_pThread = pThread;
    m_bRunning = true;
    m_kind = kind;
    m_nRunRows = nRows;
    m_nRowsDone = 0;
    m_nRowCleared = -1;
    m_nProgressShown = -1;
    m_bRunOver = false;
    m_nShowTicks = 0;
    CWnd* pButton = m_wnd.GetDlgItem(IDC_EXECUTE);
    pButton->GetWindowText(m_strIdleButton);
    pButton->SetWindowText(STOP_BUTTON_TEXT);
    // The focus leaves the search button before it is disabled, for the one that now stops the run.
    CWnd* pFindOnly = m_wnd.GetDlgItem(IDC_FINDONLY);
    if (::GetFocus() == pFindOnly->GetSafeHwnd())
        pButton->SetFocus();
    pFindOnly->EnableWindow(FALSE);
    m_wnd.GetWindowText(m_strIdleCaption);
    SetReadOnly(m_wnd.m_hWnd, TRUE);
    PrepareTaskbar();
    m_list.ClearResult(0);
    m_nRowCleared = 0;
    m_list.EnsureVisible(0, FALSE);
    ShowProgress();
    ::SetTimer(m_wnd.m_hWnd, RUN_TIMER_ID, RUN_TIMER_MILLISECONDS, nullptr);
}

bool CRunView::Update()
{
    if (!m_bRunning)
        return false;
    LARGE_INTEGER start, end, frequency;
    ::QueryPerformanceCounter(&start);
    bool bAllShown;
    {
        CRunHold hold(m_pThread);
        bAllShown = ShowFinishedRows();
        if (bAllShown && !m_bRunOver) {
            ShowProgress();
            // Drawn now, so that what the showing costs is known.
            ::UpdateWindow(m_list.GetSafeHwnd());
        }
    }
    if (bAllShown && m_bRunOver) {
        const std::exception_ptr error = m_runError;
        End(error);
        return true;
    }
    ::QueryPerformanceCounter(&end);
    m_nShowTicks += end.QuadPart - start.QuadPart;
    if (!bAllShown) {
        // The rest as soon as the window has nothing else to do.
        ::SetTimer(m_wnd.m_hWnd, RUN_TIMER_ID, USER_TIMER_MINIMUM, nullptr);
        return false;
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
    ::SetTimer(m_wnd.m_hWnd, RUN_TIMER_ID, static_cast<UINT>(nNext), nullptr);
    return false;
}

bool CRunView::ShowFinishedRows()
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
    if (!m_bListDrawingOff) {
        m_list.StopDrawing();
        m_bListDrawingOff = true;
    }
    while (m_nNextToShow < m_rowsToShow.size()) {
        const CMQThread::CRowResult& row = m_rowsToShow[m_nNextToShow++];
        m_list.SetResult(row);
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
        m_list.ClearResult(m_nRowsDone);
    m_list.DrawCellsAgain();
    m_bListDrawingOff = false;
    if (bReached) {
        m_nRowCleared = m_nRowsDone;
        // Only when it has left the view: a scroll draws the scroll bar again, which under Wine's theme
        // costs more than the rest of a showing.
        const int nTop = m_list.GetTopIndex();
        if (m_nRowsDone < nTop || m_nRowsDone >= nTop + m_list.GetCountPerPage())
            m_list.EnsureVisible(m_nRowsDone, FALSE);
    }
    return true;
}

void CRunView::EndUnstarted()
{
    m_nRunRows = 0;
    End(nullptr);
}

void CRunView::End(const std::exception_ptr& error)
{
    m_bRunning = false;
    ::KillTimer(m_wnd.m_hWnd, RUN_TIMER_ID);
    std::vector<CMQThread::CRowResult>().swap(m_rowsToShow);
    m_nNextToShow = 0;
    m_bRunOver = false;
    m_runError = nullptr;
    m_nShowTicks = 0;
    if (m_nRowsDone < m_nRunRows) {
        // An error ended the run at this row, as it does when the error is raised in here: the rows
        // after it keep what they showed. A stop leaves the rows it did not reach with no result.
        if (error)
            m_list.ClearResult(m_nRowsDone);
        else
            m_list.ClearResults(m_nRowsDone, m_nRunRows);
    }
    m_wnd.GetDlgItem(IDC_EXECUTE)->SetWindowText(m_strIdleButton);
    m_wnd.GetDlgItem(IDC_FINDONLY)->EnableWindow(TRUE);
    m_wnd.SetWindowText(m_strIdleCaption);
    SetReadOnly(m_wnd.m_hWnd, FALSE);
    if (m_pTaskbar)
        m_pTaskbar->SetProgressState(m_wnd.m_hWnd, TBPF_NOPROGRESS);

    if (error)
        ReportRunError(error);
}

void CRunView::Abandon()
{
    m_bRunning = false;
    ::KillTimer(m_wnd.m_hWnd, RUN_TIMER_ID);
}

void CRunView::ShowProgress()
{
    if (m_nRowsDone == m_nProgressShown)
        return;
    m_nProgressShown = m_nRowsDone;
    CString strCaption;
    static const char* const FORMATS[] = {"%s - 正在替换 %d/%d", "%s - 正在查找 %d/%d", "%s - 正在撤销 %d/%d"};
    strCaption.Format(FORMATS[m_kind], m_strIdleCaption.GetString(),
                      m_nRowsDone, m_nRunRows);
    m_wnd.SetWindowText(strCaption);
    if (m_pTaskbar)
        m_pTaskbar->SetProgressValue(m_wnd.m_hWnd, static_cast<ULONGLONG>(m_nRowsDone),
                                     static_cast<ULONGLONG>(m_nRunRows));
}

void CRunView::PrepareTaskbar()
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

void CRunView::ReleaseTaskbar()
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
