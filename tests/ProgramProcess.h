// CProgramProcess: Marrowquill.exe started as a user starts it, in a process of its own with a command
// line of its own, found by its window; closed at the end unless it was ended from outside before.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

class CProgramProcess {
public:
    // Waits for the main dialog to come up, or not: a start that hands its paths over, or that has no
    // window to show, is waited for with WaitForEnd.
    enum Wait { FOR_WINDOW, FOR_NOTHING };
    // args: the command line after the program's name; folder: its current folder. The process inherits
    // this one's environment.
    CProgramProcess(const std::wstring& args, const std::string& folder, Wait wait = FOR_WINDOW);
    ~CProgramProcess();
    CProgramProcess(const CProgramProcess&) = delete;
    CProgramProcess& operator=(const CProgramProcess&) = delete;

    // Marrowquill.exe, by its full path.
    static std::wstring ProgramFile();

    // The main dialog, or NULL when none came up.
    HWND Window() const { return m_hWnd; }
    // The main dialog as it is now, looked for again (for a process started without waiting for it).
    HWND LookForWindow();
    // True once the process has ended, within nMs.
    bool WaitForEnd(DWORD nMs) const;
    // The exit code of a process that has ended (STILL_ACTIVE while it runs).
    DWORD ExitCode() const;
    // The rows as the other process's list holds them, read through memory lent in that process.
    std::vector<std::vector<std::wstring>> Rows() const;
    // A dialog the program shows over its main dialog that has a control nID (a question, a message), or
    // NULL.
    HWND DialogWith(int nID) const;
    // Ends the process from outside, as a task manager or a power cut does: nothing of it runs on. True
    // once it is gone.
    bool End();

private:
    PROCESS_INFORMATION m_pi = {};
    HWND m_hWnd = nullptr;
    bool m_bEnded = false;
};
