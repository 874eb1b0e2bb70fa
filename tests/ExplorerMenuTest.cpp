// The program's item in the Explorer's right-click menu, as the registry holds it: written and taken away
// by the real program's /register and /unregister, and by the check item in the main dialog's system
// menu; a registry that refuses the write.
#include "WinApp.h"
#include "mainwnd/MainDlg.h"
#include "res/resource.h"
#include "JobListRows.h"
#include "ProgramProcess.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {
using Driver = CDialogDriver;

CWinApp g_app;

const wchar_t CLASSES[] = L"Software\\Classes";
const std::wstring VERB_TEXT = L"用 Marrowquill 替换(&M)";

// The places the verb goes, and the argument its command line ends with.
const struct Place {
    const wchar_t* key;
    const wchar_t* argument;
} PLACES[] = {
    {L"Software\\Classes\\*\\shell\\Marrowquill", L"%1"},
    {L"Software\\Classes\\Directory\\shell\\Marrowquill", L"%1"},
    {L"Software\\Classes\\Directory\\Background\\shell\\Marrowquill", L"%V"},
};

std::wstring ThisProgram()
{
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return path;
}

std::wstring Hex(const BYTE* p, DWORD n)
{
    std::wstring s;
    wchar_t sz[4];
    for (DWORD i = 0; i < n; ++i) {
        swprintf(sz, 4, L"%02x", p[i]);
        s += sz;
    }
    return s;
}

// Every key and value under a key of HKEY_CURRENT_USER, one line each, in order.
void ListKeys(const std::wstring& path, std::vector<std::wstring>& lines)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
        lines.push_back(path + L" (cannot open)");
        return;
    }
    lines.push_back(path);
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD cchName = 16384;
        BYTE data[8192];
        DWORD cbData = sizeof data, dwType = 0;
        const LSTATUS n = RegEnumValueW(hKey, i, name, &cchName, nullptr, &dwType, data, &cbData);
        if (n == ERROR_NO_MORE_ITEMS)
            break;
        lines.push_back(path + L" [" + name + L"] " + std::to_wstring(dwType) + L" " +
                        (n == ERROR_SUCCESS ? Hex(data, cbData) : L"(too long)"));
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD cchName = 256;
        if (RegEnumKeyExW(hKey, i, name, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(hKey);
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names)
        ListKeys(path + L"\\" + name, lines);
}

std::vector<std::wstring> ClassesKeys()
{
    std::vector<std::wstring> lines;
    ListKeys(CLASSES, lines);
    return lines;
}

// What one listing has that the other lacks, for a failure's message.
std::string Difference(const std::vector<std::wstring>& before, const std::vector<std::wstring>& after)
{
    std::string s;
    for (const std::wstring& line : after)
        if (std::find(before.begin(), before.end(), line) == before.end())
            s += "\n+ " + Narrow(line);
    for (const std::wstring& line : before)
        if (std::find(after.begin(), after.end(), line) == after.end())
            s += "\n- " + Narrow(line);
    return s;
}

// A string value, or "(none)".
std::wstring StringValue(const std::wstring& key, const wchar_t* name)
{
    wchar_t value[4096] = {};
    DWORD cb = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &cb) != ERROR_SUCCESS)
        return L"(none)";
    return value;
}

void SetStringValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The verbs as a program file registers them, compared one value at a time; "" when they are so.
std::string VerbsFor(const std::wstring& program)
{
    std::string s;
    for (const Place& place : PLACES) {
        const std::wstring key = place.key;
        const std::wstring expected[][2] = {
            {StringValue(key, nullptr), VERB_TEXT},
            {StringValue(key, L"Icon"), program + L",0"},
            {StringValue(key, L"MultiSelectModel"), L"Player"},
            {StringValue(key + L"\\command", nullptr), L"\"" + program + L"\" \"" + place.argument + L"\""},
        };
        for (const auto& pair : expected)
            if (pair[0] != pair[1])
                s += "\n" + Narrow(key) + ": " + Narrow(pair[0]) + " instead of " + Narrow(pair[1]);
    }
    return s;
}

// The real program with a command line and no window to wait for; its exit code, once it has ended
// by itself.
DWORD RunProgram(const std::wstring& args)
{
    CTempDir dir;
    CProgramProcess program(args, dir.Path(), CProgramProcess::FOR_NOTHING);
    EXPECT_TRUE(program.WaitForEnd(60000)) << Narrow(args) << " did not end by itself";
    EXPECT_EQ(program.LookForWindow(), nullptr);
    return program.ExitCode();
}

// Takes away what a test left: the verbs, and keys it made for its case.
void RemoveKeys(const std::vector<std::wstring>& keys)
{
    for (const std::wstring& key : keys)
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}
}

TEST(ExplorerMenu, RegisterWritesTheVerbsAndUnregisterTakesAwayOnlyThem)
{
    const std::wstring program = CProgramProcess::ProgramFile();
    const std::wstring others[] = {L"Software\\Classes\\*\\shell\\AnotherTool",
                                   L"Software\\Classes\\Directory\\Background\\shell\\AnotherTool"};
    const struct Case {
        const char* name;
        bool bOthers;  // another program's verbs beside ours, and a value of its own above them
    } cases[] = {
        {"nothing of anyone's there before", false},
        {"another program's verbs there before", true},
    };
    // Every Windows system has the user's classes key; a new Wine prefix has it only once something
    // wrote under it.
    HKEY hClasses = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_READ, nullptr, &hClasses,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hClasses);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveKeys({L"Software\\Classes\\*", L"Software\\Classes\\Directory"});
        if (c.bOthers) {
            for (const std::wstring& key : others)
                SetStringValue(key + L"\\command", nullptr, L"\"C:\\tools\\other.exe\" \"%1\"");
            SetStringValue(L"Software\\Classes\\Directory", L"EditFlags", L"x");
        }
        const std::vector<std::wstring> before = ClassesKeys();

        EXPECT_EQ(RunProgram(L"/register"), 0u);
        EXPECT_EQ(VerbsFor(program), "");
        // Again: the same, nothing twice.
        EXPECT_EQ(RunProgram(L"/REGISTER"), 0u);
        EXPECT_EQ(VerbsFor(program), "");

        EXPECT_EQ(RunProgram(L"/unregister"), 0u);
        EXPECT_EQ(Difference(before, ClassesKeys()), "");
        EXPECT_EQ(RunProgram(L"/unregister"), 0u) << "nothing to take away";
        EXPECT_EQ(Difference(before, ClassesKeys()), "");
        RemoveKeys({L"Software\\Classes\\*", L"Software\\Classes\\Directory"});
    }
}

namespace {
// While it lives, a key of HKEY_CURRENT_USER that this user may read and not write; made empty where
// there is none.
class CReadOnlyKey {
public:
    explicit CReadOnlyKey(const std::wstring& path) : m_path(path)
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | WRITE_DAC, nullptr, &m_hKey,
                        nullptr);
        SetAccess(L"D:P(A;;KR;;;WD)");
    }
    ~CReadOnlyKey()
    {
        SetAccess(L"D:P(A;;KA;;;WD)");
        if (m_hKey)
            RegCloseKey(m_hKey);
    }
    // A writer is refused.
    bool Refuses() const
    {
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS)
            return true;
        RegCloseKey(hKey);
        return false;
    }

private:
    void SetAccess(const wchar_t* pszSddl)
    {
        PSECURITY_DESCRIPTOR pSecurity = nullptr;
        if (m_hKey && ConvertStringSecurityDescriptorToSecurityDescriptorW(pszSddl, SDDL_REVISION_1, &pSecurity, nullptr))
            RegSetKeySecurity(m_hKey, DACL_SECURITY_INFORMATION, pSecurity);
        LocalFree(pSecurity);
    }

    std::wstring m_path;
    HKEY m_hKey = nullptr;
};
}

TEST(ExplorerMenu, ARegistryThatRefusesTheWriteGivesAMessageAndAnExitCode)
{
    RemoveKeys({L"Software\\Classes\\*", L"Software\\Classes\\Directory"});
    std::wstring message;
    DWORD dwExit = 0;
    std::vector<std::wstring> before, after;
    {
        // The verb's key for a folder's background is there, and cannot be written.
        const CReadOnlyKey locked(PLACES[2].key);
        ASSERT_TRUE(locked.Refuses());
        before = ClassesKeys();
        CTempDir dir;
        CProgramProcess program(L"/register", dir.Path(), CProgramProcess::FOR_NOTHING);
        HWND hBox = nullptr;
        for (int i = 0; i < 1200 && !(hBox = program.DialogWith(IDOK)) && !program.WaitForEnd(0); ++i)
            Sleep(50);
        ASSERT_NE(hBox, nullptr) << "no message";
        message = WideWindowText(GetDlgItem(hBox, 0xFFFF));
        EXPECT_EQ(WindowText(hBox), "Marrowquill");
        EXPECT_EQ(program.LookForWindow(), nullptr) << "no main window";
        EXPECT_FALSE(program.WaitForEnd(300)) << "the program waits for the message to be read";
        PostMessageW(GetDlgItem(hBox, IDOK), BM_CLICK, 0, 0);
        ASSERT_TRUE(program.WaitForEnd(60000));
        dwExit = program.ExitCode();
        after = ClassesKeys();
    }
    EXPECT_NE(dwExit, 0u);
    EXPECT_NE(message.find(L"不能添加资源管理器右键菜单项"), std::wstring::npos) << Narrow(message);
    EXPECT_NE(message.find(L"HKEY_CURRENT_USER\\" + std::wstring(PLACES[2].key)), std::wstring::npos)
        << Narrow(message);
    // The verbs written before the refusal are taken away again. Whether the locked key itself can go
    // is the system's to say.
    std::vector<std::wstring> added;
    for (const std::wstring& line : after)
        if (std::find(before.begin(), before.end(), line) == before.end())
            added.push_back(line);
    EXPECT_EQ(Difference({}, added), "");
    RemoveKeys({L"Software\\Classes\\*", L"Software\\Classes\\Directory"});
}

namespace {
// The system menu as the user opens it (Alt+Space): what the item shows, read while the menu is open,
// and then the item chosen with the arrow keys and Enter.
struct SystemMenuLook {
    bool bSeen = false;
    bool bChecked = false;
    bool bChosen = false;
    std::string text;
};
SystemMenuLook g_look;
HWND g_hMenuDlg = nullptr;

void PressKey(UINT vk)
{
    const LPARAM lScan = static_cast<LPARAM>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageA(g_hMenuDlg, WM_KEYDOWN, vk, lScan | 1);
    PostMessageA(g_hMenuDlg, WM_KEYUP, vk, lScan | 0xC0000001);
}

void CALLBACK OnSystemMenuTimer(HWND, UINT, UINT_PTR, DWORD)
{
    HWND hMenuWnd = OpenMenuWindow();
    if (!hMenuWnd || g_look.bChosen)
        return;
    HMENU hMenu = reinterpret_cast<HMENU>(SendMessageA(hMenuWnd, MN_GETHMENU, 0, 0));
    const UINT nState = GetMenuState(hMenu, IDM_SHELLVERBS, MF_BYCOMMAND);
    if (!g_look.bSeen) {
        g_look.bSeen = true;
        g_look.bChecked = (nState & MF_CHECKED) != 0;
        char text[128] = {};
        GetMenuStringA(hMenu, IDM_SHELLVERBS, text, sizeof text, MF_BYCOMMAND);
        g_look.text = text;
    }
    g_look.bChosen = (nState & MF_HILITE) != 0;
    PressKey(g_look.bChosen ? VK_RETURN : VK_UP);
}

// Opens the system menu, reads the item and chooses it; done once the choice has been carried out.
SystemMenuLook OpenSystemMenuAndChoose(HWND h)
{
    g_look = SystemMenuLook();
    g_hMenuDlg = h;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, OnSystemMenuTimer);
    SendMessageW(h, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
    KillTimer(nullptr, timer);
    // The choice comes as a message of its own once the menu has closed.
    Driver::PumpUntil(h, [] { return false; }, 100);
    return g_look;
}
}

TEST(ExplorerMenu, TheSystemMenuItemChecksAndUnchecksTheVerbsOfThisProgram)
{
    RemoveKeys({L"Software\\Classes\\*", L"Software\\Classes\\Directory"});
    const std::vector<std::wstring> before = ClassesKeys();
    std::vector<SystemMenuLook> looks;
    std::string verbsAfterCheck;
    std::vector<std::wstring> keysAfterUncheck;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        looks.push_back(OpenSystemMenuAndChoose(h));
        verbsAfterCheck = VerbsFor(ThisProgram());
        looks.push_back(OpenSystemMenuAndChoose(h));
        keysAfterUncheck = ClassesKeys();
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    ASSERT_EQ(looks.size(), 2u);
    for (const SystemMenuLook& look : looks) {
        EXPECT_TRUE(look.bChosen) << "the system menu did not open, or its item was not reached";
        EXPECT_EQ(look.text, "添加到资源管理器右键菜单(&X)");
    }
    EXPECT_FALSE(looks[0].bChecked) << "nothing registered";
    EXPECT_EQ(verbsAfterCheck, "") << "checked, the verbs start this program";
    EXPECT_TRUE(looks[1].bChecked) << "once checked";
    EXPECT_EQ(Difference(before, keysAfterUncheck), "") << "unchecked, no key of ours is left";
    RemoveKeys({L"Software\\Classes\\*", L"Software\\Classes\\Directory"});
}

TEST(ExplorerMenu, TheCheckMarkFollowsTheRegistryAsOtherStartsLeftIt)
{
    RemoveKeys({L"Software\\Classes\\*", L"Software\\Classes\\Directory"});
    const std::vector<std::wstring> before = ClassesKeys();
    const std::wstring here = ThisProgram();
    std::vector<SystemMenuLook> looks;
    std::vector<std::wstring> keysAfterUncheck;
    std::string verbsAfterCheck;
    CMainDlg dlg;
    Driver driver;
    driver.Then([&](HWND h) {
        // Another start of this program file wrote the verbs while the window was open.
        for (const Place& place : PLACES)
            SetStringValue(std::wstring(place.key) + L"\\command", nullptr,
                           L"\"" + here + L"\" \"" + place.argument + L"\"");
        looks.push_back(OpenSystemMenuAndChoose(h));
        keysAfterUncheck = ClassesKeys();
        // A copy of the program elsewhere points them at itself.
        EXPECT_EQ(RunProgram(L"/register"), 0u);
        looks.push_back(OpenSystemMenuAndChoose(h));
        verbsAfterCheck = VerbsFor(here);
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunModal(g_app, dlg);
    EXPECT_EQ(driver.Pending(), 0u);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_TRUE(looks[0].bChosen && looks[1].bChosen);
    EXPECT_TRUE(looks[0].bChecked) << "the verbs start this program file";
    EXPECT_EQ(Difference(before, keysAfterUncheck), "") << "unchecked, no key of ours is left";
    EXPECT_FALSE(looks[1].bChecked) << "the verbs start a copy elsewhere";
    EXPECT_EQ(verbsAfterCheck, "") << "checked, the verbs start this program file again";
    RemoveKeys({L"Software\\Classes\\*", L"Software\\Classes\\Directory"});
}
