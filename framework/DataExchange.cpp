/*
 * Moves text between a dialog's controls and its variables, with m_bSaveAndValidate choosing the
 * direction. PrepareCtrl records the control it looked up, and both the length checks and Fail
 * rely on that record, so a DDV call must come straight after the DDX call for the same control. A
 * refused value shows a box and then throws CUserException, which CDialog::UpdateData catches and
 * turns into FALSE, so the later routines of that exchange do not run.
 */
#include "DataExchange.h"
#include "Dialog.h"
#include "UserException.h"
#include "WinApp.h"

void CDataExchange::Fail()
{
    if (m_hWndLastControl)
        ::SetFocus(m_hWndLastControl);
    throw CUserException();
}

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    m_hWndLastControl = ::GetDlgItem(m_pDlgWnd->GetSafeHwnd(), nIDC);
    return m_hWndLastControl;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // Attaching once is enough: the exchange runs again on OK, and that second pass leaves both
    // rControl and the recorded last control as they were.
    if (!rControl.GetSafeHwnd())
        rControl.Attach(pDX->PrepareCtrl(nIDC));
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        const int n = ::GetWindowTextLengthA(hCtrl);
        ::GetWindowTextA(hCtrl, value.GetBuffer(n + 1), n + 1);
        value.ReleaseBuffer();
    } else {
        ::SetWindowTextA(hCtrl, value);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, CStringW& value)
{
    HWND hCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        const int n = ::GetWindowTextLengthW(hCtrl);
        ::GetWindowTextW(hCtrl, value.GetBuffer(n + 1), n + 1);
        value.ReleaseBuffer();
    } else {
        ::SetWindowTextW(hCtrl, value);
    }
}

namespace {
void RefuseLength(CDataExchange* pDX, int nChars)
{
    CString strMessage;
    strMessage.Format("“请填入不多于%d个的字符。”", nChars);
    ::MessageBoxA(pDX->m_pDlgWnd->GetSafeHwnd(), strMessage, CWinApp::GetAppTitle(), MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

// value's length in the ANSI code page, a character it lacks taken as two bytes a unit.
int AnsiLength(const CStringW& value)
{
    int nBytes = 0;
    char bytes[8];
    for (int i = 0; i < value.GetLength(); ++i) {
        const wchar_t u = value[i];
        const bool bPair = IS_HIGH_SURROGATE(u) && i + 1 < value.GetLength() && IS_LOW_SURROGATE(value[i + 1]);
        const int nUnits = bPair ? 2 : 1;
        BOOL bDefault = FALSE;
        const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, value.GetString() + i, nUnits, bytes,
                                            sizeof bytes, nullptr, &bDefault);
        // In code page 936, "a中" gives 1 + 2 = 3. A surrogate pair the code page lacks sets
        // bDefault and counts 2 * 2 = 4.
        nBytes += n > 0 && !bDefault ? n : 2 * nUnits;
        // Steps over the low surrogate, already counted with its high one.
        i += nUnits - 1;
    }
    return nBytes;
}
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars)
{
    if (!pDX->m_bSaveAndValidate) {
        if (pDX->m_hWndLastControl)
            ::SendMessageA(pDX->m_hWndLastControl, EM_LIMITTEXT, nChars, 0);
        return;
    }
    if (value.GetLength() > nChars)
        RefuseLength(pDX, nChars);
}

void DDV_MaxChars(CDataExchange* pDX, const CStringW& value, int nChars)
{
    if (!pDX->m_bSaveAndValidate) {
        if (pDX->m_hWndLastControl)
            ::SendMessageW(pDX->m_hWndLastControl, EM_LIMITTEXT, nChars, 0);
        return;
    }
    if (AnsiLength(value) > nChars)
        RefuseLength(pDX, nChars);
}
