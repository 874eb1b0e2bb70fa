// CPathInbox: the paths other starts of the program hand the window, and the replacement table file
// one may name. They become rows at once, as a drop does, when the window is free; while a run or an
// undo goes on, or a dialog of the window's is up, they wait, and become rows in the order they came
// once it is over. A start's table is loaded before its paths become rows.
#pragma once
#include <windows.h>
#include <deque>
#include <string>
#include <vector>

class CJobListCommands;
class CPairTableBox;
class CRunView;
class CWnd;

class CPathInbox {
public:
    // wnd: the window the paths come to; run: whether a run is going on; commands: how paths from
    // outside become rows; pairs: the table a start's file replaces.
    CPathInbox(CWnd& wnd, const CRunView& run, CJobListCommands& commands, CPairTableBox& pairs)
        : m_wnd(wnd), m_run(run), m_commands(commands), m_pairs(pairs)
    {
    }

    // Takes one start's paths and table file (empty: none), and brings the window to the front; false,
    // nothing taken, once the window is going.
    bool Take(std::vector<std::wstring> paths, std::wstring strPairs = std::wstring());
    // Whatever waits becomes rows, if the window is free now: the paths of all the starts waiting, in
    // their order, as one drop (a name mask the filters refuse is said once).
    void Deliver();
    // Has Deliver called once the window is back in its own message loop: a dialog that has just ended
    // may be followed by what its answer starts (the undo, after its question).
    void DeliverLater();
    // The window is going: nothing more is taken.
    void Close() { m_bClosed = true; }

    // Posted by DeliverLater.
    enum { WM_MQ_DELIVER = WM_APP + 0x62 };

private:
    void BringToFront();

    CWnd& m_wnd;
    const CRunView& m_run;
    CJobListCommands& m_commands;
    CPairTableBox& m_pairs;
    struct CStart {
        std::vector<std::wstring> paths;
        std::wstring strPairs;
    };
    std::deque<CStart> m_waiting;
    bool m_bClosed = false;
    bool m_bDelivering = false;
};
