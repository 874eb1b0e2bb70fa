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
// The selected rows, in order.
std::vector<int> Selected(HWND hDlg);
std::string Describe(const std::vector<Row>& rows);

// A batch run is going on: the execute button reads "停止(&S)".
bool RunGoing(HWND hDlg);
// Waits, the dialogs of the run answered by the driver, until the run is over; fails the test if it
// does not end within nTimeoutMs.
void WaitForRunEnd(HWND hDlg, DWORD nTimeoutMs = 300000);
// Presses the execute button, as the mouse does, and waits until the run it starts is over.
void RunToEnd(HWND hDlg);

// Where the list would be clicked: on row nItem, or (-1) on the empty space below the rows.
POINT ListPoint(HWND hDlg, int nItem);
// A right click as the mouse gives it: the cursor moves there, the button goes down and comes up. The
// list view waits for the button to come up in a loop of its own, or handles the release when it
// arrives; either way it has when this returns.
void RightClick(HWND hDlg, POINT pt);
// The popup menu window that this thread shows, or NULL.
HWND OpenMenuWindow();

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
