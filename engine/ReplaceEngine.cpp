#include "engine/ReplaceEngine.h"
#include "engine/ConfirmDlg.h"
#include "engine/FileReader.h"
#include "engine/Rewrite.h"
#include "engine/TextEncoding.h"
#include "engine/TextSearch.h"
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {
const char REMARK_DONE[] = "替换成功";
const char REMARK_CANNOT_WRITE[] = "不能写入文件";
const char REMARK_NOTHING[] = "没有替换";
const char REMARK_CANNOT_OPEN[] = "不能打开文件";
const char REMARK_BAD_ARGUMENTS[] = "参数错误";
const char REMARK_NO_MEMORY[] = "内存不足";

// The reader's steps, which the loop keeps to.
const uint64_t WINDOW = CFileReader::WINDOW;
const uint64_t READ_AHEAD = CFileReader::READ_AHEAD;
const uint64_t HISTORY = CFileReader::HISTORY;

// Counts wrap past the largest value instead of overflowing.
int Increment(int n)
{
    return static_cast<int>(static_cast<unsigned>(n) + 1u);
}

// The file's encoding, from its mark or, without one, from all of its bytes; decided before anything is
// asked. The bytes the search reads first are read here for it.
std::unique_ptr<CTextEncoding> ChooseEncoding(CFileReader& bytes)
{
    bytes.ReadTo(READ_AHEAD);
    const uint64_t nHeld = bytes.Size() < READ_AHEAD ? bytes.Size() : READ_AHEAD;
    size_t nMark = 0;
    CTextEncoding::Kind kind = CTextEncoding::FromMark(bytes.At(0), static_cast<size_t>(nHeld), nMark);
    if (kind == CTextEncoding::ANSI && bytes.IsUtf8())
        kind = CTextEncoding::UTF8;
    return CTextEncoding::Make(kind, nMark);
}

CStringW Wide(const std::wstring& s)
{
    return CStringW(s.data(), static_cast<int>(s.size()));
}

// A question's two texts about the occurrence of strFind at q: it and its replacement, each between the
// live text before and after it, as much of it as CONTEXT_LENGTH bytes on either side hold, trimmed by
// the encoding.
void MakeContexts(CFileReader& bytes, CTextEncoding& enc, uint64_t nMark, uint64_t q, const std::string& strFind,
                  const std::string& strReplace, CStringW& strFindContext, CStringW& strReplaceContext)
{
    const uint64_t nContext = CReplaceEngine::CONTEXT_LENGTH;
    const uint64_t nEnd = q + strFind.size();
    const uint64_t nBackFloor = q >= nMark + nContext ? q - nContext : nMark;
    uint64_t nBefore = bytes.LiveStart(q, nBackFloor);
    nBefore += enc.TrimBefore(bytes.At(nBefore), static_cast<size_t>(q - nBefore),
                              static_cast<size_t>(nBefore - bytes.Base()), nBefore);
    std::wstring strBefore, strFound, strReplacement, strAfter;
    enc.AppendShown(bytes.At(nBefore), static_cast<size_t>(q - nBefore), strBefore);
    enc.AppendShown(strFind.data(), strFind.size(), strFound);
    enc.AppendShown(strReplace.data(), strReplace.size(), strReplacement);

    // Reading on for the after-text may move the bytes held.
    const uint64_t nRunEnd = bytes.LiveTo(q, nEnd + nContext);
    const uint64_t nAfterEnd = nEnd + nContext < nRunEnd ? nEnd + nContext : nRunEnd;
    const size_t nAfter = enc.TrimAfter(bytes.At(nEnd), static_cast<size_t>(nAfterEnd - nEnd), nEnd);
    enc.AppendShown(bytes.At(nEnd), nAfter, strAfter);

    strFindContext = Wide(strBefore + strFound + strAfter);
    strReplaceContext = Wide(strBefore + strReplacement + strAfter);
}
}

CReplaceEngine::CReplaceEngine()
{
    Reset();
}

CReplaceEngine::~CReplaceEngine()
{
}

void CReplaceEngine::Reset()
{
    m_nDecision = DECISION_NEXT;
}

int CReplaceEngine::Ask(LPCWSTR lpszPath, const CStringW& strFindContext, const CStringW& strReplaceContext)
{
    CConfirmDlg dlg;
    dlg.m_strFile = lpszPath;
    dlg.m_strFindContext = strFindContext;
    dlg.m_strReplaceContext = strReplaceContext;
    dlg.DoModal();
    return dlg.m_nResult;
}

int CReplaceEngine::FindNext(const CString& strText, LPCSTR lpszFind, int nStart)
{
    if (nStart > strText.GetLength())
        return -1;
    return strText.Find(lpszFind, nStart);
}

bool CReplaceEngine::ProcessFile(LPCSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound,
                                 int& nReplaced, CString& strRemark)
{
    return ProcessFile(lpszPath ? CStringW(lpszPath).GetString() : nullptr, lpszFind, lpszReplace, nFound,
                       nReplaced, strRemark);
}

bool CReplaceEngine::ProcessFile(LPCWSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound,
                                 int& nReplaced, CString& strRemark)
{
    if (m_nDecision == DECISION_CANCEL_ALL)
        return false;
    nFound = 0;
    nReplaced = 0;
    strRemark.Empty();
    if (!lpszPath || !lpszFind || !lpszReplace || !*lpszFind) {
        strRemark = REMARK_BAD_ARGUMENTS;
        return false;
    }

    // One open that will also do for writing; a file that its access list keeps from being written
    // is read all the same, and counted.
    CFile file;
    bool bWritable = true;
    if (!file.Open(lpszPath, CFile::modeReadWrite)) {
        if (!file.Open(lpszPath, CFile::modeRead)) {
            strRemark = REMARK_CANNOT_OPEN;
            return false;
        }
        bWritable = false;
    }

    // The file stays as it was and its counts are not to be shown.
    auto OutOfMemory = [&] {
        nFound = nReplaced = 0;
        strRemark = REMARK_NO_MEMORY;
        return false;
    };

    try {
        // What the file is, from the open handle: asking by path costs another lookup of the file.
        CFile::Status status;
        const bool bStatus = file.GetStatus(status) != FALSE;
        if (!bStatus)
            status.dwAttributes = FILE_ATTRIBUTE_READONLY;
        CFileReader bytes(file, bStatus ? status.nSize : file.GetLength());
        // Room for the find text in any encoding: a typed byte is at most two bytes of the file.
        if (!bytes.Allocate(2 * strlen(lpszFind)))
            return OutOfMemory();
        const std::unique_ptr<CTextEncoding> encoding = ChooseEncoding(bytes);
        CTextEncoding& enc = *encoding;
        std::string strFind, strReplace;
        if (!enc.FromTyped(lpszFind, strFind) || !enc.FromTyped(lpszReplace, strReplace)) {
            strRemark = REMARK_BAD_ARGUMENTS;
            return false;
        }
        bytes.SetEncoding(encoding.get());
        const size_t nFind = strFind.size();
        const uint64_t nMark = enc.MarkLength();
        CTextSearch search(strFind.data(), nFind);
        CRewrite out(lpszPath, file, status, bWritable, m_pJournal);
        bool bReplaced = false;
        uint64_t nCopied = 0;   // bytes before this are decided: in the new content, or, before the first
                                // replacement, unchanged
        uint64_t nWindowStart = UINT64_MAX;

        // The first occurrence in [nFrom, nTo), or nTo.
        uint64_t nSearchBase = 0;
        auto Find = [&](uint64_t nFrom, uint64_t nTo) {
            if (nTo < nFrom + nFind)
                return nTo;
            const uint64_t nBase = bytes.Base();
            // The bytes held were moved: the same pointer holds another text.
            if (nBase != nSearchBase) {
                search.Forget();
                nSearchBase = nBase;
            }
            return nBase + search.Find(bytes.At(nBase), static_cast<size_t>(nFrom - nBase),
                                       static_cast<size_t>(nTo - nBase));
        };
        auto Back = [&](uint64_t nPos) { return static_cast<size_t>(nPos - bytes.Base()); };

        // The mark is never searched and never shown: the search begins behind it.
        uint64_t pos = nMark;
        while (pos < bytes.Size()) {
            if (pos / WINDOW * WINDOW != nWindowStart) {
                // On to the next window: what lies well behind the search is decided, and goes; the window
                // after this one is read ahead.
                nWindowStart = pos / WINDOW * WINDOW;
                const uint64_t nKeep = pos > HISTORY ? pos - HISTORY : 0;
                if (bReplaced && nKeep > nCopied) {
                    bytes.CopyTo(out, nCopied, nKeep);
                    nCopied = nKeep;
                }
                enc.Keep(bytes.At(nKeep), Back(nKeep), nKeep);
                bytes.Release(nKeep);
                bytes.ReadTo(nWindowStart + READ_AHEAD);
            }
            // The window's bounds are fixed whatever pos is inside it, so the search can go on from where
            // it was; an occurrence may still reach past the window's end.
            const uint64_t nWindowEnd = nWindowStart + WINDOW;
            const uint64_t nReach = nWindowEnd + nFind - 1;
            const uint64_t nLive = bytes.LiveTo(pos, nReach);
            const uint64_t nSearchEnd = nLive < nReach ? nLive : nReach;
            uint64_t q = Find(pos, nSearchEnd);
            // A match that does not begin a character is passed over here, where it costs least: in a
            // file of one double-byte character repeated, every other byte can begin one.
            while (q != nSearchEnd && !enc.IsStart(bytes.At(q), Back(q), q))
                q = Find(q + 1, nSearchEnd);
            if (q == nSearchEnd) {
                pos = nLive < nReach ? (nLive / bytes.Slice() + 1) * bytes.Slice() : nWindowEnd;
                continue;
            }

            nFound = Increment(nFound);
            const uint64_t nEnd = q + nFind;
            if (m_nDecision != DECISION_REPLACE_ALL) {
                CStringW strFindContext, strReplaceContext;
                MakeContexts(bytes, enc, nMark, q, strFind, strReplace, strFindContext, strReplaceContext);
                m_nDecision = Ask(lpszPath, strFindContext, strReplaceContext);
            }

            if (m_nDecision == DECISION_REPLACE || m_nDecision == DECISION_REPLACE_ALL) {
                // The new file comes into being at the first replacement, and the bytes before it with it.
                if (!bReplaced && !out.Begin(bytes.Size() + bytes.Size() / 8 + strReplace.size()))
                    return OutOfMemory();
                bytes.CopyTo(out, nCopied, q);
                out.Append(strReplace.data(), strReplace.size());
                nCopied = nEnd;
                bReplaced = true;
                nReplaced = Increment(nReplaced);
            }
            if (m_nDecision == DECISION_CANCEL_ALL)
                break;
            pos = nEnd;
        }

        if (!bReplaced) {
            file.Close();
            strRemark = REMARK_NOTHING;
            return true;
        }
        // Whatever follows the last replacement, to the end of the file, goes in unchanged.
        bytes.CopyTo(out, nCopied, bytes.Size());
        strRemark = out.Commit() ? REMARK_DONE : REMARK_CANNOT_WRITE;
        return true;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}
