// CShellVerbs: the program's item in the Explorer's right-click menu, for this user alone: a verb under
// HKEY_CURRENT_USER\Software\Classes for every file, for folders and for a folder's background, each
// starting one program file with what was clicked.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

class CShellVerbs {
public:
    // strProgram: the program file the verbs start.
    explicit CShellVerbs(std::wstring strProgram) : m_strProgram(std::move(strProgram)) {}

    // This process's own program file.
    static std::wstring ThisProgram();

    // Every verb is there and starts this program file (one a copy elsewhere left does not count).
    bool IsRegistered() const;
    // Writes the verbs, pointing at this program file. False, with GetError saying why, when the
    // registry refuses; what was written is taken away again.
    bool Register();
    // Removes every key Register writes, and the keys above them that are left empty; nothing else.
    bool Unregister();
    // What failed, for the user.
    const std::wstring& GetError() const { return m_strError; }

    // "/register" or "/unregister" as the command line's arguments after the program's own: does it,
    // says nothing on success and puts a message up on failure; the process's exit code. -1 for a
    // command line that names neither.
    static int RunCommand(const std::vector<std::wstring>& args);

    static const wchar_t VERB_TEXT[];

private:
    std::wstring CommandFor(LPCWSTR lpszArgument) const;

    std::wstring m_strProgram;
    std::wstring m_strError;
};
