#include "engine/ReplaceEngine.h"
#include "engine/encoding/BinaryCheck.h"
#include "engine/ConfirmDlg.h"
#include "engine/FileReader.h"
#include "engine/found/OccurrenceText.h"
#include "engine/PatternLoop.h"
#include "engine/Rewrite.h"
#include "engine/encoding/TextEncoding.h"
#include "engine/match/TextSearch.h"
#include "FileException.h"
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
const char REMARK_SEARCHED[] = "仅查找";
const char REMARK_BINARY[] = "二进制文件，未处理";

// The reader's steps, which the loop keeps to.
const uint64_t WINDOW = CFileReader::WINDOW;
const uint64_t READ_AHEAD = CFileReader::READ_AHEAD;
const uint64_t HISTORY = CFileReader::HISTORY;
// And what a search that lists its occurrences keeps behind it instead.
const uint64_t LINE_HISTORY = COccurrenceText::LINE_HISTORY;

// Whether the file is binary, from its first bytes read through a handle that cannot write.
bool IsBinaryFile(CFile& file)
{
    char head[CBinaryCheck::HEAD_SIZE];
    UINT nHead = 0;
    while (nHead < sizeof head) {
        const UINT nRead = file.Read(head + nHead, static_cast<UINT>(sizeof head - nHead));
        if (nRead == 0)
            break;
        nHead += nRead;
    }
    return CBinaryCheck::IsBinary(head, nHead);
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

int CReplaceEngine::Increment(int n)
{
    return static_cast<int>(static_cast<unsigned>(n) + 1u);
}

int CReplaceEngine::FindNext(const CString& strText, LPCSTR lpszFind, int nStart)
{
    if (nStart > strText.GetLength())
        return -1;
    return strText.Find(lpszFind, nStart);
}

CPatternMatcher* CReplaceEngine::Matcher(LPCSTR lpszFind, LPCSTR lpszReplace)
{
    const CPatternMatcher::Options& o = m_options;
    const CPatternMatcher::Options& c = m_matcherOptions;
    if (!m_pMatcher || m_strMatcherFind != lpszFind || m_strMatcherReplace != lpszReplace || o.bMatchCase != c.bMatchCase ||
        o.bWholeWord != c.bWholeWord || o.bRegex != c.bRegex) {
        m_pMatcher.reset(new CPatternMatcher);
        m_strMatcherFind = lpszFind;
        m_strMatcherReplace = lpszReplace;
        m_matcherOptions = m_options;
        std::wstring strFind, strReplace;
        CPatternMatcher::Error error;
        m_bMatcherOk = CTextEncoding::TypedToWide(lpszFind, strFind) && CTextEncoding::TypedToWide(lpszReplace, strReplace) &&
                       m_pMatcher->Compile(strFind, strReplace, m_options, error);
    }
    return m_bMatcherOk ? m_pMatcher.get() : nullptr;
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
    return DoFile(lpszPath, lpszFind, lpszReplace, nFound, nReplaced, strRemark, false, nullptr);
}

bool CReplaceEngine::SearchFile(LPCWSTR lpszPath, LPCSTR lpszFind, int& nFound, CString& strRemark,
                                COccurrenceStore* pOccurrences, LPCSTR lpszReplace)
{
    int nReplaced = 0;
    bool bDone = false;
    try {
        bDone = DoFile(lpszPath, lpszFind, lpszReplace, nFound, nReplaced, strRemark, true, pOccurrences);
    } catch (...) {
        if (pOccurrences)
            pOccurrences->DropFile();
        throw;
    }
    // The list holds what the row says: a row with no count lists nothing.
    if (!bDone && pOccurrences)
        pOccurrences->DropFile();
    return bDone;
}

bool CReplaceEngine::DoFile(LPCWSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound, int& nReplaced,
                            CString& strRemark, bool bSearchOnly, COccurrenceStore* pOccurrences)
{
    if (m_nDecision == DECISION_CANCEL_ALL && !bSearchOnly)
        return false;
    nFound = 0;
    nReplaced = 0;
    strRemark.Empty();
    if (!lpszPath || !lpszFind || !lpszReplace || !*lpszFind) {
        strRemark = REMARK_BAD_ARGUMENTS;
        return false;
    }

    if (!m_bIncludeBinary) {
        // Looked at beside whatever else has the file open, as a search-only run reads it.
        CFile look;
        if (!look.Open(lpszPath, CFile::modeRead | CFile::shareDenyNone | CFile::shareDelete)) {
            strRemark = REMARK_CANNOT_OPEN;
            return false;
        }
        if (IsBinaryFile(look)) {
            strRemark = REMARK_BINARY;
            return false;
        }
    }

    // One open that will also do for writing; a file that its access list keeps from being written
    // is read all the same, and counted.
    CFile file;
    bool bWritable = true;
    if (bSearchOnly) {
        // Read only, beside whatever else has the file open: a read-only file, or one another program
        // holds, is searched all the same.
        if (!file.Open(lpszPath, CFile::modeRead | CFile::shareDenyNone | CFile::shareDelete)) {
            strRemark = REMARK_CANNOT_OPEN;
            return false;
        }
        bWritable = false;
    } else if (!file.Open(lpszPath, CFile::modeReadWrite)) {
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
        // A file the system will not describe is not taken for a read-only one: that is an error.
        CFile::Status status;
        if (!file.GetStatus(status)) {
            CFileException e(GetLastError(), lpszPath);
            e.m_strOutcome = L"文件没有改动。";
            throw e;
        }
        CFileReader bytes(file, status.nSize, &m_spareBuffer);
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
        // The list reads its lines from the file when they are shown, while it is as it was searched.
        if (pOccurrences)
            pOccurrences->SetFileState(enc.GetKind(), enc.MarkLength(), status.nSize, status.ftLastWrite);
        const size_t nFind = strFind.size();
        const uint64_t nMark = enc.MarkLength();
        CTextSearch search(strFind.data(), nFind, enc.LeadBytes());
        CRewrite out(lpszPath, file, status, bWritable, m_pJournal);
        bool bReplaced = false;
        uint64_t nCopied = 0;   // bytes before this are decided: in the new content, or, before the first
                                // replacement, unchanged
        auto Finish = [&] {
            if (!bReplaced) {
                file.Close();
                strRemark = bSearchOnly ? REMARK_SEARCHED : REMARK_NOTHING;
                return true;
            }
            // Whatever follows the last replacement, to the end of the file, goes in unchanged.
            bytes.CopyTo(out, nCopied, bytes.Size());
            strRemark = out.Commit() ? REMARK_DONE : REMARK_CANNOT_WRITE;
            return true;
        };
        if (!m_options.IsDefault()) {
            CPatternMatcher* pMatcher = Matcher(lpszFind, lpszReplace);
            const char* pszFailed = nullptr;
            if (!pMatcher) {
                pszFailed = REMARK_BAD_ARGUMENTS;
            } else if (!CPatternLoop(*this, lpszPath, bytes, enc, out, bReplaced, nCopied, pOccurrences)
                            .Run(*pMatcher, bSearchOnly, nFound, nReplaced, pszFailed)) {
                return OutOfMemory();
            }
            if (pszFailed) {
                nFound = nReplaced = 0;
                strRemark = pszFailed;
                return false;
            }
            return Finish();
        }
        uint64_t nWindowStart = UINT64_MAX;
        uint64_t nLive = 0, nLiveWindow = UINT64_MAX;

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
            // In a double-byte code page the search passes over matches inside a character itself, from
            // a start the encoding knows: in a file of one such character repeated, every other byte can
            // begin a match, and asking the encoding about each costs many times the search.
            const uint64_t nStart = enc.KnownStart(nFrom);
            return nBase + search.Find(bytes.At(nBase), static_cast<size_t>(nFrom - nBase),
                                       static_cast<size_t>(nTo - nBase), static_cast<size_t>(nStart - nBase));
        };
        auto Back = [&](uint64_t nPos) { return static_cast<size_t>(nPos - bytes.Base()); };
        const uint64_t nHistory = pOccurrences ? LINE_HISTORY : HISTORY;

        // The mark is never searched and never shown: the search begins behind it.
        uint64_t pos = nMark;
        while (pos < bytes.Size()) {
            if (pos / WINDOW * WINDOW != nWindowStart) {
                // On to the next window: what lies well behind the search is decided, and goes; the window
                // after this one is read ahead.
                nWindowStart = pos / WINDOW * WINDOW;
                const uint64_t nKeep = pos > nHistory ? pos - nHistory : 0;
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
            // Within one window a position before the run's end found last lies in that same run.
            if (nLiveWindow != nWindowStart || pos >= nLive) {
                nLive = bytes.LiveTo(pos, nReach);
                nLiveWindow = nWindowStart;
            }
            const uint64_t nSearchEnd = nLive < nReach ? nLive : nReach;
            uint64_t q = Find(pos, nSearchEnd);
            // A match that does not begin a character (in UTF-8 or UTF-16) is passed over.
            while (q != nSearchEnd && !enc.IsStart(bytes.At(q), Back(q), q))
                q = Find(q + 1, nSearchEnd);
            if (q == nSearchEnd) {
                pos = nLive < nReach ? (nLive / bytes.Slice() + 1) * bytes.Slice() : nWindowEnd;
                continue;
            }

            const uint64_t nEnd = q + nFind;
            if (bSearchOnly) {
                nFound = Increment(nFound);
                if (pOccurrences)
                    COccurrenceText::ListOccurrence(bytes, nMark, q, nEnd, *pOccurrences);
                pos = nEnd;
                continue;
            }
            if (m_nDecision != DECISION_REPLACE_ALL) {
                CStringW strFindContext, strReplaceContext;
                std::wstring strFound, strReplacement;
                enc.AppendShown(strFind.data(), strFind.size(), strFound);
                enc.AppendShown(strReplace.data(), strReplace.size(), strReplacement);
                COccurrenceText::MakeContexts(bytes, enc, nMark, q, nEnd, strFound, strReplacement, strFindContext,
                                              strReplaceContext);
                m_nDecision = Ask(lpszPath, strFindContext, strReplaceContext);
                // A stop came before the question was put: the occurrence was neither asked about nor
                // decided, and is not counted.
                if (m_nDecision == DECISION_STOPPED) {
                    m_nDecision = DECISION_CANCEL_ALL;
                    break;
                }
            }
            nFound = Increment(nFound);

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

        return Finish();
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}
