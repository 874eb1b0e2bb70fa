#include "mainwnd/RunChecks.h"
#include "Dialog.h"
#include "mainwnd/ChoiceBoxes.h"
#include "mainwnd/JobList.h"
#include "mainwnd/Teller.h"
#include "engine/encoding/TextEncoding.h"
#include "res/resource.h"
#include <string>
#include <vector>

BOOL CRunChecks::Pass(bool bSearchOnly)
{
    if (m_list.GetItemCount() == 0) {
        m_dlg.GetDlgItem(IDC_FIND)->SetFocus();
        return FALSE;
    }
    // A search uses the replacement only to show, with the regex option, what each occurrence would become.
    const bool bUsesReplace = !bSearchOnly || m_choices.CheckedOptions().bRegex;
    // Before the transfer, so that a refused text leaves the members as they were.
    if (!CheckCodePage(IDC_FIND, "查找文本中含有系统代码页不能表示的字符。") ||
        (bUsesReplace && !CheckCodePage(IDC_REPLACE, "替换文本中含有系统代码页不能表示的字符。")))
        return FALSE;
    // A failed length check has shown its message; the texts are not to be used then.
    if (!m_dlg.UpdateData(TRUE))
        return FALSE;
    if (m_strFind.IsEmpty()) {
        m_dlg.GetDlgItem(IDC_FIND)->SetFocus();
        return FALSE;
    }
    if (!bSearchOnly && m_strFind == m_strReplace) {
        m_dlg.GetDlgItem(IDC_FIND)->SetFocus();
        m_teller.Tell("相同的查找文本与替换文本。");
        return FALSE;
    }
    return CheckPattern(bUsesReplace);
}

BOOL CRunChecks::CheckPattern(bool bUsesReplace)
{
    // Compiled as the engine compiles it, so that the position is where the engine would stop.
    std::wstring strFind, strReplace;
    // Cannot fail once the code-page check has passed what is used.
    if (!CTextEncoding::TypedToWide(m_strFind, strFind) ||
        (bUsesReplace && !CTextEncoding::TypedToWide(m_strReplace, strReplace)))
        return TRUE;
    CPatternMatcher matcher;
    CPatternMatcher::Error error;
    if (matcher.Compile(strFind, strReplace, m_choices.CheckedOptions(), error))
        return TRUE;
    const std::wstring& strText = error.bInReplacement ? strReplace : strFind;
    const size_t nLength = strText.size();
    const size_t nStart = error.nOffset < nLength ? error.nOffset : nLength;
    size_t nEnd = nStart;
    if (nEnd < nLength)
        nEnd += IS_HIGH_SURROGATE(strText[nEnd]) && nEnd + 1 < nLength ? 2 : 1;
    const char* pszBox = error.bInReplacement ? "替换文本" : "查找文本";
    const CString strReason(error.reason.c_str());
    CString strMessage;
    if (nStart < nLength)
        strMessage.Format("%s的第 %u 个字符处有误：%s", pszBox, static_cast<unsigned>(nStart + 1), strReason.GetString());
    else
        strMessage.Format("%s在末尾（第 %u 个字符之后）有误：%s", pszBox, static_cast<unsigned>(nLength),
                          strReason.GetString());
    m_teller.Tell(strMessage);
    const int nIDC = error.bInReplacement ? IDC_REPLACE : IDC_FIND;
    // After the message, as the code-page check does.
    CWnd* pBox = m_dlg.GetDlgItem(nIDC);
    pBox->SetFocus();
    ::SendMessageW(pBox->m_hWnd, EM_SETSEL, nStart, nEnd);
    return FALSE;
}

BOOL CRunChecks::CheckCodePage(int nIDC, LPCSTR lpszMessage)
{
    // The box is read as wide text: read as ANSI, such a character would already be "?" or a
    // look-alike, and that would then be searched for and put into every file.
    CStringW strText;
    m_dlg.GetDlgItem(nIDC)->GetWindowText(strText);
    std::vector<char> bytes(2 * strText.GetLength() + 2);
    BOOL bUsedDefault = FALSE;
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, strText, -1, bytes.data(), static_cast<int>(bytes.size()),
                          nullptr, &bUsedDefault);
    if (!bUsedDefault)
        return TRUE;
    m_teller.Tell(lpszMessage);
    // After the message, as the length check does: the focus the box gives back on closing is not
    // sure to be the one set before it, when another program took the activation meanwhile.
    m_dlg.GetDlgItem(nIDC)->SetFocus();
    return FALSE;
}
