// Undo of the last run in the real main dialog: the run through the dialog, the program closed and
// started again, the undo asked for with Ctrl+Z or the job list's menu, its question answered, and the
// files and rows looked at; a journal that cannot be written stops the run before the first file.
#include "File.h"
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "menuxp/MenuXP.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "ProgramProcess.h"
#include "RunGate.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

CWinApp g_app;

const char BEFORE[] = "第一行 旧名字 和 旧名字\r\n第二行\r\n";
const char AFTER[] = "第一行 新的名字 和 新的名字\r\n第二行\r\n";
// The same texts in UTF-8 with its mark, and in UTF-16.
const std::string BEFORE_UTF8 = "\xEF\xBB\xBF" "\xE6\x97\xA7\xE5\x90\x8D\xE5\xAD\x97 x";
const std::string AFTER_UTF8 = "\xEF\xBB\xBF" "\xE6\x96\xB0\xE7\x9A\x84\xE5\x90\x8D\xE5\xAD\x97 x";
const std::string BEFORE_UTF16("\xFF\xFE\xE7\x65\x0D\x54\x57\x5B", 8);
const std::string AFTER_UTF16("\xFF\xFE\xB0\x65\x84\x76\x0D\x54\x57\x5B", 10);

// The journal in a folder of the test's own, for every worker made while it lives.
class CJournalHere {
public:
    explicit CJournalHere(const std::string& folder) { SetEnvironmentVariableA("MQ_UNDO_DIR", folder.c_str()); }
    ~CJournalHere() { SetEnvironmentVariableA("MQ_UNDO_DIR", nullptr); }
};

// As the user starts a run: the rows there, the texts typed, the button pressed.
void StartRun(HWND h, const std::vector<std::string>& paths)
{
    for (size_t i = 0; i < paths.size(); ++i)
        AddRow(h, {std::to_string(i + 1), paths[i], "", "", ""});
    Type(h, IDC_FIND, L"旧名字");
    Type(h, IDC_REPLACE, L"新的名字");
    SendMessageA(GetDlgItem(h, IDC_EXECUTE), BM_CLICK, 0, 0);
}

// Ctrl+Z on the job list, the key state the system's own.
void CtrlZ(HWND h)
{
    HWND hList = List(h);
    SetFocus(hList);
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageA(hList, WM_KEYDOWN, 'Z', 0x002C0001);
    SendMessageA(hList, WM_KEYUP, 'Z', static_cast<LPARAM>(0xC02C0001));
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

// The job list's menu, its last entry chosen with the keyboard where it can be; bGrayedSeen tells
// whether it was grayed.
struct MenuChoice {
    HWND hDlg = nullptr;
    bool bSeen = false;
    bool bGrayed = false;
    bool bChosen = false;
};
MenuChoice g_menu;

void CALLBACK OnMenuTimer(HWND, UINT, UINT_PTR, DWORD)
{
    HWND hMenuWnd = OpenMenuWindow();
    if (!hMenuWnd || g_menu.bChosen)
        return;
    HMENU hMenu = reinterpret_cast<HMENU>(SendMessageA(hMenuWnd, MN_GETHMENU, 0, 0));
    const int nLast = GetMenuItemCount(hMenu) - 1;
    g_menu.bSeen = true;
    g_menu.bGrayed = (GetMenuState(hMenu, nLast, MF_BYPOSITION) & MF_GRAYED) != 0;
    const UINT vk = g_menu.bGrayed ? VK_ESCAPE : (GetMenuState(hMenu, nLast, MF_BYPOSITION) & MF_HILITE) ? VK_RETURN : VK_UP;
    g_menu.bChosen = vk != VK_UP;
    const LPARAM lScan = static_cast<LPARAM>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageA(g_menu.hDlg, WM_KEYDOWN, vk, lScan | 1);
    PostMessageA(g_menu.hDlg, WM_KEYUP, vk, lScan | 0xC0000001);
}

void ChooseUndoFromMenu(HWND h)
{
    g_menu = MenuChoice();
    g_menu.hDlg = h;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, OnMenuTimer);
    RightClick(h, ListPoint(h, -1));
    KillTimer(nullptr, timer);
}

std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names = ListDir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Every name under a folder, those in sub-folders by their path from it, in order.
std::vector<std::string> Tree(const std::string& folder, const std::string& prefix = "")
{
    std::vector<std::string> names;
    for (const std::string& name : Listing(folder)) {
        names.push_back(prefix + name);
        const std::string path = folder + "\\" + name;
        if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            for (const std::string& inner : Tree(path, prefix + name + "\\"))
                names.push_back(inner);
    }
    return names;
}

// What a listing holds beyond the one before ("+name") and lacks of it ("-name"); empty when the same.
std::string Beside(const std::vector<std::string>& before, const std::vector<std::string>& now)
{
    std::string diff;
    for (const std::string& name : now)
        if (std::find(before.begin(), before.end(), name) == before.end())
            diff += " +" + name;
    for (const std::string& name : before)
        if (std::find(now.begin(), now.end(), name) == now.end())
            diff += " -" + name;
    return diff;
}

// The size of a file, read without opening it: a run that is about to swap it is not kept from that.
uint64_t SizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return UINT64_MAX;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Which file a name stands for: a file rewritten is a new file under the old name.
uint64_t IdOf(const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// Holds the undo's worker at the first read of one file; the window's own reads (the question's) pass.
class CWorkerGate : public CRunGate {
public:
    explicit CWorkerGate(const std::string& path) : CRunGate(path) {}
    DWORD OnRead(const CFile& file, uint64_t nPosition, UINT& nCount) override
    {
        return GetCurrentThreadId() == m_nWindowThread ? 0 : CRunGate::OnRead(file, nPosition, nCount);
    }

private:
    DWORD m_nWindowThread = GetCurrentThreadId();
};

// The undo asked for through the job list's menu in a program started anew, its question answered;
// the question and the rows it leaves.
struct UndoSeen {
    std::string question;
    std::vector<Row> rows;
};
// whileRunning: what the test does once the undo has started.
UndoSeen UndoInANewProgram(const std::function<void(HWND)>& whileRunning = nullptr)
{
    UndoSeen seen;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        ChooseUndoFromMenu(h);
        if (whileRunning)
            whileRunning(h);
        WaitForRunEnd(h);
        seen.rows = Rows(h);
        Driver::Key(VK_ESCAPE)(h);
    });
    driver.Then(Driver::Click(IDOK));
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(driver.Pending(), 0u);
    if (driver.Seen().size() >= 2)
        seen.question = driver.Seen()[1].text;
    return seen;
}

std::string AskFor(size_t nFiles, uint64_t nBytes)
{
    char szAsk[128];
    snprintf(szAsk, sizeof szAsk, "撤销上次替换：恢复 %d 个文件（共 %.1f MB）。继续吗？", static_cast<int>(nFiles),
             static_cast<double>(nBytes) / (1024.0 * 1024.0));
    return szAsk;
}
}

TEST(Undo, TheLastRunIsUndoneAfterARestartWhereTheFilesHoldWhatItWrote)
{
    const struct Case {
        const char* name;
        void (*ask)(HWND);
    } cases[] = {
        {"Ctrl+Z", CtrlZ},
        {"the menu", ChooseUndoFromMenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir, store;
        CJournalHere here(store.Path());
        struct File {
            std::string name, before, after;
        } files[] = {
            {"ansi.txt", BEFORE, AFTER},
            {"utf8.txt", BEFORE_UTF8, AFTER_UTF8},
            {"utf16.txt", BEFORE_UTF16, AFTER_UTF16},
            {"hidden.txt", BEFORE, AFTER},
            {"linked.txt", BEFORE, AFTER},
            {"edited.txt", BEFORE, AFTER},
            {"deleted.txt", BEFORE, AFTER},
        };
        std::vector<std::string> paths;
        for (const File& f : files) {
            paths.push_back(dir / f.name);
            WriteBytes(paths.back(), f.before);
        }
        ASSERT_TRUE(CreateHardLinkA((dir / "other-name.txt").c_str(), (dir / "linked.txt").c_str(), nullptr));
        SetFileAttributesA((dir / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
        const std::vector<std::string> namesBefore = Listing(dir.Path());

        // The run, in a program that is then closed.
        std::vector<std::string> namesDuringRun;
        bool bGrayedBeforeRun = false;
        {
            CMainDlg dlg;
            Driver driver;
            driver.Then([&](HWND h) {
                ChooseUndoFromMenu(h);
                bGrayedBeforeRun = g_menu.bSeen && g_menu.bGrayed;
                StartRun(h, paths);
                WaitForRunEnd(h);
                Driver::Key(VK_ESCAPE)(h);
            });
            driver.Then([&](HWND h) {
                namesDuringRun = Listing(dir.Path());
                Driver::Click(IDC_REPLACE_ALL)(h);
            });
            EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
            EXPECT_EQ(driver.Pending(), 0u);
        }
        EXPECT_TRUE(bGrayedBeforeRun) << "nothing to undo before the first run";
        for (const File& f : files)
            ASSERT_EQ(ReadBytes(dir / f.name), f.after) << f.name;
        EXPECT_EQ(namesDuringRun, namesBefore);
        EXPECT_EQ(Listing(dir.Path()), namesBefore) << "nothing beside the user's files";
        WriteBytes(dir / "edited.txt", "the user's edit");
        DeleteFileA((dir / "deleted.txt").c_str());

        // The program started again: the undo, asked for and confirmed.
        std::vector<Row> rows;
        std::string caption;
        {
            CMainDlg dlg;
            Driver driver;
            driver.Then([&](HWND h) {
                AddRow(h, {"1", "C:\\something else.txt", "1", "1", "替换成功"});
                c.ask(h);
                WaitForRunEnd(h);
                rows = Rows(h);
                Driver::Key(VK_ESCAPE)(h);
            });
            driver.Then(Driver::Click(IDOK));
            EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
            EXPECT_EQ(driver.Pending(), 0u);
            ASSERT_GE(driver.Seen().size(), 2u);
            caption = driver.Seen()[1].text;
        }
        // The question counts what will come back, and what will not.
        uint64_t nBytes = 0;
        for (const File& f : files)
            if (f.name != "edited.txt" && f.name != "deleted.txt")
                nBytes += f.before.size();
        char szAsk[160];
        snprintf(szAsk, sizeof szAsk, "撤销上次替换：恢复 %d 个文件（共 %.1f MB），2 个文件已改变或不在，不恢复。继续吗？",
                 static_cast<int>(std::size(files)) - 2, static_cast<double>(nBytes) / (1024.0 * 1024.0));
        EXPECT_EQ(caption, szAsk);

        // The rows are the files undone, the last rewritten first.
        std::vector<Row> expected;
        for (int i = static_cast<int>(std::size(files)) - 1; i >= 0; --i) {
            const std::string remark = files[i].name == "edited.txt"    ? "文件已改变，未撤销"
                                       : files[i].name == "deleted.txt" ? "找不到文件，未撤销"
                                                                        : "已撤销";
            expected.push_back({std::to_string(expected.size() + 1), paths[i], "", "", remark});
        }
        EXPECT_EQ(Describe(rows), Describe(expected));
        for (const File& f : files) {
            if (f.name == "edited.txt")
                EXPECT_EQ(ReadBytes(dir / f.name), "the user's edit");
            else if (f.name == "deleted.txt")
                EXPECT_FALSE(FileExists(dir / f.name));
            else
                EXPECT_EQ(ReadBytes(dir / f.name), f.before) << f.name;
        }
        EXPECT_EQ(ReadBytes(dir / "other-name.txt"), BEFORE) << "both names of a hard link back";
        EXPECT_EQ(GetFileAttributesA((dir / "hidden.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN,
                  DWORD(FILE_ATTRIBUTE_HIDDEN));
        std::vector<std::string> namesAfter = namesBefore;
        namesAfter.erase(std::find(namesAfter.begin(), namesAfter.end(), "deleted.txt"));
        EXPECT_EQ(Listing(dir.Path()), namesAfter) << "nothing beside the user's files";
        // The file not there keeps its old content in the journal, for an undo once it is back.
        std::vector<std::string> left;
        for (const CUndoJournal::Entry& e : CUndoJournal(Widen(store.Path()).c_str()).Load())
            left.push_back(Narrow(std::wstring(e.strPath.GetString())));
        EXPECT_EQ(left, std::vector<std::string>{dir / "deleted.txt"});
    }
}

// A folder renamed between the run and the undo: its files cannot be undone now, and their old content
// stays in the journal, so that the undo puts them back once the folder has its name again.
TEST(Undo, FilesNotThereAtTheUndoComeBackAtALaterOne)
{
    ForgetSettings();
    CTempDir dir, store;
    CJournalHere here(store.Path());
    MakeDir(dir / "sub");
    const std::vector<std::string> paths = {dir / "kept.txt", dir / "sub\\a.txt", dir / "sub\\b.txt", dir / "sub\\c.txt"};
    for (const std::string& path : paths)
        WriteBytes(path, BEFORE);
    {
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            StartRun(h, paths);
            WaitForRunEnd(h);
            Driver::Key(VK_ESCAPE)(h);
        });
        driver.Then(Driver::Click(IDC_REPLACE_ALL));
        EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    }
    for (const std::string& path : paths)
        ASSERT_EQ(ReadBytes(path), AFTER) << path;
    ASSERT_TRUE(MoveFileA((dir / "sub").c_str(), (dir / "moved").c_str()));

    // The undo while the folder is away: the caption says what goes on.
    std::string captionDuring;
    CWorkerGate gate(paths[0]);
    const UndoSeen away = UndoInANewProgram([&](HWND h) {
        EXPECT_TRUE(gate.WaitReached(h));
        Driver::PumpUntil(h, [&] { return WindowText(h) == "Marrowquill - 正在撤销 3/4"; }, 30000);
        captionDuring = WindowText(h);
        gate.Open();
    });
    CFile::s_pFaults = nullptr;
    EXPECT_EQ(captionDuring, "Marrowquill - 正在撤销 3/4");
    char szAsk[160];
    snprintf(szAsk, sizeof szAsk, "撤销上次替换：恢复 1 个文件（共 %.1f MB），3 个文件已改变或不在，不恢复。继续吗？",
             static_cast<double>(strlen(BEFORE)) / (1024.0 * 1024.0));
    EXPECT_EQ(away.question, szAsk);
    std::vector<Row> expected;
    for (int i = 3; i >= 0; --i)
        expected.push_back({std::to_string(4 - i), paths[i], "", "", i == 0 ? "已撤销" : "找不到文件，未撤销"});
    EXPECT_EQ(Describe(away.rows), Describe(expected));
    EXPECT_EQ(ReadBytes(paths[0]), BEFORE);

    // The folder back under its name: the rest of the undo.
    ASSERT_TRUE(MoveFileA((dir / "moved").c_str(), (dir / "sub").c_str()));
    const UndoSeen back = UndoInANewProgram();
    EXPECT_EQ(back.question, AskFor(3, 3 * strlen(BEFORE)));
    expected.clear();
    for (int i = 3; i >= 1; --i)
        expected.push_back({std::to_string(4 - i), paths[i], "", "", "已撤销"});
    EXPECT_EQ(Describe(back.rows), Describe(expected));
    for (const std::string& path : paths)
        EXPECT_EQ(ReadBytes(path), BEFORE) << path;
    EXPECT_TRUE(ListDir(store.Path()).empty()) << "nothing left to undo, the journal gone";
}

TEST(Undo, AJournalThatCannotBeWrittenStopsTheRunBeforeTheFirstFile)
{
    CTempDir dir;
    WriteBytes(dir / "not-a-folder", "");
    CJournalHere here(dir / "not-a-folder\\undo");
    std::vector<std::string> paths = {dir / "a.txt", dir / "b.txt"};
    for (const std::string& path : paths)
        WriteBytes(path, BEFORE);
    std::vector<Row> rows;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        StartRun(h, paths);
        WaitForRunEnd(h);
        rows = Rows(h);
        Driver::Key(VK_ESCAPE)(h);
    });
    driver.Then(Driver::Click(IDC_REPLACE_ALL));
    driver.Then(Driver::Click(IDOK));  // the message
    EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
    EXPECT_EQ(driver.Pending(), 0u);
    ASSERT_GE(driver.Seen().size(), 3u);
    const std::string message = driver.Seen()[2].text;
    EXPECT_NE(message.find("撤销记录写不进去，替换已停止"), std::string::npos) << message;
    EXPECT_NE(message.find(dir / "a.txt"), std::string::npos) << message;
    for (const std::string& path : paths)
        EXPECT_EQ(ReadBytes(path), BEFORE) << path;
    EXPECT_EQ(Describe(rows), Describe(std::vector<Row>{{"1", paths[0], "", "", ""}, {"2", paths[1], "", "", ""}}));
    EXPECT_EQ(ListDir(dir.Path()).size(), 3u);
}

// The program ended from outside while its Replace-all run goes on, as a task manager or a power cut ends
// it: started again, its undo puts back each file the run had swapped and no other, and nothing of the
// run is left beside the files.
TEST(Undo, ARunEndedFromOutsidePartWayIsUndoneAfterARestartWhereItSwapped)
{
    ForgetSettings();
    // Files large enough that the run is caught while it goes on, and while one is being written.
    const std::string before = Repeat(BEFORE, 30000), after = Repeat(AFTER, 30000);
    const int FILES = 60;
    const struct Case {
        const char* name;
        bool bWhileWriting;  // ended while a file's new content is being written, not between files
    } cases[] = {
        {"between files", false},
        {"while a file's new content is written", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir, store;
        CJournalHere here(store.Path());
        MakeFiles(dir, FILES, before);
        const std::vector<std::string> namesBefore = Tree(dir.Path());

        std::vector<std::string> order;  // the files as the run takes them, its rows
        {
            CProgramProcess program(L"\"" + Widen(dir.Path()) + L"\"", dir.Path());
            ASSERT_NE(program.Window(), nullptr) << "no window captioned Marrowquill";
            for (const std::vector<std::wstring>& row : program.Rows())
                order.push_back(Narrow(row[1]));
            ASSERT_EQ(order.size(), static_cast<size_t>(FILES));
            HWND hMain = program.Window();
            SendMessageW(GetDlgItem(hMain, IDC_FIND), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"旧名字"));
            SendMessageW(GetDlgItem(hMain, IDC_REPLACE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"新的名字"));
            PostMessageW(GetDlgItem(hMain, IDC_EXECUTE), BM_CLICK, 0, 0);
            HWND hAsk = nullptr;
            for (int i = 0; i < 1200 && !(hAsk = program.DialogWith(IDC_REPLACE_ALL)); ++i)
                Sleep(50);
            ASSERT_NE(hAsk, nullptr) << "the first occurrence was not put to the user";
            PostMessageW(GetDlgItem(hAsk, IDC_REPLACE_ALL), BM_CLICK, 0, 0);
            // Looked at without opening a file, so that the run is not kept from any.
            auto swapped = [&](size_t i) { return SizeOf(order[i]) == after.size(); };
            auto newName = [&] { return Tree(dir.Path()) != namesBefore; };
            bool bCaught = false;
            for (int i = 0; i < 60000 && !bCaught; ++i) {
                bCaught = c.bWhileWriting ? swapped(0) && newName() : swapped(2);
                if (!bCaught)
                    Sleep(1);
            }
            ASSERT_TRUE(bCaught) << "the run was not seen going on";
            ASSERT_TRUE(program.End());
        }

        // Every file is whole, old or new; the run had swapped some and not all.
        std::vector<std::string> swapped;
        std::map<std::string, uint64_t> untouched;
        for (const std::string& path : order) {
            const std::string bytes = ReadBytes(path);
            ASSERT_TRUE(bytes == before || bytes == after) << path << " is neither the old content nor the new";
            if (bytes == after)
                swapped.push_back(path);
            else
                untouched[path] = IdOf(path);
        }
        ASSERT_FALSE(swapped.empty());
        ASSERT_LT(swapped.size(), order.size()) << "the run ended before it was ended from outside";
        EXPECT_EQ(Beside(namesBefore, Tree(dir.Path())), "") << "the run left something beside the files";

        const UndoSeen seen = UndoInANewProgram();
        EXPECT_EQ(seen.question, AskFor(swapped.size(), swapped.size() * before.size()));
        std::vector<Row> expected;
        for (auto it = swapped.rbegin(); it != swapped.rend(); ++it)
            expected.push_back({std::to_string(expected.size() + 1), *it, "", "", "已撤销"});
        EXPECT_EQ(Describe(seen.rows), Describe(expected));
        for (const std::string& path : order)
            EXPECT_TRUE(ReadBytes(path) == before) << path;
        for (const auto& file : untouched)
            EXPECT_EQ(IdOf(file.first), file.second) << file.first << ": the undo rewrote a file the run had not";
        EXPECT_EQ(Beside(namesBefore, Tree(dir.Path())), "") << "the undo left something beside the files";
        EXPECT_TRUE(ListDir(store.Path()).empty()) << "nothing left to undo, the journal gone";
    }
}

namespace {
const FILETIME OLD_CREATION = {0x2468ACE0, 0x01B00000};
const char OWN_ACCESS_LIST[] = "D:P(A;;FRFW;;;WD)(A;;FA;;;SY)";

// What a file is besides its content, as it reads back: attributes, owner and access list, the creation
// time where the system keeps one as it is set.
std::string NatureOf(const std::string& path, bool bCreation)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    char sz[64];
    snprintf(sz, sizeof sz, "attributes %08lx", data.dwFileAttributes);
    std::string nature = sz;
    if (bCreation) {
        snprintf(sz, sizeof sz, ", created %08lx%08lx", data.ftCreationTime.dwHighDateTime,
                 data.ftCreationTime.dwLowDateTime);
        nature += sz;
    }
    return nature + ", " + SecurityOf(path);
}

bool SetCreation(const std::string& path, const FILETIME& ft)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const BOOL bSet = SetFileTime(h, &ft, nullptr, nullptr);
    CloseHandle(h);
    const FILETIME read = CreationOf(path);
    return bSet && read.dwLowDateTime == ft.dwLowDateTime && read.dwHighDateTime == ft.dwHighDateTime;
}
}

// Undo puts the old content back and the file stays what it was: its attributes, creation time, owner and
// access list and streams, a link still a link to the file it leads to, both names of a file with two.
TEST(Undo, EachFileIsWhatItWasWithItsOldContent)
{
    CTempDir dir, store;
    CJournalHere here(store.Path());
    MakeDir(dir / "elsewhere");
    // What this system keeps is found on a file of its own, away from the user's.
    bool bCreation = false, bStreams = false, bLinks = false;
    {
        CTempDir probe;
        WriteBytes(probe / "p.txt", "");
        bCreation = SetCreation(probe / "p.txt", OLD_CREATION);
        WriteBytes(probe / "p.txt:extra", "");
        bStreams = ListDir(probe.Path()).size() == 1u;
        bLinks = MakeUnixLink(probe / "p.txt", probe / "link.txt") ||
                 CreateSymbolicLinkA((probe / "link.txt").c_str(), (probe / "p.txt").c_str(), 0);
    }
    if (!bCreation || !bStreams || !bLinks)
        printf("not on this system: %s%s%s\n", bCreation ? "" : "a creation time as it is set; ",
               bStreams ? "" : "alternate data streams; ", bLinks ? "" : "symbolic links");

    struct Case {
        const char* what;
        std::string row;   // the file as the run is given it
        std::string file;  // the file that is rewritten and put back
    };
    std::vector<Case> cases = {
        {"hidden, system, not indexed", dir / "attributes.txt", dir / "attributes.txt"},
        {"an owner and access list of its own", dir / "access.txt", dir / "access.txt"},
        {"two names", dir / "two names.txt", dir / "two names.txt"},
    };
    if (bCreation)
        cases.push_back({"an old creation time", dir / "created.txt", dir / "created.txt"});
    if (bStreams)
        cases.push_back({"a stream beside its content", dir / "stream.txt", dir / "stream.txt"});
    if (bLinks)
        cases.push_back({"a symbolic link", dir / "link.txt", dir / "elsewhere\\target.txt"});
    for (const Case& c : cases)
        WriteBytes(c.file, BEFORE);
    ASSERT_TRUE(SetFileAttributesA((dir / "attributes.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    ASSERT_TRUE(SetSecurity(dir / "access.txt", OWN_ACCESS_LIST));
    ASSERT_TRUE(CreateHardLinkA((dir / "elsewhere\\other name.txt").c_str(), (dir / "two names.txt").c_str(), nullptr));
    if (bCreation) {
        ASSERT_TRUE(SetCreation(dir / "created.txt", OLD_CREATION));
    }
    if (bStreams)
        WriteBytes(dir / "stream.txt:extra", "a stream of its own");
    if (bLinks) {
        ASSERT_TRUE(MakeUnixLink(dir / "elsewhere\\target.txt", dir / "link.txt") ||
                    CreateSymbolicLinkA((dir / "link.txt").c_str(), (dir / "elsewhere\\target.txt").c_str(), 0));
    }
    std::vector<std::string> natures, rows;
    for (const Case& c : cases) {
        natures.push_back(NatureOf(c.file, bCreation));
        rows.push_back(c.row);
    }
    const std::vector<std::string> namesBefore = Tree(dir.Path());

    {
        CMainDlg dlg;
        Driver driver;
        driver.Then([&](HWND h) {
            StartRun(h, rows);
            WaitForRunEnd(h);
            Driver::Key(VK_ESCAPE)(h);
        });
        driver.Then(Driver::Click(IDC_REPLACE_ALL));
        EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
        EXPECT_EQ(driver.Pending(), 0u);
    }
    for (const Case& c : cases)
        ASSERT_EQ(ReadBytes(c.file), AFTER) << c.what;

    const UndoSeen seen = UndoInANewProgram();
    std::vector<Row> expected;
    for (auto it = cases.rbegin(); it != cases.rend(); ++it)
        expected.push_back({std::to_string(expected.size() + 1), it->file, "", "", "已撤销"});
    EXPECT_EQ(Describe(seen.rows), Describe(expected));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(ReadBytes(c.row), BEFORE) << c.what;
        EXPECT_EQ(NatureOf(c.file, bCreation), natures[i]) << c.what;
    }
    EXPECT_EQ(ReadBytes(dir / "elsewhere\\other name.txt"), BEFORE) << "the other name";
    if (bStreams) {
        EXPECT_EQ(ReadBytes(dir / "stream.txt:extra"), "a stream of its own");
    }
    EXPECT_EQ(Beside(namesBefore, Tree(dir.Path())), "") << "something was left beside the files";
    // Still one file under two names, and a link that shows what its file holds.
    WriteBytes(dir / "elsewhere\\other name.txt", "changed");
    EXPECT_EQ(ReadBytes(dir / "two names.txt"), "changed") << "the two names are no longer one file";
    if (bLinks) {
        WriteBytes(dir / "elsewhere\\target.txt", "changed");
        EXPECT_EQ(ReadBytes(dir / "link.txt"), "changed") << "the link is no longer a link";
    }
}

// Nothing of a run or of its undo stands beside the user's files at any point: the folders listed before
// the run, at each of its questions or while it is held at a file, after it, while the undo is held at a
// file, and after the undo. The one name allowed is the new content of a file being written, between that
// file's own questions, under a name of the rewrite's.
TEST(Undo, NothingOfTheRunOrItsUndoIsEverBesideTheFiles)
{
    const struct Case {
        const char* name;
        bool bAsked;  // each occurrence asked and replaced; else Replace all, the run held at a file
    } cases[] = {
        {"asked occurrence by occurrence", true},
        {"replaced all, held at a file", false},
    };
    const std::string ONE = "旧名字 一\r\n";
    const std::string TWO = ONE + ONE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir, store;
        CJournalHere here(store.Path());
        MakeDir(dir / "sub");
        const std::vector<std::pair<std::string, std::string>> files = {
            {dir / "一.txt", ONE}, {dir / "sub\\二.txt", TWO}, {dir / "sub\\三.txt", ONE}, {dir / "四.txt", ONE}};
        std::vector<std::string> paths;
        for (const auto& f : files) {
            paths.push_back(f.first);
            WriteBytes(f.first, f.second);
        }
        const std::vector<std::string> namesBefore = Tree(dir.Path());
        std::string seenBeside;  // when, and what stood beside the files then
        auto look = [&](const std::string& when, bool bOwnNewFileAllowed = false) {
            const std::string diff = Beside(namesBefore, Tree(dir.Path()));
            const bool bOwnNewFile = diff.rfind(" +sub\\mq", 0) == 0 && diff.find(' ', 1) == std::string::npos &&
                                     diff.size() > 4 && diff.compare(diff.size() - 4, 4, ".tmp") == 0;
            if (!diff.empty() && !(bOwnNewFileAllowed && bOwnNewFile))
                seenBeside += when + ":" + diff + "; ";
        };

        {
            std::unique_ptr<CRunGate> gate(c.bAsked ? nullptr : new CRunGate(paths[2]));
            CMainDlg dlg;
            Driver driver;
            driver.Then([&](HWND h) {
                StartRun(h, paths);
                if (gate) {
                    EXPECT_TRUE(gate->WaitReached(h)) << "the run was not held";
                    look("the run held at the third file");
                    gate->Open();
                }
                WaitForRunEnd(h);
                Driver::Key(VK_ESCAPE)(h);
            });
            if (c.bAsked) {
                const char* questions[] = {"one", "two, the first", "two, the second", "three", "four"};
                for (const char* q : questions)
                    driver.Then([&, q](HWND h) {
                        look(std::string("asked about ") + q, strcmp(q, "two, the second") == 0);
                        Driver::Click(IDC_REPLACE_ONE)(h);
                    });
            } else {
                driver.Then(Driver::Click(IDC_REPLACE_ALL));
            }
            EXPECT_EQ(RunModal(g_app, dlg), IDCANCEL);
            EXPECT_EQ(driver.Pending(), 0u);
        }
        for (const auto& f : files)
            ASSERT_NE(ReadBytes(f.first), f.second) << f.first << " was not rewritten";
        look("after the run");

        // The undo goes from the last file back: held at the second, the last two are put back.
        CWorkerGate undoGate(paths[1]);
        const UndoSeen seen = UndoInANewProgram([&](HWND h) {
            EXPECT_TRUE(undoGate.WaitReached(h)) << "the undo was not held";
            look("the undo held at the second file");
            undoGate.Open();
        });
        for (const auto& f : files)
            EXPECT_EQ(ReadBytes(f.first), f.second) << f.first;
        EXPECT_EQ(seen.rows.size(), files.size());
        look("after the undo");
        EXPECT_EQ(seenBeside, "");
        EXPECT_TRUE(ListDir(store.Path()).empty()) << "nothing left to undo, the journal gone";
    }
}
