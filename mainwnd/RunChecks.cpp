#include "mainwnd/RunChecks.h"
#include "Dialog.h"
#include "mainwnd/ChoiceBoxes.h"
#include "mainwnd/JobList.h"
#include "mainwnd/Teller.h"
#include "engine/match/PatternMatcher.h"
#include "StringW.h"
#include "res/resource.h"
#include <string>

BOOL CRunChecks::Pass(bool bSearchOnly)
{
    if (m_list.GetItemCount() == 0) {
        m_dlg.GetDlgItem(IDC_FIND)->SetFocus();
        return FALSE;
    }
    // A search uses the replacement only to show, with the regex option, what each occurrence would become.
    const bool bUsesReplace = !bSearchOnly || m_choices.CheckedOptions().bRegex;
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

BOOL CRunChecks::PassTable(const std::vector<std::pair<std::wstring, std::wstring>>& table)
{
    const size_t nPairs = table.size();
    // The find box is disabled while the table is used: the focus goes where the user acts.
    if (m_list.GetItemCount() == 0) {
        m_dlg.GetDlgItem(IDC_EXECUTE)->SetFocus();
        return FALSE;
    }
    if (nPairs == 0) {
        m_teller.Tell("替换表是空的：请先用“替换表”按钮加入要查找和替换的文本。");
        m_dlg.GetDlgItem(IDC_PAIRS_BUTTON)->SetFocus();
        return FALSE;
    }
    // With the options the pairs make one pattern: a pair that does not compile is named before the run.
    const CPatternMatcher::Options options = m_choices.CheckedOptions();
    if (options.IsDefault())
        return TRUE;
    CPatternMatcher matcher;
    CPatternMatcher::Error error;
    size_t nBadPair = 0;
    if (matcher.CompileTable(table, options, error, nBadPair))
        return TRUE;
    std::wstring strMessage;
    if (nBadPair < nPairs)
        strMessage = L"替换表第 " + std::to_wstring(nBadPair + 1) + L" 组的" +
                     (error.bInReplacement ? L"替换文本" : L"查找文本") + L"在第 " + std::to_wstring(error.nOffset + 1) +
                     L" 个字符处有误：" + error.reason;
    else
        strMessage = L"替换表合成的表达式有误：" + error.reason;
    m_teller.Tell(strMessage.c_str());
    m_dlg.GetDlgItem(IDC_PAIRS_BUTTON)->SetFocus();
    return FALSE;
}

BOOL CRunChecks::CheckPattern(bool bUsesReplace)
{
    // Compiled as the engine compiles it, so that the position is where the engine would stop.
    const std::wstring strFind(m_strFind.GetString());
    const std::wstring strReplace(bUsesReplace ? m_strReplace.GetString() : L"");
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
    // After the message: the focus the box gives back on closing is not sure to be the one set before
    // it, when another program took the activation meanwhile.
    CWnd* pBox = m_dlg.GetDlgItem(nIDC);
    pBox->SetFocus();
    ::SendMessageW(pBox->m_hWnd, EM_SETSEL, nStart, nEnd);
    return FALSE;
}
