// Reading and writing the main dialog's job list and edit boxes as a user sees them, for the tests.
#pragma once
#include <windows.h>
#include <array>
#include <functional>
#include <string>
#include <vector>

class CMainDlg;
class CWinApp;

using Row = std::array<std::string, 5>;

// Runs the dialog modally as the program's main window, as the application does.
INT_PTR RunModal(CWinApp& app, CMainDlg& dlg);

HWND List(HWND hDlg);
std::string CellText(HWND hList, int nItem, int nSubItem);
// The cell as wide text: what the list shows, whatever the ANSI code page can spell.
std::wstring CellTextW(HWND hList, int nItem, int nSubItem);
void SetCell(HWND hList, int nItem, int nSubItem, const std::string& text);
// A row as an earlier session of adding and running would have left it.
void AddRow(HWND hDlg, const Row& row);
std::vector<Row> Rows(HWND hDlg);
std::string Describe(const std::vector<Row>& rows);

// Types into a box as the keyboard does: the focus goes there, the old text is selected and each
// character arrives as WM_CHAR (two for a character beyond the basic plane).
void Type(HWND hDlg, int nID, const std::wstring& text);
std::wstring BoxText(HWND hDlg, int nID);
// Types into a box as a keyboard with an input method does, through the queue: the focus goes there and
// each character comes as a key press of its own (VK_PACKET, two for a character beyond the basic
// plane), which the dialog's message loop turns into WM_CHAR. Done once the loop has run.
void TypeOnKeyboard(HWND hDlg, int nID, const std::wstring& text);
// Clicks the button once ready() holds, checked from a timer that the running modal loop calls.
void ClickWhen(HWND hButton, std::function<bool()> ready);
