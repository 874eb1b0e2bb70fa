// A run ended from outside at each point of its work, and the program started again: the folder is listed
// before and after the start. Nothing of the run is left beside the user's files, except a new file that
// must stay: a live run's, one the user was told holds the new content, or another's under the same name.
//
// The runs are this test program started again (--end-run), running Replace all over a folder with the
// undo journal, as the program's worker does, and ending itself as a task manager ends a process
// (TerminateProcess: none of its code runs on) at a point it is given.
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "engine/undo/UndoJournal.h"
#include "File.h"
#include "FileException.h"
#include "ProgramProcess.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <shellapi.h>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {
const char CHILD_SWITCH[] = "--end-run";
// The exit code of a run that ended itself at its point; 0, one that got to its end.
const UINT ENDED = 9;

const std::string CONTENT = "foo 中文 foo\r\n";
const std::string REWRITTEN = "foo-bar 中文 foo-bar\r\n";
// Several writes of the new content, for a copy that can fail part-way.
const std::string BIG = Repeat("foo line\r\n", 300000);
const std::string BIG_REWRITTEN = Repeat("foo-bar line\r\n", 300000);
const char ANOTHERS[] = "another program's file";

// What the run meets, besides its point.
enum Scenario {
    PLAIN,         // a.txt and b.txt rewritten
    NAME_TAKEN,    // the first name tried for a new file is another's file, written an hour ago; the run
                   // ends right after its create finds the name taken
    OLD_GONE,      // a.txt: the swap removes it and its new file cannot take its name, tried again and
                   // again; the run ends after, or at its point
    PART_WRITTEN,  // a.txt, with a second name b.txt: the copy into it fails part-way; the run ends after
    HELD,          // a.txt, with a second name b.txt: the run waits, its new file closed, before the copy
};

// The new file beside a file: mq, four hex digits, .tmp.
bool IsNewFile(const std::wstring& name)
{
    const size_t nSlash = name.rfind(L'\\');
    const std::wstring leaf = nSlash == std::wstring::npos ? name : name.substr(nSlash + 1);
    return leaf.size() == 10 && leaf.compare(0, 2, L"mq") == 0 && leaf.compare(6, 4, L".tmp") == 0;
}

std::vector<std::string> NewFilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : ListDir(folder))
        if (IsNewFile(Widen(name)))
            names.push_back(name);
    return names;
}

// ---------------------------------------------------------------------------------------------------
// The run, in the started program.

struct Child {
    Scenario scenario = PLAIN;
    std::wstring point;    // a step's number, or its words; "0": none
    std::wstring tag;      // the names of the events of a held run
    std::wstring log;      // where a run that gets to its end writes its steps
    int nStep = 0;
    std::string steps;
    bool bTaken = false;   // the name was taken for NAME_TAKEN
    int nSwaps = 0;        // the swap's steps for OLD_GONE
} g_child;

CImportHook* g_pSetInfo = nullptr;
CImportHook* g_pCreate = nullptr;

void End()
{
    TerminateProcess(GetCurrentProcess(), ENDED);
}

// Names a file by what it is to the run.
std::string Describe(const std::wstring& path)
{
    if (IsNewFile(path))
        return "the new file";
    const size_t nSlash = path.rfind(L'\\');
    const std::wstring leaf = path.substr(nSlash + 1);
    if (leaf.size() > 9 && leaf.compare(leaf.size() - 9, 9, L".newfiles") == 0)
        return "the ledger";
    if (leaf == L"a.txt" || leaf == L"b.txt")
        return Narrow(leaf);
    return "the journal";
}

std::string Describe(HANDLE h)
{
    WCHAR sz[1024] = {};
    GetFinalPathNameByHandleW(h, sz, 1024, FILE_NAME_NORMALIZED);
    return Describe(std::wstring(sz));
}

// One point of the run: the run ends here if it is the one asked for.
void Step(const std::string& what)
{
    ++g_child.nStep;
    g_child.steps += what + "\n";
    if (g_child.point == std::to_wstring(g_child.nStep) || g_child.point == Widen(what))
        End();
}

std::string SetInfoWords(HANDLE h, FILE_INFO_BY_HANDLE_CLASS c, LPVOID p)
{
    switch (c) {
    case FileDispositionInfo:
        return static_cast<FILE_DISPOSITION_INFO*>(p)->DeleteFile ? "marking " + Describe(h) + " to go with its handle"
                                                                  : "letting " + Describe(h) + " off";
    case FileRenameInfo: return "renaming " + Describe(h);
    case FileBasicInfo: return "setting the attributes of " + Describe(h);
    default: return "setting information " + std::to_string(static_cast<int>(c)) + " of " + Describe(h);
    }
}

BOOL WINAPI SetInfoStep(HANDLE h, FILE_INFO_BY_HANDLE_CLASS c, LPVOID p, DWORD n)
{
    const std::string what = SetInfoWords(h, c, p);
    Step("before " + what);
    const BOOL bDone = g_pSetInfo->Real<decltype(&SetInfoStep)>()(h, c, p, n);
    const DWORD dwError = GetLastError();
    Step("after " + what);
    SetLastError(dwError);
    return bDone;
}

HANDLE WINAPI CreateStep(LPCWSTR lpszName, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES pSa, DWORD dwHow,
                         DWORD dwFlags, HANDLE hTemplate)
{
    HANDLE h = g_pCreate->Real<decltype(&CreateStep)>()(lpszName, dwAccess, dwShare, pSa, dwHow, dwFlags, hTemplate);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && g_child.scenario == NAME_TAKEN &&
        IsNewFile(lpszName))
        End();
    return h;
}

// Another program's file, last written an hour ago.
void MakeAnothers(LPCWSTR lpszName)
{
    HANDLE h = CreateFileW(lpszName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, ANOTHERS, sizeof ANOTHERS - 1, &n, nullptr);
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t = {{ft.dwLowDateTime, ft.dwHighDateTime}};
    t.QuadPart -= 3600ULL * 10000000ULL;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
}

struct CStepFaults : CFileFaults {
    DWORD OnOpen(LPCWSTR lpszFileName, UINT nOpenFlags) override
    {
        Step("opening " + Describe(lpszFileName));
        if (g_child.scenario == NAME_TAKEN && (nOpenFlags & CFile::modeSwapIn) && !g_child.bTaken) {
            g_child.bTaken = true;
            MakeAnothers(lpszFileName);
        }
        // The copy into a file with two names opens the new file to read it; the run waits there.
        if (g_child.scenario == HELD && IsNewFile(lpszFileName) && !(nOpenFlags & CFile::modeSwapIn)) {
            HANDLE hReady = OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"mq-ledger-ready-" + g_child.tag).c_str());
            HANDLE hGo = OpenEventW(SYNCHRONIZE, FALSE, (L"mq-ledger-go-" + g_child.tag).c_str());
            SetEvent(hReady);
            WaitForSingleObject(hGo, 120000);
            CloseHandle(hReady);
            CloseHandle(hGo);
        }
        return 0;
    }
    DWORD OnRead(const CFile& file, uint64_t nPosition, UINT& nCount) override
    {
        Step("reading " + Describe(file.GetFilePath().GetString()));
        const uint64_t FAILS_AT = 2000000;
        if (g_child.scenario != PART_WRITTEN || !IsNewFile(file.GetFilePath().GetString()) ||
            nPosition + nCount <= FAILS_AT)
            return 0;
        nCount = nPosition < FAILS_AT ? static_cast<UINT>(FAILS_AT - nPosition) : 0;
        return ERROR_CRC;
    }
    DWORD OnWrite(const CFile& file, uint64_t, UINT&) override
    {
        Step("writing " + Describe(file.GetFilePath().GetString()));
        return 0;
    }
    DWORD OnReplace(LPCWSTR, LPCWSTR) override
    {
        Step("putting the new file in place");
        return 0;
    }
    // OLD_GONE: the first step of the swap leaves the old file gone, as the system's replace does when it
    // cannot move the new file in; every later move fails as well. Each move is undone before its step,
    // so that the run ends there with the files as that failure leaves them.
    DWORD OnSwapped(LPCWSTR lpszSource, LPCWSTR lpszTarget, DWORD dwResult) override
    {
        if (g_child.scenario != OLD_GONE || dwResult) {
            Step("put in place");
            return dwResult;
        }
        MoveFileW(lpszTarget, lpszSource);
        Step(g_child.nSwaps ? "moving the new file in again" : "put in place");
        return g_child.nSwaps++ == 0 ? ERROR_UNABLE_TO_MOVE_REPLACEMENT : ERROR_SHARING_VIOLATION;
    }
};

// Replace all over the folder with the undo journal, as the program's worker runs it.
UINT RunAndEnd(const std::wstring& folder)
{
    CImportHook setInfo("kernel32.dll", "SetFileInformationByHandle", reinterpret_cast<void*>(SetInfoStep));
    CImportHook create("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(CreateStep));
    g_pSetInfo = &setInfo;
    g_pCreate = &create;
    CStepFaults faults;
    CFile::s_pFaults = &faults;
    {
        CUndoJournal journal;
        CReplaceEngine engine;
        engine.m_pJournal = &journal;
        engine.Reset();
        engine.m_nDecision = DECISION_REPLACE_ALL;
        std::vector<std::wstring> names = {L"a.txt"};
        if (g_child.scenario == PLAIN)
            names.push_back(L"b.txt");
        for (const std::wstring& name : names) {
            int nFound = 0, nReplaced = 0;
            CString strRemark;
            try {
                engine.ProcessFile((folder + L"\\" + name).c_str(), "foo", "foo-bar", nFound, nReplaced, strRemark);
            } catch (CFileException&) {
                // The error the user would read; the run ends from outside before its end.
            }
        }
        if (g_child.scenario == OLD_GONE || g_child.scenario == PART_WRITTEN)
            End();
        journal.EndRun();
    }
    CFile::s_pFaults = nullptr;
    if (!g_child.log.empty()) {
        FILE* pLog = _wfopen(g_child.log.c_str(), L"wb");
        if (pLog) {
            fputs(g_child.steps.c_str(), pLog);
            fclose(pLog);
        }
    }
    return 0;
}

// The started program's run, before any test: its command line is <program> --gtest_filter=...
// --end-run <scenario> <point> <tag> <folder> <log>.
class CChildRun : public testing::Environment {
public:
    void SetUp() override
    {
        int nArgs = 0;
        LPWSTR* ppArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
        if (!ppArgs || nArgs != 8 || Narrow(ppArgs[2]) != CHILD_SWITCH) {
            LocalFree(ppArgs);
            return;
        }
        g_child.scenario = static_cast<Scenario>(_wtoi(ppArgs[3]));
        g_child.point = ppArgs[4];
        g_child.tag = ppArgs[5];
        const std::wstring folder = ppArgs[6];
        g_child.log = ppArgs[7] == std::wstring(L"-") ? std::wstring() : ppArgs[7];
        LocalFree(ppArgs);
        ExitProcess(RunAndEnd(folder));
    }
};
testing::Environment* const g_pChildRun = testing::AddGlobalTestEnvironment(new CChildRun);

// ---------------------------------------------------------------------------------------------------
// The test's side.

// The journal, and every ledger, in a folder of the test's own, for every process started meanwhile.
class CJournalHere {
public:
    explicit CJournalHere(const std::string& folder) { SetEnvironmentVariableA("MQ_UNDO_DIR", folder.c_str()); }
    ~CJournalHere() { SetEnvironmentVariableA("MQ_UNDO_DIR", nullptr); }
};

// A run started in a process of its own; the process is waited for at the end.
class CRun {
public:
    CRun(Scenario scenario, const std::string& point, const std::string& folder, const std::string& log = "-")
    {
        static int s_nCount = 0;
        m_tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++s_nCount);
        m_hReady = CreateEventW(nullptr, TRUE, FALSE, (L"mq-ledger-ready-" + m_tag).c_str());
        m_hGo = CreateEventW(nullptr, TRUE, FALSE, (L"mq-ledger-go-" + m_tag).c_str());
        WCHAR szExe[MAX_PATH];
        GetModuleFileNameW(nullptr, szExe, MAX_PATH);
        std::wstring cmd = L"\"" + std::wstring(szExe) + L"\" --gtest_filter=NewFileLedger.* " + Widen(CHILD_SWITCH) +
                           L" " + std::to_wstring(scenario) + L" \"" + Widen(point) + L"\" " + m_tag + L" \"" +
                           Widen(folder) + L"\" \"" + Widen(log) + L"\"";
        // Its own report of the tests it does not run is of no interest here.
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE hNul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                                  nullptr);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = hNul;
        PROCESS_INFORMATION pi = {};
        if (CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            m_hProcess = pi.hProcess;
        }
        CloseHandle(hNul);
    }
    ~CRun()
    {
        SetEvent(m_hGo);
        Wait();
        if (m_hProcess)
            CloseHandle(m_hProcess);
        CloseHandle(m_hReady);
        CloseHandle(m_hGo);
    }
    // The exit code once the process has ended; STILL_ACTIVE if it did not within a minute.
    DWORD Wait()
    {
        DWORD dwCode = STILL_ACTIVE;
        if (m_hProcess && WaitForSingleObject(m_hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_hProcess, &dwCode);
        return dwCode;
    }
    // A HELD run: true once it waits with its new file closed.
    bool WaitHeld()
    {
        HANDLE waits[2] = {m_hReady, m_hProcess};
        return m_hProcess && WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
    }
    void Go() { SetEvent(m_hGo); }

private:
    std::wstring m_tag;
    HANDLE m_hProcess = nullptr;
    HANDLE m_hReady = nullptr;
    HANDLE m_hGo = nullptr;
};

// The program started again, as a user starts it, and closed once its window is up.
void StartTheProgram(const std::string& folder)
{
    CProgramProcess program(L"", folder);
    ASSERT_NE(program.Window(), nullptr) << "no window captioned Marrowquill";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t nStart = 0;
    for (size_t nEnd; (nEnd = text.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
        lines.push_back(text.substr(nStart, nEnd - nStart));
    return lines;
}
}

// Each point of a two-file run in turn, the run ended there; then one start of the program. The points
// where the new file stays when its process ends (made and not yet marked to go with its handle, let off
// and not yet renamed into place) leave it in the folder before the start, and none after.
TEST(NewFileLedger, ARunEndedAtAnyPointLeavesNothingBesideTheFilesAfterTheNextStart)
{
    CTempDir store;
    CJournalHere here(store.Path());
    std::vector<std::string> steps;
    {
        CTempDir whole;
        WriteBytes(whole / "a.txt", CONTENT);
        WriteBytes(whole / "b.txt", CONTENT);
        const std::string log = store / "steps.txt";
        ASSERT_EQ(CRun(PLAIN, "0", whole.Path(), log).Wait(), 0u) << "the whole run";
        steps = Lines(ReadBytes(log));
        DeleteFileA(log.c_str());
        ASSERT_EQ(ReadBytes(whole / "a.txt"), REWRITTEN);
        ASSERT_EQ(NewFilesIn(whole.Path()), std::vector<std::string>());
    }
    ASSERT_GE(steps.size(), 20u);

    std::vector<std::unique_ptr<CTempDir>> dirs;
    std::vector<bool> leftBefore;
    for (size_t i = 0; i < steps.size(); ++i) {
        dirs.emplace_back(new CTempDir);
        const CTempDir& dir = *dirs.back();
        WriteBytes(dir / "a.txt", CONTENT);
        WriteBytes(dir / "b.txt", CONTENT);
        EXPECT_EQ(CRun(PLAIN, std::to_string(i + 1), dir.Path()).Wait(), ENDED) << "step " << i + 1 << ": " << steps[i];
        leftBefore.push_back(!NewFilesIn(dir.Path()).empty());
    }
    for (const char* point : {"before marking the new file to go with its handle", "after letting the new file off"}) {
        bool bSeen = false;
        for (size_t i = 0; i < steps.size(); ++i) {
            if (steps[i] != point)
                continue;
            bSeen = true;
            EXPECT_TRUE(leftBefore[i]) << "ended " << point << " (step " << i + 1 << "), the run left no new file";
        }
        EXPECT_TRUE(bSeen) << "no step " << point;
    }

    StartTheProgram(store.Path());
    for (size_t i = 0; i < steps.size(); ++i) {
        const CTempDir& dir = *dirs[i];
        EXPECT_EQ(NewFilesIn(dir.Path()), std::vector<std::string>())
            << "ended at step " << i + 1 << ", " << steps[i] << (leftBefore[i] ? " (a new file left there)" : "");
        for (const char* name : {"a.txt", "b.txt"}) {
            const std::string bytes = ReadBytes(dir / name);
            EXPECT_TRUE(bytes == CONTENT || bytes == REWRITTEN)
                << "step " << i + 1 << ": " << name << " is neither the old content nor the new";
        }
    }
}

// One start of the program while a run goes on in another process, after runs that kept their new files
// on purpose, and after one that found the name it noted taken: each of those new files stays, whole; a
// run's leftover beside them goes.
TEST(NewFileLedger, TheNextStartLeavesEveryNewFileThatIsNoLeftover)
{
    CTempDir store;
    CJournalHere here(store.Path());
    struct Case {
        const char* name;
        Scenario scenario;
        const std::string& content;
        bool bTwoNames;
        const char* point;  // where the run ends; "0": at the end of its run (HELD: it waits)
        const char* stays;  // what the new file must hold after the start; null: it must go
        std::unique_ptr<CTempDir> dir;
        std::unique_ptr<CRun> run;
        std::vector<std::string> before;  // the new files there before the start
    } cases[] = {
        {"a leftover: a run ended after its new file was made", PLAIN, CONTENT, false,
         "before marking the new file to go with its handle", nullptr, nullptr, nullptr, {}},
        {"a live run's new file, closed while the run waits to copy it into a file with two names", HELD, BIG, true,
         "0", BIG_REWRITTEN.c_str(), nullptr, nullptr, {}},
        {"a new file kept because the old file is gone and it could not take its name", OLD_GONE, CONTENT, false, "0",
         REWRITTEN.c_str(), nullptr, nullptr, {}},
        {"a new file whose old file the swap removed, the run ended while it tries again to move it in", OLD_GONE,
         CONTENT, false, "moving the new file in again", REWRITTEN.c_str(), nullptr, nullptr, {}},
        {"a new file kept because a file with two names was written part-way", PART_WRITTEN, BIG, true, "0",
         BIG_REWRITTEN.c_str(), nullptr, nullptr, {}},
        {"another's file under the name the run noted, written before the run", NAME_TAKEN, CONTENT, false, "0",
         ANOTHERS, nullptr, nullptr, {}},
    };
    for (Case& c : cases) {
        c.dir.reset(new CTempDir);
        WriteBytes(*c.dir / "a.txt", c.content);
        if (c.bTwoNames) {
            ASSERT_TRUE(CreateHardLinkA((*c.dir / "b.txt").c_str(), (*c.dir / "a.txt").c_str(), nullptr)) << c.name;
        }
        c.run.reset(new CRun(c.scenario, c.point, c.dir->Path()));
        if (c.scenario == HELD) {
            ASSERT_TRUE(c.run->WaitHeld()) << c.name << ": the run did not get to its wait";
        } else {
            ASSERT_EQ(c.run->Wait(), ENDED) << c.name;
        }
        c.before = NewFilesIn(c.dir->Path());
        ASSERT_EQ(c.before.size(), 1u) << c.name;
    }

    StartTheProgram(store.Path());
    for (const Case& c : cases) {
        if (!c.stays) {
            EXPECT_EQ(NewFilesIn(c.dir->Path()), std::vector<std::string>()) << c.name;
            continue;
        }
        EXPECT_EQ(NewFilesIn(c.dir->Path()), c.before) << c.name;
        if (FileExists(*c.dir / c.before[0])) {
            EXPECT_TRUE(ReadBytes(*c.dir / c.before[0]) == c.stays) << c.name << ": not whole";
        }
    }

    // The live run, let go on, puts its new file in place and leaves nothing.
    Case& held = cases[1];
    held.run->Go();
    EXPECT_EQ(held.run->Wait(), 0u);
    EXPECT_TRUE(ReadBytes(*held.dir / "a.txt") == BIG_REWRITTEN);
    EXPECT_TRUE(ReadBytes(*held.dir / "b.txt") == BIG_REWRITTEN);
    EXPECT_EQ(NewFilesIn(held.dir->Path()), std::vector<std::string>());
}
