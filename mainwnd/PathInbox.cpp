#include "mainwnd/PathInbox.h"
#include "Wnd.h"
#include "mainwnd/JobListCommands.h"
#include "mainwnd/PairTableBox.h"
#include "mainwnd/RunView.h"

bool CPathInbox::Take(std::vector<std::wstring> paths, std::wstring strPairs)
{
    if (m_bClosed)
        return false;
    m_waiting.push_back({std::move(paths), std::move(strPairs)});
    BringToFront();
    Deliver();
    return true;
}

void CPathInbox::Deliver()
{
    // A dialog of the window's (the undo's question, a message) disables it: what its answer starts
    // may replace the rows, so they wait for it.
    const auto isFree = [this] { return !m_run.IsRunning() && ::IsWindowEnabled(m_wnd.m_hWnd); };
    if (m_bClosed || m_bDelivering || !isFree())
        return;
    struct CBusy {
        bool& b;
        explicit CBusy(bool& bFlag) : b(bFlag) { b = true; }
        ~CBusy() { b = false; }
    } busy(m_bDelivering);
    // Starts that come while rows are added (a large folder walked) are added next.
    while (!m_waiting.empty() && isFree()) {
        // A table's message disables the window: the paths then wait for it as for any dialog.
        if (!m_waiting.front().strPairs.empty()) {
            const std::wstring strPairs = std::move(m_waiting.front().strPairs);
            m_waiting.front().strPairs.clear();
            m_pairs.LoadFile(strPairs);
            continue;
        }
        std::vector<std::wstring> paths;
        while (!m_waiting.empty() && m_waiting.front().strPairs.empty()) {
            paths.insert(paths.end(), m_waiting.front().paths.begin(), m_waiting.front().paths.end());
            m_waiting.pop_front();
        }
        m_commands.AddPaths(paths);
    }
}

void CPathInbox::DeliverLater()
{
    if (!m_waiting.empty())
        ::PostMessageW(m_wnd.m_hWnd, WM_MQ_DELIVER, 0, 0);
}

void CPathInbox::BringToFront()
{
    const HWND hWnd = m_wnd.m_hWnd;
    if (::IsIconic(hWnd))
        ::ShowWindow(hWnd, SW_RESTORE);
    // With a dialog of the window's up, that dialog is what the user answers first.
    ::SetForegroundWindow(::IsWindowEnabled(hWnd) ? hWnd : ::GetLastActivePopup(hWnd));
}
