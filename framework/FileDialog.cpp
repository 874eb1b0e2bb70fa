#include "FileDialog.h"
#include "WinApp.h"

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
        lstrcpynW(m_szFileName, CStringW(lpszFileName), MAX_PATH);
    if (lpszDefExt) {
        m_strDefExt = CStringW(lpszDefExt);
        m_ofn.lpstrDefExt = m_strDefExt;
    }
    if (lpszFilter) {
        // Wide, a '|' is always a '|': in code page 936 one can be the trail byte of a Chinese character.
        const CStringW strFilter(lpszFilter);
        const int nLength = strFilter.GetLength();
        LPWSTR p = m_strFilter.GetBuffer(nLength + 2);
        for (int i = 0; i < nLength; ++i)
            p[i] = strFilter[i] == L'|' ? L'\0' : strFilter[i];
        p[nLength] = p[nLength + 1] = L'\0';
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
    const BOOL bChosen = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    if (!bChosen)
        return IDCANCEL;
    // Wine's open dialog may hand back a typed name without the default extension (always when the
    // name with it names no file); Windows adds it to a name typed without one. A file that is there
    // under the name as given was chosen as it is, and keeps it.
    const CStringW strPath(m_szFileName);
    if (!m_strDefExt.IsEmpty() && strPath.ReverseFind(L'.') <= strPath.ReverseFind(L'\\') &&
        ::GetFileAttributesW(strPath) == INVALID_FILE_ATTRIBUTES &&
        strPath.GetLength() + 1 + m_strDefExt.GetLength() < MAX_PATH) {
        lstrcatW(m_szFileName, L".");
        lstrcatW(m_szFileName, m_strDefExt);
    }
    return IDOK;
}

CStringW CFileDialog::GetPathName() const
{
    return CStringW(m_szFileName);
}
