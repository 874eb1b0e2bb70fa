#include "FileDialog.h"
#include "WinApp.h"
#include <cstring>

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags,
                         LPCSTR lpszFilter, CWnd* pParentWnd)
    : CDialog(0, pParentWnd), m_ofn(), m_bOpenFileDialog(bOpenFileDialog), m_szFileName()
{
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.Flags = dwFlags;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    if (lpszFileName)
        lstrcpynA(m_szFileName, lpszFileName, MAX_PATH);
    if (lpszDefExt) {
        m_strDefExt = lpszDefExt;
        m_ofn.lpstrDefExt = m_strDefExt;
    }
    if (lpszFilter) {
        // Step by whole characters: in code page 936 a '|' byte can be the trail byte of a
        // Chinese character in a description.
        const int nLength = lstrlenA(lpszFilter);
        LPSTR p = m_strFilter.GetBuffer(nLength + 2);
        memcpy(p, lpszFilter, nLength + 1);
        for (LPSTR q = p; *q; q = CharNextA(q))
            if (*q == '|')
                *q = '\0';
        p[nLength + 1] = '\0';
        m_strFilter.ReleaseBuffer(nLength + 1);
        m_ofn.lpstrFilter = m_strFilter;
    }
}

INT_PTR CFileDialog::DoModal()
{
    // Without a parent the owner is the application's main window, as for any dialog.
    HWND hOwner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (!m_pParentWnd) {
        CWnd* pMain = CWinApp::GetMainWnd();
        if (pMain && IsWindow(pMain->GetSafeHwnd()))
            hOwner = pMain->GetSafeHwnd();
    }
    m_ofn.hwndOwner = hOwner;
    const BOOL bChosen = m_bOpenFileDialog ? ::GetOpenFileNameA(&m_ofn) : ::GetSaveFileNameA(&m_ofn);
    if (!bChosen)
        return IDCANCEL;
    // Wine's open dialog may hand back a typed name without the default extension (always when the
    // name with it names no file); Windows adds it to any name typed without one.
    const CString strPath(m_szFileName);
    if (!m_strDefExt.IsEmpty() && strPath.ReverseFind('.') <= strPath.ReverseFind('\\') &&
        strPath.GetLength() + 1 + m_strDefExt.GetLength() < MAX_PATH) {
        lstrcatA(m_szFileName, ".");
        lstrcatA(m_szFileName, m_strDefExt);
    }
    return IDOK;
}

CString CFileDialog::GetPathName() const
{
    return CString(m_szFileName);
}
