// CFileDialog: the common file-open (or save) dialog, run modally; one file at a time. The dialog is the
// wide one, so a chosen name keeps every character it has.
#pragma once
#include "Dialog.h"
#include "StringW.h"
#include <commdlg.h>

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // lpszFilter pairs a description with its patterns, each part ended by '|', the whole by "||":
    // "Text Files (*.txt)|*.txt||". bOpenFileDialog FALSE gives the save dialog. The texts are in the
    // ANSI code page.
    explicit CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);

    // IDOK with a file chosen, else IDCANCEL (also when the dialog could not be shown).
    INT_PTR DoModal() override;
    // The chosen file's full path; empty before a DoModal that ended with IDOK.
    CStringW GetPathName() const;

    OPENFILENAMEW m_ofn;

private:
    BOOL m_bOpenFileDialog;
    CStringW m_strFilter;  // the filter in the system's form: parts ended by '\0', the whole by two
    CStringW m_strDefExt;
    wchar_t m_szFileName[MAX_PATH];
};
