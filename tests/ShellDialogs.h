// Answering the system's file-open dialog and folder picker as a user does, for the tests.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

using DialogAct = std::function<void(HWND)>;

// Controls of the system's dialogs, as their templates number them.
const int FILE_NAME_BOX = 1148;    // the file-open dialog's file name box
const int FILE_TYPE_BOX = 1136;    // and its file type list
const int FOLDER_TREE = 14145;     // the folder picker's tree
const int FOLDER_TITLE = 14146;    // and the text above it

// The file-open dialog: a name typed into its file name box, then its Open button.
DialogAct OpenFile(const std::wstring& name, std::string* pFilterSeen = nullptr);
DialogAct OpenFile(const std::string& name, std::string* pFilterSeen = nullptr);

// The folder picker: from the desktop at the top of its tree, through the computer and the drive, down
// the folder names of the path, as a user opens node after node; then the folder chosen and OK pressed.
DialogAct PickFolder(const std::wstring& path, std::string* pTitleSeen = nullptr);
DialogAct PickFolder(const std::string& path, std::string* pTitleSeen = nullptr);
// The folder picker: the item right below the desktop that shows this name chosen, and OK pressed.
DialogAct PickDesktopItem(const std::wstring& name);

DialogAct Cancel();
DialogAct ClickOK();
