// CDataExchange: one transfer between a dialog's controls and its members, and the DDX/DDV routines.
#pragma once
#include "String.h"
#include "StringW.h"

class CWnd;
class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    // Moves the focus to the last control exchanged and ends the transfer.
    [[noreturn]] void Fail();
    HWND PrepareCtrl(int nIDC);

    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CDialog* m_pDlgWnd;
    HWND m_hWndLastControl = nullptr;
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// The box's text in the ANSI code page: a character the code page lacks comes out as its default
// character.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// The box's text as it is.
void DDX_Text(CDataExchange* pDX, int nIDC, CStringW& value);
// Limits the edit box on the way in; refuses a longer text on the way out.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
// The same limit for a wide text, measured as the ANSI code page would hold it, so that a member made
// wide keeps its limit: a character the code page lacks counts two bytes for each of its UTF-16 units.
void DDV_MaxChars(CDataExchange* pDX, const CStringW& value, int nChars);
