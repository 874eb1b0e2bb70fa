#include "FileException.h"
#include <string>

IMPLEMENT_DYNAMIC(CFileException, CException)

CStringW CFileException::GetErrorMessage() const
{
    CStringW strReason;
    wchar_t* pBuffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, m_dwOsError, 0, reinterpret_cast<LPWSTR>(&pBuffer), 0, nullptr);
    if (n && pBuffer) {
        strReason = pBuffer;
        LocalFree(pBuffer);
        // The system's text ends with a line break that would only add an empty line.
        while (!strReason.IsEmpty() && (strReason[strReason.GetLength() - 1] == L'\n' ||
                                        strReason[strReason.GetLength() - 1] == L'\r'))
            strReason = strReason.Left(strReason.GetLength() - 1);
    } else {
        strReason = CStringW(L"系统错误 ") + std::to_wstring(m_dwOsError).c_str();
    }
    // Wide all through: the name is the one the system gave, whatever characters it holds.
    CStringW strMessage = CStringW(L"访问文件 ") + m_strFileName + L" 时出错：" + strReason;
    if (!m_strOutcome.IsEmpty())
        strMessage += CStringW(L"\n") + m_strOutcome;
    return strMessage;
}
