/*
 * Appends the untouched file's path to the error text.
 */
#include "engine/undo/JournalException.h"

IMPLEMENT_DYNAMIC(CJournalException, CFileException)

CStringW CJournalException::GetErrorMessage() const
{
    // The base was given the folder's path, not this.
    return CFileException::GetErrorMessage() + L"\n\n撤销记录写不进去，替换已停止。文件 " + m_strFile +
           L" 没有改写，保持原样。";
}
