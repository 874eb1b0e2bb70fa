// CRunGate: holds a run at the first read of one file until the test lets it go, so that the test knows
// where the run is when it looks. Reads happen on the worker.
#pragma once
#include "File.h"
#include <atomic>
#include <string>

class CRunGate : public CFileFaults {
public:
    // nHoldMs: how long the file is held at most; a test that fails to let go must not hang the run.
    explicit CRunGate(std::string path, DWORD nHoldMs = 60000);
    ~CRunGate() override;

    DWORD OnRead(const CFile& file, uint64_t nPosition, UINT& nCount) override;

    bool Reached(DWORD nWaitMs) const;
    // Waits in the dialog, its questions answered, until the run is held here.
    bool WaitReached(HWND hDlg);
    void Open();
    // From another thread after nAfterMs, for a test that waits meanwhile in a call that holds its thread.
    void OpenLater(DWORD nAfterMs);
    // The held file has gone on.
    bool Left() const { return m_bLeft; }

private:
    static DWORD WINAPI OpenAfter(LPVOID p);

    std::string m_path;
    DWORD m_nHoldMs;
    DWORD m_nOpenAfterMs = 0;
    HANDLE m_hReached;
    HANDLE m_hGo;
    std::atomic<bool> m_bPassed{false};
    std::atomic<bool> m_bLeft{false};
};
