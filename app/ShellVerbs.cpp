/*
 * Adds the program's command to the Explorer's context menu by writing registry keys for the
 * current user, and takes it away again. RunCommand is the way in from the command line: it makes
 * an object for the running program, calls Register or Unregister, and shows the error text when
 * that fails. Both walk the same table of places, so the one deletes what the other writes.
 * IsRegistered compares the commands stored there with those this program would write.
 */
#include "app/ShellVerbs.h"

const wchar_t CShellVerbs::VERB_TEXT[] = L"用 Marrowquill 替换(&M)";

namespace {
const wchar_t CLASSES[] = L"Software\\Classes\\";
// Starts with a backslash because it is joined straight to a class: "*" gives
// Software\Classes\*\shell\Marrowquill.
const wchar_t VERB[] = L"\\shell\\Marrowquill";
const wchar_t ROOT_NAME[] = L"HKEY_CURRENT_USER\\";

// Where the verb goes, and what the Explorer puts in its command line: "%1" the file or folder clicked,
// "%V" the folder whose background was clicked.
const struct {
    LPCWSTR lpszClass;
    LPCWSTR lpszArgument;
} PLACES[] = {
    {L"*", L"%1"},
    {L"Directory", L"%1"},
    {L"Directory\\Background", L"%V"},
};
// The keys above the verbs, deepest first, taken away by Unregister when nothing is left in them.
const LPCWSTR PARENTS[] = {
    L"*\\shell", L"*", L"Directory\\Background\\shell", L"Directory\\Background", L"Directory\\shell", L"Directory",
};

std::wstring SystemReason(LSTATUS nStatus)
{
    LPWSTR lpszText = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(nStatus), 0, reinterpret_cast<LPWSTR>(&lpszText), 0, nullptr);
    std::wstring strText = lpszText ? lpszText : L"";
    ::LocalFree(lpszText);
    // The text is set in brackets inside a longer sentence, so its own line break and full stop
    // go.
    while (!strText.empty() && (strText.back() == L'\n' || strText.back() == L'\r' || strText.back() == L' ' ||
                                strText.back() == L'.' || strText.back() == L'。'))
        strText.pop_back();
    // With no system text for the code, the number has to do.
    if (strText.empty())
        strText = L"错误 " + std::to_wstring(nStatus);
    return strText;
}

// A null lpszName sets the key's default value. The size counts the closing zero.
LSTATUS SetString(const std::wstring& strKey, LPCWSTR lpszName, const std::wstring& strValue)
{
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, strKey.c_str(), lpszName, REG_SZ, strValue.c_str(),
                             static_cast<DWORD>((strValue.size() + 1) * sizeof(wchar_t)));
}

bool IsEmptyKey(const std::wstring& strKey)
{
    HKEY hKey = nullptr;
    // A key that cannot be opened or queried counts as not empty, so that Unregister leaves it
    // alone.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, strKey.c_str(), 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return false;
    DWORD nSubKeys = 0, nValues = 0;
    const LSTATUS nStatus = ::RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &nSubKeys, nullptr, nullptr, &nValues,
                                               nullptr, nullptr, nullptr, nullptr);
    ::RegCloseKey(hKey);
    return nStatus == ERROR_SUCCESS && nSubKeys == 0 && nValues == 0;
}
}

std::wstring CShellVerbs::ThisProgram()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD cch = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit is cut and the buffer's full size returned, so only a smaller
        // count means the whole path. The buffer grows from 260 to 520 to 1040 characters and so
        // on. A failed call returns 0 and ends here with an empty string.
        if (cch < path.size())
            return std::wstring(path.data(), cch);
        path.resize(path.size() * 2);
    }
}

std::wstring CShellVerbs::CommandFor(LPCWSTR lpszArgument) const
{
    // Both parts are quoted, so that a program path or a clicked name with spaces stays one
    // argument.
    return L"\"" + m_strProgram + L"\" \"" + lpszArgument + L"\"";
}

bool CShellVerbs::IsRegistered() const
{
    for (const auto& place : PLACES) {
        const std::wstring strKey = CLASSES + std::wstring(place.lpszClass) + VERB + L"\\command";
        wchar_t command[4096];
        DWORD cb = sizeof command;
        // One place that is missing, unreadable, too long for the buffer or naming another program
        // file makes the whole answer false. Letter case does not count, as in file names.
        if (::RegGetValueW(HKEY_CURRENT_USER, strKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command, &cb) !=
                ERROR_SUCCESS ||
            ::CompareStringOrdinal(command, -1, CommandFor(place.lpszArgument).c_str(), -1, TRUE) != CSTR_EQUAL)
            return false;
    }
    return true;
}

bool CShellVerbs::Register()
{
    m_strError.clear();
    for (const auto& place : PLACES) {
        const std::wstring strKey = CLASSES + std::wstring(place.lpszClass) + VERB;
        // The Explorer starts one process per item selected for a verb with a command line, whatever the
        // verb says; only a verb served by a COM object gets them all at once, which a program without
        // an installer does not register. "Player" shows the verb for any number of items (without it,
        // for at most 15), and the one window gathers what the processes bring.
        const struct {
            std::wstring strKey;
            LPCWSTR lpszName;
            std::wstring strValue;
        } values[] = {
            {strKey, nullptr, VERB_TEXT},
            {strKey, L"Icon", m_strProgram + L",0"},
            {strKey, L"MultiSelectModel", L"Player"},
            {strKey + L"\\command", nullptr, CommandFor(place.lpszArgument)},
        };
        for (const auto& value : values) {
            const LSTATUS nStatus = SetString(value.strKey, value.lpszName, value.strValue);
            if (nStatus != ERROR_SUCCESS) {
                // Built before Unregister runs, which clears m_strError and may put a failure of
                // its own there; the first cause is what the user is to see. Unregister clears all
                // the places, not just those written in this call, so no half of a menu is left.
                const std::wstring strError = L"不能添加资源管理器右键菜单项：注册表项“" + std::wstring(ROOT_NAME) +
                                              value.strKey + L"”写不进去（" + SystemReason(nStatus) + L"）。";
                Unregister();
                m_strError = strError;
                return false;
            }
        }
    }
    return true;
}

bool CShellVerbs::Unregister()
{
    m_strError.clear();
    for (const auto& place : PLACES) {
        const std::wstring strKey = CLASSES + std::wstring(place.lpszClass) + VERB;
        const LSTATUS nStatus = ::RegDeleteTreeW(HKEY_CURRENT_USER, strKey.c_str());
        // A key that is not there is already as wanted. After a real failure the loop still goes
        // on to the other places, and the first error is the one kept.
        if (nStatus != ERROR_SUCCESS && nStatus != ERROR_FILE_NOT_FOUND && m_strError.empty())
            m_strError = L"不能去掉资源管理器右键菜单项：注册表项“" + std::wstring(ROOT_NAME) + strKey + L"”删不掉（" +
                         SystemReason(nStatus) + L"）。";
    }
    for (LPCWSTR lpszParent : PARENTS) {
        const std::wstring strKey = CLASSES + std::wstring(lpszParent);
        // Other programs may keep verbs under these keys, and RegDeleteKeyW would delete a key
        // that still holds values, hence the check. Removing an empty "*\shell" is what can leave
        // "*" empty for the next turn. A key that stays behind here is not reported as an error.
        if (IsEmptyKey(strKey))
            ::RegDeleteKeyW(HKEY_CURRENT_USER, strKey.c_str());
    }
    return m_strError.empty();
}

// Gives -1 when the first argument is neither command, and the caller then starts up as usual; 0
// or 1 is the exit code of a command carried out or failed. Only the first argument is looked at:
// "/register" after a path is no command.
int CShellVerbs::RunCommand(const std::vector<std::wstring>& args)
{
    if (args.empty())
        return -1;
    const bool bRegister = ::CompareStringOrdinal(args[0].c_str(), -1, L"/register", -1, TRUE) == CSTR_EQUAL;
    if (!bRegister && ::CompareStringOrdinal(args[0].c_str(), -1, L"/unregister", -1, TRUE) != CSTR_EQUAL)
        return -1;
    std::wstring strError;
    // Refused before the registry is touched.
    if (args.size() > 1) {
        strError = L"“" + args[0] + L"”后面不能再有别的参数。";
    } else {
        CShellVerbs verbs(ThisProgram());
        if (!(bRegister ? verbs.Register() : verbs.Unregister()))
            strError = verbs.GetError();
    }
    if (strError.empty())
        return 0;
    ::MessageBoxW(nullptr, strError.c_str(), L"Marrowquill", MB_OK | MB_ICONERROR);
    return 1;
}
