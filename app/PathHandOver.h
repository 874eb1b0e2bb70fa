// CPathHandOver: one window per user session. A start of the program either serves (it holds the user's
// pipe, and once its window is up hands the window the paths other starts send) or hands its own paths
// to the window that serves, waits until the window has taken them, and ends without a window.
#pragma once
#include "SmartHandle.h"
#include <windows.h>
#include <string>
#include <vector>

class CPathHandOver {
public:
    // strProgram: the program file whose starts are served; a process of another file is refused.
    explicit CPathHandOver(std::wstring strProgram);
    // Stops serving.
    ~CPathHandOver();
    CPathHandOver(const CPathHandOver&) = delete;
    CPathHandOver& operator=(const CPathHandOver&) = delete;

    // The pipe of this user in this session: a second session or another user has a window of its own.
    static std::wstring PipeName();

    enum Outcome {
        SERVE,        // no window was open: this start is the window, and serves once it is up
        HANDED_OVER,  // the open window has taken the paths: this start ends
        ALONE,        // the open window is of another copy of the program, or cannot be reached: this
                      // start has a window of its own and serves nothing
    };
    // Relative paths are made full here, where they were given; empty ones name nothing and go.
    // strPairs: the replacement table's file the window is to load, or empty.
    Outcome HandOver(const std::vector<std::wstring>& paths, const std::wstring& strPairs = std::wstring());

    // Sent to the window that serves, from another thread: lParam points at a const
    // std::vector<std::wstring> of full paths in their order (none: the window only comes to the front),
    // wParam at a const std::wstring, the table's file as a full path, or empty. The window returns
    // nonzero once it has taken them, 0 when it is going.
    enum { WM_MQ_HANDOVER = WM_APP + 0x61 };
    // From now on the paths of other starts go to hWnd. Only after a SERVE.
    void Listen(HWND hWnd);
    // No start is served any more, the pipe closed. Waits for a hand-over under way, letting this
    // thread's windows answer meanwhile (they are to refuse it once they are going).
    void Stop();

private:
    enum Attempt { DONE, AGAIN, GIVE_UP };
    // Holds the pipe's one instance; AGAIN when another process does, GIVE_UP when it cannot be made
    // for another reason.
    Attempt TryToServe();
    Attempt Send(const std::string& record);

    static DWORD WINAPI ListenProc(LPVOID pParam);
    void ServeStarts();
    bool Connect();
    void ServeStart();
    bool IsFromProgram() const;
    bool ReadRecord(std::vector<std::wstring>& paths, std::wstring& strPairs, DWORD dwDeadline);
    bool ReadExact(std::string& bytes, size_t nBytes, DWORD dwDeadline);
    bool Write(const std::string& bytes, DWORD dwDeadline);
    void WaitForClose(DWORD dwDeadline);
    // Waits for an overlapped call on the pipe until its end, dwDeadline (a tick count) or Stop; the
    // call is cancelled unless it ended. False unless it ended well.
    bool Finish(OVERLAPPED& ov, DWORD dwDeadline, DWORD& nBytes);

    std::wstring m_strProgram;
    CFileHandle m_pipe;  // the instance this start serves through
    HWND m_hWnd = nullptr;
    CKernelHandle m_thread;
    CKernelHandle m_stop;
    CKernelHandle m_ioDone;
};
