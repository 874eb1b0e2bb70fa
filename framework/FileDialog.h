// CFileDialog: the common file-open (or save) dialog, run modally; one file at a time.
#pragma once
#include "Dialog.h"
#include <commdlg.h>

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // lpszFilter pairs a description with its patterns, each part ended by '|', the whole by "||":
    // "Text Files (*.txt)|*.txt||". bOpenFileDialog FALSE gives the save dialog.
    explicit CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);

    // IDOK with a file chosen, else IDCANCEL (also when the dialog could not be shown).
    INT_PTR DoModal() override;
    // The chosen file's full path; empty before a DoModal that ended with IDOK.
    CString GetPathName() const;

    OPENFILENAMEA m_ofn;

private:
    BOOL m_bOpenFileDialog;
    CString m_strFilter;   // the filter in the system's form: parts ended by '\0', the whole by two
    CString m_strDefExt;
    char m_szFileName[MAX_PATH];
};
