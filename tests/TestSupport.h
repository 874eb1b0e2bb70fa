// Helpers for the test programs: temporary folders, file bytes, and answering dialogs as a user would.
#pragma once
#include "engine/match/PatternMatcher.h"
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    const std::string& Path() const { return m_strPath; }
    // Path of a name inside the folder (the name may hold sub-folders, separated by '\').
    std::string operator/(const std::string& name) const { return m_strPath + "\\" + name; }
    // The same for a name that the ANSI code page may not be able to spell.
    std::wstring operator/(const std::wstring& name) const;

private:
    std::string m_strPath;
};

// Between the ANSI code page and wide text; a character the code page lacks becomes "?".
std::wstring Widen(const std::string& s);
std::string Narrow(const std::wstring& s);

// Under Wine, where a DOS path lies in the Unix file system (its last part need not exist yet); empty
// on Windows.
std::wstring UnixPathOf(const std::wstring& dos);
// Runs a shell command line under Wine (Unix paths, quoted with '), waits for it to end, then until
// done() says its work can be seen from here. The handle of a Unix program does not wait for it: the shell
// leaves a file behind when the command has ended. False when it did not start, or did not end or done()
// did not come to hold within 15 s each.
bool RunUnix(const std::wstring& command, const std::function<bool()>& done);
// A Unix symbolic link at link leading to target, both DOS paths, made once target can be seen through it;
// Wine shows one that leads to a folder as a folder. False where there is no Unix.
bool MakeUnixLink(const std::string& target, const std::string& link);

// The search options: match case, whole word, regular expression.
CPatternMatcher::Options MatchOptions(bool bMatchCase, bool bWholeWord, bool bRegex);

void WriteBytes(const std::string& path, const std::string& bytes);
void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
std::string ReadBytes(const std::wstring& path);
bool FileExists(const std::string& path);
std::string Repeat(const std::string& s, size_t n);
// nFiles files in dir, 文件0.txt, 文件1.txt and on, each holding bytes; their paths in that order.
std::vector<std::string> MakeFiles(const CTempDir& dir, int nFiles, const std::string& bytes);
// One code point as UTF-8, written out by hand so that what it checks does not check itself; any value
// up to 0x10FFFF, surrogates too.
std::string Utf8Of(unsigned cp);
// A text as UTF-8, through the system's conversion.
std::string Utf8Text(const std::wstring& w);
void MakeDir(const std::string& path);
// The names in a folder, "." and ".." left out.
std::vector<std::string> ListDir(const std::string& path);
// Removes a file or a folder tree; read-only attributes do not stop it.
void RemoveTree(const std::string& path);

// A file's owner and access list as a security descriptor string, or "(cannot read)".
std::string SecurityOf(const std::string& path);
// Gives a file the access list of an SDDL string, protected from what its folder would pass on.
bool SetSecurity(const std::string& path, const char* pszSddl);
FILETIME CreationOf(const std::string& path);

// What a dialog showed when the driver answered it.
struct DialogSeen {
    std::string caption;
    std::string file;         // edit 1007
    std::string findContext;  // edit 1005
    std::string replaceContext;  // edit 1006
    std::string text;         // the text of a message box
    std::wstring wideFile;    // edit 1007 and the message box text, read as wide text
    std::wstring wideText;
    std::wstring findContextWide;     // edits 1005 and 1006 as the wide text they hold
    std::wstring replaceContextWide;
};

// Answers the dialogs this thread shows, one queued action per dialog, from inside their modal loops.
class CDialogDriver {
public:
    using Action = std::function<void(HWND)>;

    CDialogDriver();
    ~CDialogDriver();

    void Then(Action action) { m_actions.push_back(std::move(action)); }
    // Presses a button as the user would (a click on the control).
    static Action Click(int nID);
    // A key pressed while the dialog has the focus, through its own keyboard handling.
    static Action Key(UINT vk);
    // The close box in the caption.
    static Action CloseBox();

    // Lets this thread's messages through, the driver answering dialogs as they come up but leaving
    // hHeld alone, until done() holds; false when nTimeoutMs passed first. For a dialog that goes on
    // working while it answers (a run on another thread): the test waits in it, as the user would.
    static bool PumpUntil(HWND hHeld, const std::function<bool()>& done, DWORD nTimeoutMs = 300000);

    const std::vector<DialogSeen>& Seen() const { return m_seen; }
    size_t Pending() const { return m_actions.size() - m_next; }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Poll();

    UINT_PTR m_timer = 0;
    std::vector<Action> m_actions;
    size_t m_next = 0;
    std::vector<DialogSeen> m_seen;
    HWND m_hLastAnswered = nullptr;
    HWND m_hHeld = nullptr;
};

// The top-level visible dialog (class #32770) of this thread that is enabled, or NULL.
HWND FindActiveDialog();
std::string WindowText(HWND hWnd);
std::wstring WideWindowText(HWND hWnd);

// While it lives, every call this program makes to one function of a system library goes to a
// replacement instead; the replacement reaches the system's own function through Real(). The calls
// are redirected where the program imports them, so the code under test is not touched.
class CImportHook {
public:
    CImportHook(const char* pszModule, const char* pszFunction, void* pReplacement);
    ~CImportHook();
    CImportHook(const CImportHook&) = delete;
    CImportHook& operator=(const CImportHook&) = delete;

    template <class F>
    F Real() const
    {
        return reinterpret_cast<F>(m_pReal);
    }
    bool Installed() const { return !m_slots.empty(); }

private:
    void* m_pReal = nullptr;
    std::vector<void**> m_slots;
};

// The process's private committed memory (Wine leaves PrivateUsage at zero; this is the same figure).
SIZE_T PrivateBytes();
// Forgets the choices the program keeps between starts (its key under HKCU): a test that changes them
// leaves the next one the program's defaults.
void ForgetSettings();

// The number of GDI objects this process holds.
DWORD GdiObjectCount();

// What a message box shows besides its text: the ids of its visible buttons, in child order, and
// whether an icon stands beside the text.
struct MessageBoxLook {
    std::vector<int> buttons;
    bool bIcon = false;
};
MessageBoxLook LookOf(HWND hMessageBox);
