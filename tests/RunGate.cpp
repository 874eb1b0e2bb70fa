/*
 * Two manual-reset events carry the handshake: the reading thread sets one and blocks on the
 * other, while the test thread waits on the first and sets the second.
 */
#include "RunGate.h"
#include "TestSupport.h"

CRunGate::CRunGate(std::string path, DWORD nHoldMs)
    : m_path(std::move(path)), m_nHoldMs(nHoldMs), m_hReached(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_hGo(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    CFile::s_pFaults = this;
}

CRunGate::~CRunGate()
{
    CFile::s_pFaults = nullptr;
    CloseHandle(m_hReached);
    CloseHandle(m_hGo);
}

DWORD CRunGate::OnRead(const CFile& file, uint64_t, UINT&)
{
    // The path is compared first, so reads of other files don't use up the single hold.
    if (m_path == CString(file.GetFilePath()).GetString() && !m_bPassed.exchange(true)) {
        SetEvent(m_hReached);
        WaitForSingleObject(m_hGo, m_nHoldMs);
        m_bLeft = true;
    }
    return 0;
}

bool CRunGate::Reached(DWORD nWaitMs) const
{
    return WaitForSingleObject(m_hReached, nWaitMs) == WAIT_OBJECT_0;
}

bool CRunGate::WaitReached(HWND hDlg)
{
    return CDialogDriver::PumpUntil(hDlg, [this] { return Reached(0); }, 60000);
}

void CRunGate::Open()
{
    SetEvent(m_hGo);
}

void CRunGate::OpenLater(DWORD nAfterMs)
{
    m_nOpenAfterMs = nAfterMs;
    // The thread goes on using this gate after its handle is closed, so the gate must outlive the
    // delay.
    if (HANDLE h = ::CreateThread(nullptr, 0, OpenAfter, this, 0, nullptr))
        CloseHandle(h);
}

DWORD WINAPI CRunGate::OpenAfter(LPVOID p)
{
    CRunGate* pGate = static_cast<CRunGate*>(p);
    Sleep(pGate->m_nOpenAfterMs);
    pGate->Open();
    return 0;
}
