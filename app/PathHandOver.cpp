#include "app/PathHandOver.h"
#include "app/HandOverMessage.h"
#include "collect/FileUtil.h"
#include <sddl.h>

namespace {
// How long a start that has connected may take to send its record, and to read the reply and go: a
// process that holds the pipe longer keeps the next start waiting, and is let go.
const DWORD RECORD_MILLISECONDS = 10000;
// How long a start tries to reach the window, or to serve, while another start ends or the pipe is busy
// (a window walking a large folder for an earlier start). Then it opens a window of its own.
const DWORD GIVE_UP_MILLISECONDS = 120000;
const DWORD PIPE_BUFFER_BYTES = 64 * 1024;
// Tries in which the pipe could neither be made nor opened for a reason that does not pass.
const int ODD_ERRORS = 50;

// The user a process runs as, as a SID string; empty when it cannot be read.
std::wstring UserOf(HANDLE hProcess)
{
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(hProcess, TOKEN_QUERY, &hToken))
        return std::wstring();
    const CKernelHandle token(hToken);
    DWORD cb = 0;
    ::GetTokenInformation(hToken, TokenUser, nullptr, 0, &cb);
    std::vector<BYTE> buffer(cb ? cb : 1);
    LPWSTR lpszSid = nullptr;
    if (!::GetTokenInformation(hToken, TokenUser, buffer.data(), cb, &cb) ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &lpszSid))
        return std::wstring();
    std::wstring strSid = lpszSid;
    ::LocalFree(lpszSid);
    return strSid;
}

DWORD SessionOf(DWORD dwProcessId)
{
    DWORD dwSession = 0;
    return ::ProcessIdToSessionId(dwProcessId, &dwSession) ? dwSession : ~DWORD(0);
}

// A process of the same user in the same session as this one.
bool IsOfThisUser(HANDLE hProcess, DWORD dwProcessId)
{
    const std::wstring strUser = UserOf(hProcess);
    return !strUser.empty() && strUser == UserOf(::GetCurrentProcess()) &&
           SessionOf(dwProcessId) == SessionOf(::GetCurrentProcessId());
}

std::wstring ImageOf(HANDLE hProcess)
{
    std::vector<wchar_t> path(32768);
    DWORD cch = static_cast<DWORD>(path.size());
    return ::QueryFullProcessImageNameW(hProcess, 0, path.data(), &cch) ? std::wstring(path.data(), cch)
                                                                         : std::wstring();
}

// One file by two names (a short name, letters in another case, another way to the same folder).
bool IsSameFile(const std::wstring& strA, const std::wstring& strB)
{
    if (::CompareStringOrdinal(strA.c_str(), -1, strB.c_str(), -1, TRUE) == CSTR_EQUAL)
        return true;
    BY_HANDLE_FILE_INFORMATION info[2] = {};
    const std::wstring* paths[2] = {&strA, &strB};
    for (int i = 0; i < 2; ++i) {
        const CFileHandle file(::CreateFileW(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file.IsValid() || !::GetFileInformationByHandle(file, &info[i]))
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

DWORD Remaining(DWORD dwDeadline)
{
    if (dwDeadline == INFINITE)
        return INFINITE;
    const LONG nLeft = static_cast<LONG>(dwDeadline - ::GetTickCount());
    return nLeft > 0 ? static_cast<DWORD>(nLeft) : 0;
}
}

CPathHandOver::CPathHandOver(std::wstring strProgram) : m_strProgram(std::move(strProgram))
{
}

CPathHandOver::~CPathHandOver()
{
    Stop();
}

std::wstring CPathHandOver::PipeName()
{
    return L"\\\\.\\pipe\\Marrowquill-" + UserOf(::GetCurrentProcess()) + L"-" +
           std::to_wstring(SessionOf(::GetCurrentProcessId()));
}

CPathHandOver::Outcome CPathHandOver::HandOver(const std::vector<std::wstring>& paths, const std::wstring& strPairs)
{
    std::vector<std::wstring> full;
    for (const std::wstring& strPath : paths)
        if (!strPath.empty())
            full.push_back(CFileUtil::FullPath(strPath));
    const std::string record =
        CHandOverMessage::Build(full, strPairs.empty() ? strPairs : CFileUtil::FullPath(strPairs));
    const DWORD dwStart = ::GetTickCount();
    for (int nOdd = 0; nOdd < ODD_ERRORS;) {
        // The pipe's one instance decides: of starts that come together, the one that makes it is the
        // window, and the others find it.
        const Attempt serve = TryToServe();
        if (serve == DONE)
            return SERVE;
        if (record.empty())
            return ALONE;
        const Attempt send = Send(record);
        if (send != AGAIN)
            return send == DONE ? HANDED_OVER : ALONE;
        if (::GetTickCount() - dwStart > GIVE_UP_MILLISECONDS)
            return ALONE;
        // Neither serving nor sending failed for a reason that passes (another start holds the pipe,
        // or has just let it go): a system without such pipes is not waited on for long.
        if (serve == GIVE_UP)
            ++nOdd;
    }
    return ALONE;
}

CPathHandOver::Attempt CPathHandOver::TryToServe()
{
    // Only this user may open the pipe; the check of each start's process below holds without it.
    const std::wstring strSddl = L"D:P(A;;GA;;;" + UserOf(::GetCurrentProcess()) + L")";
    PSECURITY_DESCRIPTOR pSecurity = nullptr;
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(strSddl.c_str(), SDDL_REVISION_1, &pSecurity, nullptr);
    SECURITY_ATTRIBUTES sa = {sizeof sa, pSecurity, FALSE};
    const HANDLE hPipe = ::CreateNamedPipeW(
        PipeName().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, PIPE_BUFFER_BYTES,
        PIPE_BUFFER_BYTES, 0, pSecurity ? &sa : nullptr);
    const DWORD dwError = ::GetLastError();
    m_pipe = CFileHandle(hPipe);
    ::LocalFree(pSecurity);
    if (m_pipe.IsValid())
        return DONE;
    // Another process holds the instance: a window, or a start about to be one, or one going.
    return dwError == ERROR_ACCESS_DENIED || dwError == ERROR_PIPE_BUSY ? AGAIN : GIVE_UP;
}

CPathHandOver::Attempt CPathHandOver::Send(const std::string& record)
{
    const std::wstring strName = PipeName();
    const CFileHandle pipe(
        ::CreateFileW(strName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!pipe.IsValid()) {
        switch (::GetLastError()) {
        case ERROR_PIPE_BUSY:
            // The window is with another start.
            ::WaitNamedPipeW(strName.c_str(), 1000);
            return AGAIN;
        case ERROR_ACCESS_DENIED:
            // A pipe of that name this start may not use.
            return GIVE_UP;
        default:
            // The process that held it has just ended, or is ending: this start may serve soon.
            ::Sleep(10);
            return AGAIN;
        }
    }
    // The paths go to no process of another user, who might have made the pipe first.
    ULONG nServer = 0;
    if (!::GetNamedPipeServerProcessId(pipe, &nServer))
        return AGAIN;
    const CKernelHandle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, nServer));
    if (!server.IsValid())
        return AGAIN;
    if (!IsOfThisUser(server, nServer))
        return GIVE_UP;
    // The user started this: the window may come to the front in its place.
    ::AllowSetForegroundWindow(nServer);
    DWORD nDone = 0;
    if (!::WriteFile(pipe, record.data(), static_cast<DWORD>(record.size()), &nDone, nullptr) ||
        nDone != record.size())
        return AGAIN;
    // The reply comes once the window has the paths: until then they are only here.
    uint32_t nReply = 0;
    if (!::ReadFile(pipe, &nReply, sizeof nReply, &nDone, nullptr) || nDone != sizeof nReply)
        return AGAIN;
    switch (nReply) {
    case CHandOverMessage::TAKEN:
        return DONE;
    case CHandOverMessage::CLOSING:
        ::Sleep(10);
        return AGAIN;
    default:
        return GIVE_UP;
    }
}

void CPathHandOver::Listen(HWND hWnd)
{
    if (!m_pipe.IsValid() || m_thread.IsValid())
        return;
    m_hWnd = hWnd;
    m_stop = CKernelHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_ioDone = CKernelHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (m_stop.IsValid() && m_ioDone.IsValid())
        m_thread = CKernelHandle(::CreateThread(nullptr, 0, ListenProc, this, 0, nullptr));
    // Nobody to serve the pipe: closed, so that later starts open windows of their own rather than wait.
    if (!m_thread.IsValid())
        Stop();
}

void CPathHandOver::Stop()
{
    if (m_thread.IsValid()) {
        ::SetEvent(m_stop);
        // The listener may be in a message to a window of this thread: it is let through.
        const HANDLE hThread = m_thread;
        MSG msg;
        while (::MsgWaitForMultipleObjectsEx(1, &hThread, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE) ==
               WAIT_OBJECT_0 + 1)
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        m_thread.Close();
    }
    m_stop.Close();
    m_ioDone.Close();
    m_pipe.Close();
}

DWORD WINAPI CPathHandOver::ListenProc(LPVOID pParam)
{
    static_cast<CPathHandOver*>(pParam)->ServeStarts();
    return 0;
}

void CPathHandOver::ServeStarts()
{
    // One start at a time: each one's paths arrive whole, and in the order the starts came.
    while (Connect()) {
        ServeStart();
        ::DisconnectNamedPipe(m_pipe);
    }
}

bool CPathHandOver::Connect()
{
    for (;;) {
        OVERLAPPED ov = {};
        ov.hEvent = m_ioDone;
        if (::ConnectNamedPipe(m_pipe, &ov))
            return true;
        DWORD nBytes = 0;
        switch (::GetLastError()) {
        case ERROR_PIPE_CONNECTED:
            return true;
        case ERROR_IO_PENDING:
            return Finish(ov, INFINITE, nBytes);
        case ERROR_NO_DATA:
            // A start that came and went before it was served.
            ::DisconnectNamedPipe(m_pipe);
            break;
        default:
            return false;
        }
    }
}

void CPathHandOver::ServeStart()
{
    const DWORD dwDeadline = ::GetTickCount() + RECORD_MILLISECONDS;
    uint32_t nReply = CHandOverMessage::REFUSED;
    std::vector<std::wstring> paths;
    std::wstring strPairs;
    if (IsFromProgram() && ReadRecord(paths, strPairs, dwDeadline))
        nReply = ::SendMessageW(m_hWnd, WM_MQ_HANDOVER, reinterpret_cast<WPARAM>(&strPairs),
                                reinterpret_cast<LPARAM>(&paths))
                     ? CHandOverMessage::TAKEN
                     : CHandOverMessage::CLOSING;
    if (Write(std::string(reinterpret_cast<const char*>(&nReply), sizeof nReply), dwDeadline))
        WaitForClose(dwDeadline);
}

bool CPathHandOver::IsFromProgram() const
{
    ULONG nClient = 0;
    if (!::GetNamedPipeClientProcessId(m_pipe, &nClient))
        return false;
    const CKernelHandle client(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, nClient));
    return client.IsValid() && IsOfThisUser(client, nClient) && IsSameFile(ImageOf(client), m_strProgram);
}

bool CPathHandOver::ReadRecord(std::vector<std::wstring>& paths, std::wstring& strPairs, DWORD dwDeadline)
{
    std::string header, body;
    uint32_t nBodyBytes = 0;
    uint16_t nFields = 0;
    return ReadExact(header, CHandOverMessage::HEADER_BYTES, dwDeadline) &&
           CHandOverMessage::ReadHeader(header, nBodyBytes, nFields) && ReadExact(body, nBodyBytes, dwDeadline) &&
           CHandOverMessage::ReadBody(body, nFields, paths, strPairs);
}

bool CPathHandOver::ReadExact(std::string& bytes, size_t nBytes, DWORD dwDeadline)
{
    bytes.assign(nBytes, '\0');
    size_t nHave = 0;
    while (nHave < nBytes) {
        OVERLAPPED ov = {};
        ov.hEvent = m_ioDone;
        DWORD nRead = 0;
        if (!::ReadFile(m_pipe, &bytes[nHave], static_cast<DWORD>(nBytes - nHave), nullptr, &ov) &&
            ::GetLastError() != ERROR_IO_PENDING)
            return false;
        if (!Finish(ov, dwDeadline, nRead) || nRead == 0)
            return false;
        nHave += nRead;
    }
    return true;
}

bool CPathHandOver::Write(const std::string& bytes, DWORD dwDeadline)
{
    OVERLAPPED ov = {};
    ov.hEvent = m_ioDone;
    DWORD nWritten = 0;
    if (!::WriteFile(m_pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) &&
        ::GetLastError() != ERROR_IO_PENDING)
        return false;
    return Finish(ov, dwDeadline, nWritten) && nWritten == bytes.size();
}

void CPathHandOver::WaitForClose(DWORD dwDeadline)
{
    // Disconnecting throws away what the start has not read yet: the reply is let reach it first, and
    // the start closes its end once it has read it.
    char sink[256];
    for (;;) {
        OVERLAPPED ov = {};
        ov.hEvent = m_ioDone;
        DWORD nRead = 0;
        if (!::ReadFile(m_pipe, sink, sizeof sink, nullptr, &ov) && ::GetLastError() != ERROR_IO_PENDING)
            return;
        if (!Finish(ov, dwDeadline, nRead))
            return;
    }
}

bool CPathHandOver::Finish(OVERLAPPED& ov, DWORD dwDeadline, DWORD& nBytes)
{
    const HANDLE handles[2] = {ov.hEvent, m_stop};
    if (::WaitForMultipleObjects(2, handles, FALSE, Remaining(dwDeadline)) != WAIT_OBJECT_0) {
        ::CancelIoEx(m_pipe, &ov);
        ::GetOverlappedResult(m_pipe, &ov, &nBytes, TRUE);
        return false;
    }
    return ::GetOverlappedResult(m_pipe, &ov, &nBytes, FALSE) != FALSE;
}
