// Undo of the last run in the real main dialog: the run through the dialog, the program closed and
// started again, the undo asked for with Ctrl+Z or the job list's menu, its question answered, and the
// files and rows looked at; a journal that cannot be written stops the run before the first file.
#include "File.h"
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "menuxp/MenuXP.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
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
        uint64_t nBytes = 0;
        for (const File& f : files)
            nBytes += f.before.size();
        char szAsk[128];
        snprintf(szAsk, sizeof szAsk, "撤销上次替换：恢复 %d 个文件（共 %.1f MB）。继续吗？", static_cast<int>(std::size(files)),
                 static_cast<double>(nBytes) / (1024.0 * 1024.0));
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
        EXPECT_TRUE(ListDir(store.Path()).empty()) << "nothing left to undo, the journal gone";
    }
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
