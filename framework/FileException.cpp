#include "FileException.h"

IMPLEMENT_DYNAMIC(CFileException, CException)

CString CFileException::GetErrorMessage() const
{
    CString strReason;
    char* pBuffer = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, m_dwOsError, 0, reinterpret_cast<LPSTR>(&pBuffer), 0, nullptr);
    if (n && pBuffer) {
        strReason = pBuffer;
        LocalFree(pBuffer);
        // The system's text ends with a line break that would only add an empty line.
        while (!strReason.IsEmpty() && (strReason[strReason.GetLength() - 1] == '\n' ||
                                        strReason[strReason.GetLength() - 1] == '\r'))
            strReason = strReason.Left(strReason.GetLength() - 1);
    } else {
        strReason.Format("系统错误 %lu", static_cast<unsigned long>(m_dwOsError));
    }
    CString strMessage;
    strMessage.Format("访问文件 %s 时出错：%s", m_strFileName.GetString(), strReason.GetString());
    return strMessage;
}
