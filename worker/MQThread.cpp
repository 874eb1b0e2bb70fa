#include "worker/MQThread.h"
#include "engine/ConfirmDlg.h"
#include <new>
#include <utility>

IMPLEMENT_DYNAMIC(CMQThread, CMyUIThread)

BEGIN_MESSAGE_MAP(CMQThread, CMyUIThread)
END_MESSAGE_MAP()

CMQThread::CMQThread()
{
    m_hRunEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_hRunEndEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hGoEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    InitializeCriticalSection(&m_lock);
    m_pJournal = &m_journal;
}

CMQThread::~CMQThread()
{
    DeleteCriticalSection(&m_lock);
    if (m_hRunEvent)
        CloseHandle(m_hRunEvent);
    if (m_hRunEndEvent)
        CloseHandle(m_hRunEndEvent);
    if (m_hGoEvent)
        CloseHandle(m_hGoEvent);
}

CMQThread* CMQThread::StartIdle()
{
    CMQThread* pThread = new (std::nothrow) CMQThread;
    if (!pThread)
        return nullptr;
    // Before the first run, and before the window shows: what a run ended from outside left beside the
    // user's files goes.
    CNewFileLedger::RemoveLeftovers(pThread->m_journal.Folder());
    if (!pThread->CreateThread(CREATE_SUSPENDED, 0, nullptr)) {
        delete pThread;
        return nullptr;
    }
    // Set while it is still suspended, so that even its first pass runs at idle priority.
    ::SetThreadPriority(pThread->m_hThread, THREAD_PRIORITY_IDLE);
    ::ResumeThread(pThread->m_hThread);
    return pThread;
}

BOOL CMQThread::InitInstance()
{
    return CMyUIThread::InitInstance();
}

int CMQThread::ExitInstance()
{
    return CMyUIThread::ExitInstance();
}

void CMQThread::Step()
{
    // A wait for a run in place of a sleep: a run begins at once, and the idle loop still looks at the
    // quit event once a step. A failed wait must not turn the loop into a spin.
    const DWORD dwWait = WaitForSingleObject(m_hRunEvent, STEP_MILLISECONDS);
    if (dwWait == WAIT_OBJECT_0)
        DoRun();
    else if (dwWait != WAIT_TIMEOUT)
        Sleep(STEP_MILLISECONDS);
}

bool CMQThread::StartRun(HWND hWnd, std::vector<CStringW> paths, const CStringW& strFind, const CStringW& strReplace,
                         const CPatternMatcher::Options& options, std::shared_ptr<COccurrenceStore> pOccurrences,
                         std::shared_ptr<const PairTable> pTable)
{
    if (m_bRunning || !m_hThread || !m_hRunEvent || !m_hRunEndEvent || !m_hGoEvent)
        return false;
    SetTable(std::move(pTable));
    Reset();
    SetOptions(options);
    m_paths = std::move(paths);
    m_strFind = strFind;
    m_strReplace = strReplace;
    m_pOccurrences = std::move(pOccurrences);
    return Start(hWnd);
}

bool CMQThread::StartUndo(HWND hWnd, std::vector<CUndoJournal::Entry> entries)
{
    if (m_bRunning || !m_hThread || !m_hRunEvent || !m_hRunEndEvent || !m_hGoEvent)
        return false;
    m_undo = std::move(entries);
    m_pOccurrences.reset();
    return Start(hWnd);
}

bool CMQThread::Start(HWND hWnd)
{
    m_hRunWnd = hWnd;
    m_bStop = false;
    ResumeRun();
    EnterCriticalSection(&m_lock);
    m_done.clear();
    m_bEnded = false;
    m_error = nullptr;
    LeaveCriticalSection(&m_lock);
    ResetEvent(m_hRunEndEvent);
    m_bRunning = true;
    // At idle priority the thread runs only when nothing else is ready: a busy machine would stall the run.
    ::SetThreadPriority(m_hThread, THREAD_PRIORITY_NORMAL);
    SetEvent(m_hRunEvent);
    return true;
}

void CMQThread::StopRun()
{
    if (m_bRunning)
        m_bStop = true;
}

void CMQThread::HoldRun()
{
    // The event first: a worker that sees the flag must find the event reset.
    ResetEvent(m_hGoEvent);
    m_bHold = true;
}

void CMQThread::ResumeRun()
{
    m_bHold = false;
    SetEvent(m_hGoEvent);
}

bool CMQThread::TakeResults(std::vector<CRowResult>& rows, std::exception_ptr& error)
{
    rows.clear();
    if (!m_bRunning)
        return true;
    EnterCriticalSection(&m_lock);
    rows.swap(m_done);
    const bool bEnded = m_bEnded;
    if (bEnded) {
        error = m_error;
        m_error = nullptr;
        m_bEnded = false;
    }
    LeaveCriticalSection(&m_lock);
    if (bEnded)
        m_bRunning = false;
    return bEnded;
}

void CMQThread::AbandonRun()
{
    if (!m_bRunning)
        return;
    m_bStop = true;
    WaitForStop();
    std::vector<CRowResult> rows;
    std::exception_ptr error;
    TakeResults(rows, error);
}

void CMQThread::WaitForStop()
{
    if (!m_bRunning)
        return;
    ResumeRun();
    // A question already on its way comes as a sent message: it must be let in while we wait, or the two
    // threads would wait for each other.
    while (MsgWaitForMultipleObjects(1, &m_hRunEndEvent, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

int CMQThread::Ask(LPCWSTR lpszPath, const CStringW& strFindContext, const CStringW& strReplaceContext)
{
    if (GetCurrentThreadId() != m_nThreadID || !m_hRunWnd)
        return CReplaceEngine::Ask(lpszPath, strFindContext, strReplaceContext);
    // A stop asked for while the file was being searched: the file ends as after Cancel all.
    if (m_bStop)
        return DECISION_STOPPED;
    CQuestion question = {lpszPath, &strFindContext, &strReplaceContext};
    const LRESULT nAnswer = ::SendMessageA(m_hRunWnd, WM_MQ_ASK, 0, reinterpret_cast<LPARAM>(&question));
    // No window left to answer: nothing more is done.
    if (nAnswer < DECISION_NEXT || nAnswer > DECISION_STOPPED)
        return DECISION_STOPPED;
    return static_cast<int>(nAnswer);
}

void CMQThread::DoRun()
{
    // Kept here: once the end is told, the owner may start the next run and set these again.
    const HWND hWnd = m_hRunWnd;
    const int nCount = static_cast<int>(m_undo.empty() ? m_paths.size() : m_undo.size());
    std::exception_ptr error;
    for (int i = 0; i < nCount && !m_bStop; ++i) {
        // Only a flag to look at per file; the wait costs a call to the server.
        if (m_bHold)
            WaitForSingleObject(m_hGoEvent, INFINITE);
        if (m_bStop)
            break;
        CRowResult row;
        try {
            row = DoRow(i);
        } catch (...) {
            // The window's thread reports it, as it reports an error raised in one of its handlers.
            error = std::current_exception();
            break;
        }
        EnterCriticalSection(&m_lock);
        m_done.push_back(std::move(row));
        LeaveCriticalSection(&m_lock);
    }
    // The run's journal is closed before the run is said to be over; its records go to the disk just after.
    m_journal.EndRun();
    m_paths.clear();
    m_paths.shrink_to_fit();
    m_pOccurrences.reset();
    m_undo.clear();
    m_undo.shrink_to_fit();
    m_hRunWnd = nullptr;
    ::SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);

    // The event is set before the end can be seen: once TakeResults reports it, the owner may start the
    // next run and reset the event, which a late set would undo, and AbandonRun would then not wait.
    EnterCriticalSection(&m_lock);
    m_error = error;
    SetEvent(m_hRunEndEvent);
    m_bEnded = true;
    LeaveCriticalSection(&m_lock);
    ::PostMessageA(hWnd, WM_MQ_RUNEND, 0, 0);
}

CMQThread::CRowResult CMQThread::DoRow(int i)
{
    CRowResult row = {i, false, 0, 0, CString()};
    if (!m_undo.empty()) {
        row.strRemark = CUndoJournal::RemarkOf(m_journal.Undo(m_undo[static_cast<size_t>(i)]));
    } else if (m_pOccurrences) {
        row.bSearchOnly = true;
        m_pOccurrences->BeginFile(i, m_paths[i].GetString());
        // With the regex option the list shows what each occurrence would become.
        row.bCounts = SearchFile(m_paths[i], m_strFind, row.nFound, row.strRemark, m_pOccurrences.get(),
                                 GetOptions().bRegex ? m_strReplace.GetString() : L"");
    } else {
        row.bCounts = ProcessFile(m_paths[i], m_strFind, m_strReplace, row.nFound, row.nReplaced, row.strRemark);
    }
    return row;
}
