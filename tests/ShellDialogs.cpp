/*
 * Builds function objects that answer one system dialog when called with its window. They read the
 * dialog's controls with window messages, set the name or select the tree item, and then post a
 * click on a button, so the call returns before the dialog acts on it. If a control, folder or
 * item is not found, they record a test failure and cancel the dialog, so that its modal loop does
 * not keep the test waiting. Texts asked for through a pointer are written during that call, so
 * the string must still be alive then.
 */
#include "ShellDialogs.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <algorithm>
#include <vector>

namespace {
std::wstring TreeItemText(HWND hTree, HTREEITEM hItem)
{
    wchar_t buf[MAX_PATH] = {};
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = hItem;
    tv.pszText = buf;
    tv.cchTextMax = MAX_PATH;
    SendMessageW(hTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    return buf;
}

// The handles are gathered before the caller sees them, so a caller may open further nodes while
// it goes through the list. A node with nothing inside gives an empty list.
std::vector<HTREEITEM> Children(HWND hTree, HTREEITEM hItem)
{
    // Opening a node is what makes the picker list what is inside it.
    SendMessageW(hTree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(hItem));
    std::vector<HTREEITEM> items;
    for (auto h = reinterpret_cast<HTREEITEM>(SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(hItem)));
         h; h = reinterpret_cast<HTREEITEM>(SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(h))))
        items.push_back(h);
    return items;
}

HTREEITEM Desktop(HWND hTree)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
}

void Choose(HWND h, HWND hTree, HTREEITEM hItem)
{
    // The selection is sent and the click posted, so the item is already selected when OK is
    // handled.
    SendMessageW(hTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hItem));
    PostMessageW(GetDlgItem(h, IDOK), BM_CLICK, 0, 0);
}
}

DialogAct OpenFile(const std::wstring& name, std::string* pFilterSeen)
{
    return [name, pFilterSeen](HWND h) {
        if (pFilterSeen)
            *pFilterSeen = WindowText(GetDlgItem(h, FILE_TYPE_BOX));
        HWND hBox = GetDlgItem(h, FILE_NAME_BOX);
        // The box is an edit inside a combo box inside an extended combo box, all with the same id.
        for (HWND hInner; hBox && (hInner = GetDlgItem(hBox, FILE_NAME_BOX)) != nullptr;)
            hBox = hInner;
        // Without the box there is nowhere to put the name, and pressing OK would answer with
        // whatever the dialog held.
        if (!hBox) {
            ADD_FAILURE() << "the file-open dialog has no file name box";
            PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        SetFocus(hBox);
        SendMessageW(hBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        PostMessageW(GetDlgItem(h, IDOK), BM_CLICK, 0, 0);
    };
}

DialogAct OpenFile(const std::string& name, std::string* pFilterSeen)
{
    return OpenFile(Widen(name), pFilterSeen);
}

DialogAct PickFolder(const std::wstring& path, std::string* pTitleSeen)
{
    return [path, pTitleSeen](HWND h) {
        if (pTitleSeen)
            *pTitleSeen = WindowText(GetDlgItem(h, FOLDER_TITLE));
        HWND hTree = GetDlgItem(h, FOLDER_TREE);
        // The drive stands in the computer's node as "label (C:)".
        const std::wstring drive = L"(" + path.substr(0, 2) + L")";
        // The computer's node is not sought by its name: the items below the desktop are opened in
        // turn until one has a child that shows the drive.
        HTREEITEM hItem = nullptr;
        for (HTREEITEM hPlace : Children(hTree, Desktop(hTree))) {
            if (TreeItemText(hTree, hPlace) == L"/")
                continue;  // the Unix file system, which Wine shows on the desktop
            for (HTREEITEM hChild : Children(hTree, hPlace))
                if (TreeItemText(hTree, hChild).find(drive) != std::wstring::npos)
                    hItem = hChild;
            if (hItem)
                break;
        }
        // Index 3 is just past "C:\". For "C:\data\logs" the first round ends at 7 and takes
        // "data", the second starts at 8, finds no backslash, ends at the size 12 and takes
        // "logs"; start is then 13 and the loop stops. For "C:\" alone no round runs and the drive
        // itself is chosen.
        size_t start = 3;
        while (hItem && start < path.size()) {
            const size_t end = std::min(path.find(L'\\', start), path.size());
            const std::wstring name = path.substr(start, end - start);
            HTREEITEM hFound = nullptr;
            std::wstring seen;
            for (HTREEITEM hChild : Children(hTree, hItem)) {
                seen += L"\"" + TreeItemText(hTree, hChild) + L"\" ";
                // Compared without regard to case, as Windows compares file names.
                if (lstrcmpiW(TreeItemText(hTree, hChild).c_str(), name.c_str()) == 0)
                    hFound = hChild;
            }
            if (!hFound)
                ADD_FAILURE() << "no \"" << Narrow(name) << "\" in the folder picker's tree among " << Narrow(seen);
            // A null here ends the walk and leads to the cancel below.
            hItem = hFound;
            start = end + 1;
        }
        if (!hItem) {
            ADD_FAILURE() << "could not reach " << Narrow(path) << " in the folder picker";
            PostMessageW(GetDlgItem(h, IDCANCEL), BM_CLICK, 0, 0);
            return;
        }
        Choose(h, hTree, hItem);
    };
}

DialogAct PickFolder(const std::string& path, std::string* pTitleSeen)
{
    return PickFolder(Widen(path), pTitleSeen);
}

// Unlike the folder names of PickFolder, this name must match exactly, case included, and the
// first match is taken.
DialogAct PickDesktopItem(const std::wstring& name)
{
    return [name](HWND h) {
        HWND hTree = GetDlgItem(h, FOLDER_TREE);
        std::wstring seen;
        for (HTREEITEM hItem : Children(hTree, Desktop(hTree))) {
            seen += L"\"" + TreeItemText(hTree, hItem) + L"\" ";
            if (TreeItemText(hTree, hItem) == name) {
                Choose(h, hTree, hItem);
                return;
            }
        }
        ADD_FAILURE() << "no \"" << Narrow(name) << "\" below the desktop in the folder picker among " << Narrow(seen);
        PostMessageW(GetDlgItem(h, IDCANCEL), BM_CLICK, 0, 0);
    };
}

DialogAct Cancel()
{
    return [](HWND h) { PostMessageW(GetDlgItem(h, IDCANCEL), BM_CLICK, 0, 0); };
}

// Accepts what the dialog already shows, changing nothing in it first.
DialogAct ClickOK()
{
    return [](HWND h) { PostMessageW(GetDlgItem(h, IDOK), BM_CLICK, 0, 0); };
}
