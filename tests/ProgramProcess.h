// CProgramProcess: Marrowquill.exe started as a user starts it, in a process of its own with a command
// line of its own, found by its window; closed at the end unless it was ended from outside before.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

class CProgramProcess {
public:
    // args: the command line after the program's name; folder: its current folder. The process inherits
    // this one's environment.
    CProgramProcess(const std::wstring& args, const std::string& folder);
    ~CProgramProcess();
    CProgramProcess(const CProgramProcess&) = delete;
    CProgramProcess& operator=(const CProgramProcess&) = delete;

    // The main dialog, or NULL when none came up.
    HWND Window() const { return m_hWnd; }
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
