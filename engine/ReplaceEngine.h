// CReplaceEngine: finds and replaces one text in one file, asking the user about each occurrence,
// and keeps the last answer across the files of one run.
#pragma once
#include "collect/FileUtil.h"
#include "String.h"
#include "StringW.h"

class CUndoJournal;

class CReplaceEngine : public CFileUtil {
public:
    enum {
        READ_CHUNK_SIZE = 0xFFF5,      // the zero rule applies to each slice of this size (UTF-16: 0xFFF4)
        READ_WINDOW_SIZE = 4 * READ_CHUNK_SIZE,  // in a Replace-all run, read and searched this much at a time
        WRITE_BLOCK_SIZE = 0x100000,   // after Replace all, the new content goes out in writes of this size
        CONTEXT_LENGTH = 20,
    };

    CReplaceEngine();
    ~CReplaceEngine() override;

    // Back to asking about every occurrence; called once at the start of each run.
    void Reset();

    // Processes one file. TRUE: found and replaced hold its counts and remark "替换成功", "不能写入文件"
    // or "没有替换". FALSE: the counts are not to be shown; remark says why, or, after Cancel all
    // earlier in the run, nothing is written at all. A read or write error on the open file raises
    // CFileException and leaves the file as it was. The path is wide, as the system gave it; the texts
    // are in the ANSI code page.
    bool ProcessFile(LPCWSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound, int& nReplaced,
                     CString& strRemark);
    // A path in the ANSI code page, for callers that have one.
    bool ProcessFile(LPCSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound, int& nReplaced,
                     CString& strRemark);

    // Puts one occurrence to the user and gives back the decision code: the confirmation dialog, run
    // modally on the calling thread. A worker that runs the engine on a thread of its own asks elsewhere.
    virtual int Ask(LPCWSTR lpszPath, const CStringW& strFindContext, const CStringW& strReplaceContext);

    // First occurrence of lpszFind at or after nStart that begins where a character begins; -1 if none.
    static int FindNext(const CString& strText, LPCSTR lpszFind, int nStart);

    int m_nDecision;
    // Where each rewritten file's old content is kept for an undo; none, it is let go.
    CUndoJournal* m_pJournal = nullptr;
};
