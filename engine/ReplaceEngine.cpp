#include "engine/ReplaceEngine.h"
#include "engine/BinaryCheck.h"
#include "engine/ConfirmDlg.h"
#include "engine/FileReader.h"
#include "engine/PatternSearch.h"
#include "engine/LineCounter.h"
#include "engine/OccurrenceStore.h"
#include "engine/Rewrite.h"
#include "engine/TextEncoding.h"
#include "engine/TextSearch.h"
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
const char REMARK_TOO_LONG[] = "匹配内容过长";
const char REMARK_TOO_COMPLEX[] = "表达式过于复杂";
const char REMARK_CANNOT_ENCODE[] = "编码不能表示替换文本";
const char REMARK_SEARCHED[] = "仅查找";
const char REMARK_BINARY[] = "二进制文件，未处理";

// The reader's steps, which the loop keeps to.
const uint64_t WINDOW = CFileReader::WINDOW;
const uint64_t READ_AHEAD = CFileReader::READ_AHEAD;
const uint64_t HISTORY = CFileReader::HISTORY;
// A search-only run that lists its occurrences keeps more behind it: the line's text before an
// occurrence, up to its limit in characters of four bytes at most.
const uint64_t LINE_HISTORY = 4 * COccurrenceStore::BEFORE_CHARS;
// And looks this far past an occurrence for the rest of its line.
const uint64_t LINE_AFTER = 4 * COccurrenceStore::TEXT_CHARS;

// Counts wrap past the largest value instead of overflowing.
int Increment(int n)
{
    return static_cast<int>(static_cast<unsigned>(n) + 1u);
}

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

CStringW Wide(const std::wstring& s)
{
    return CStringW(s.data(), static_cast<int>(s.size()));
}

// A question's two texts about the occurrence [q, nEnd): what was found and its replacement, each between
// the live text before and after it, as much of it as CONTEXT_LENGTH bytes on either side hold, trimmed by
// the encoding.
void MakeContexts(CFileReader& bytes, CTextEncoding& enc, uint64_t nMark, uint64_t q, uint64_t nEnd,
                  const std::wstring& strFound, const std::wstring& strReplacement, CStringW& strFindContext,
                  CStringW& strReplaceContext)
{
    const uint64_t nContext = CReplaceEngine::CONTEXT_LENGTH;
    const uint64_t nBackFloor = q >= nMark + nContext ? q - nContext : nMark;
    uint64_t nBefore = bytes.LiveStart(q, nBackFloor);
    nBefore += enc.TrimBefore(bytes.At(nBefore), static_cast<size_t>(q - nBefore),
                              static_cast<size_t>(nBefore - bytes.Base()), nBefore);
    std::wstring strBefore, strAfter;
    enc.AppendShown(bytes.At(nBefore), static_cast<size_t>(q - nBefore), strBefore);

    // Reading on for the after-text may move the bytes held.
    const uint64_t nRunEnd = bytes.LiveTo(q, nEnd + nContext);
    const uint64_t nAfterEnd = nEnd + nContext < nRunEnd ? nEnd + nContext : nRunEnd;
    const size_t nAfter = nAfterEnd > nEnd ? enc.TrimAfter(bytes.At(nEnd), static_cast<size_t>(nAfterEnd - nEnd), nEnd) : 0;
    enc.AppendShown(bytes.At(nEnd), nAfter, strAfter);

    strFindContext = Wide(strBefore + strFound + strAfter);
    strReplaceContext = Wide(strBefore + strReplacement + strAfter);
}

// A match longer than the find box shows: its start, "…", its end.
std::wstring Shortened(const std::wstring& s)
{
    const size_t nSide = CReplaceEngine::CONTEXT_LENGTH;
    if (s.size() <= 2 * nSide + 1)
        return s;
    size_t nHead = nSide, nTail = s.size() - nSide;
    // Never half a surrogate pair.
    if (nHead > 0 && s[nHead - 1] >= 0xD800 && s[nHead - 1] <= 0xDBFF)
        --nHead;
    if (s[nTail] >= 0xDC00 && s[nTail] <= 0xDFFF)
        ++nTail;
    return s.substr(0, nHead) + L"\x2026" + s.substr(nTail);
}

// The occurrence at [q, nEnd) into the list, with its line and the live text of its line around it; the
// lines are counted up to q.
void ListOccurrence(CFileReader& bytes, CTextEncoding& enc, CLineCounter& lines, uint64_t nMark, uint64_t q,
                    uint64_t nEnd, COccurrenceStore& occurrences)
{
    lines.Count(bytes.At(lines.Position()), static_cast<size_t>(q - lines.Position()));
    const uint64_t nLineStart = lines.LineStart() > nMark ? lines.LineStart() : nMark;
    const uint64_t nFloor = q >= nLineStart + LINE_HISTORY ? q - LINE_HISTORY : nLineStart;
    uint64_t nBefore = bytes.LiveStart(q, nFloor);
    nBefore += enc.TrimBefore(bytes.At(nBefore), static_cast<size_t>(q - nBefore),
                              static_cast<size_t>(nBefore - bytes.Base()), nBefore);
    std::wstring strBefore, strFound, strAfter;
    enc.AppendShown(bytes.At(nBefore), static_cast<size_t>(q - nBefore), strBefore);
    enc.AppendShown(bytes.At(q), static_cast<size_t>(nEnd - q), strFound);
    // Reading on for the after-text may move the bytes held.
    const uint64_t nRunEnd = bytes.LiveTo(q, nEnd + LINE_AFTER);
    const uint64_t nAfterEnd = nEnd + LINE_AFTER < nRunEnd ? nEnd + LINE_AFTER : nRunEnd;
    const size_t nLineRest = lines.FindLineEnd(bytes.At(nEnd), static_cast<size_t>(nAfterEnd - nEnd));
    enc.AppendShown(bytes.At(nEnd), enc.TrimAfter(bytes.At(nEnd), nLineRest, nEnd), strAfter);
    occurrences.Add(lines.Line(), strBefore, strFound, strAfter);
}

// The reader's bytes for the pattern search. Before the reader lets go of bytes, those the search has
// passed without an occurrence go to the new content, as the literal search's loop does.
class ReaderSource : public CPatternSearch::Source {
public:
    // pLines: lines to count up to what is let go, where occurrences are listed; nHistory: bytes kept behind
    // the next occurrence for its before-text.
    ReaderSource(CFileReader& bytes, CTextEncoding& enc, CRewrite& out, const bool& bReplaced, uint64_t& nCopied,
                 CLineCounter* pLines, uint64_t nHistory)
        : m_bytes(bytes), m_enc(enc), m_out(out), m_bReplaced(bReplaced), m_nCopied(nCopied), m_pLines(pLines),
          m_nHistory(nHistory)
    {
    }

    void SetSearch(const CPatternSearch* pSearch) { m_pSearch = pSearch; }

    const char* Bytes(uint64_t nPos, size_t& n) override
    {
        // Room behind the next occurrence for its before-text.
        const uint64_t nFloor = m_pSearch->Floor();
        const uint64_t nKeep = nFloor > m_nHistory ? nFloor - m_nHistory : 0;
        if (nKeep > m_nReleased && nKeep >= m_bytes.Base()) {
            if (m_pLines && nKeep > m_pLines->Position())
                m_pLines->Count(m_bytes.At(m_pLines->Position()), static_cast<size_t>(nKeep - m_pLines->Position()));
            if (m_bReplaced && nKeep > m_nCopied) {
                m_bytes.CopyTo(m_out, m_nCopied, nKeep);
                m_nCopied = nKeep;
            }
            m_enc.Keep(m_bytes.At(nKeep), static_cast<size_t>(nKeep - m_bytes.Base()), nKeep);
            m_bytes.Release(nKeep);
            m_nReleased = nKeep;
        }
        m_bytes.ReadTo(nPos + 1);
        const uint64_t nWindowEnd = (nPos / WINDOW + 1) * WINDOW;
        const uint64_t nEnd = nWindowEnd < m_bytes.Size() ? nWindowEnd : m_bytes.Size();
        n = static_cast<size_t>(nEnd - nPos);
        return m_bytes.At(nPos);
    }
    uint64_t RunEnd(uint64_t nPos) override { return m_bytes.LiveTo(nPos, nPos + CPatternSearch::PIECE); }
    uint64_t NextRun(uint64_t nPos) override { return (nPos / m_bytes.Slice() + 1) * m_bytes.Slice(); }
    uint64_t Size() override { return m_bytes.Size(); }

private:
    CFileReader& m_bytes;
    CTextEncoding& m_enc;
    CRewrite& m_out;
    const bool& m_bReplaced;
    uint64_t& m_nCopied;
    CLineCounter* m_pLines;
    uint64_t m_nHistory;
    const CPatternSearch* m_pSearch = nullptr;
    uint64_t m_nReleased = 0;
};

// The pattern search's loop, with the same questions and answers as the literal one. False: no memory for
// the new content. pszFailed: a remark for a row whose file is to be left as it was.
bool SearchPattern(CReplaceEngine& engine, CPatternMatcher& matcher, LPCWSTR lpszPath, CFileReader& bytes,
                   CTextEncoding& enc, CRewrite& out, bool& bReplaced, uint64_t& nCopied, int& nFound, int& nReplaced,
                   const char*& pszFailed, bool bSearchOnly, COccurrenceStore* pOccurrences)
{
    const uint64_t nMark = enc.MarkLength();
    CLineCounter lines(enc.GetKind());
    ReaderSource source(bytes, enc, out, bReplaced, nCopied, pOccurrences ? &lines : nullptr,
                        pOccurrences ? LINE_HISTORY : CFileReader::HISTORY);
    CPatternSearch search(matcher, enc.GetKind(), nMark);
    source.SetSearch(&search);
    for (;;) {
        uint64_t q = 0, nEnd = 0;
        const CPatternSearch::Result r = search.Next(source, q, nEnd);
        if (r == CPatternSearch::DONE)
            return true;
        std::wstring strReplacement;
        std::string strBytes;
        if (r == CPatternSearch::TOO_LONG)
            pszFailed = REMARK_TOO_LONG;
        else if (r == CPatternSearch::TOO_COMPLEX || !search.Replacement(strReplacement))
            pszFailed = REMARK_TOO_COMPLEX;
        else if (!CMatchText::Encode(enc.GetKind(), strReplacement.data(), strReplacement.size(), strBytes))
            pszFailed = REMARK_CANNOT_ENCODE;
        if (pszFailed)
            return true;

        if (bSearchOnly) {
            nFound = Increment(nFound);
            if (pOccurrences)
                ListOccurrence(bytes, enc, lines, nMark, q, nEnd, *pOccurrences);
            continue;
        }
        if (engine.m_nDecision != DECISION_REPLACE_ALL) {
            CStringW strFindContext, strReplaceContext;
            MakeContexts(bytes, enc, nMark, q, nEnd, Shortened(search.Found()), Shortened(strReplacement), strFindContext,
                         strReplaceContext);
            engine.m_nDecision = engine.Ask(lpszPath, strFindContext, strReplaceContext);
            // A stop came before the question was put: the occurrence was neither asked about nor decided.
            if (engine.m_nDecision == DECISION_STOPPED) {
                engine.m_nDecision = DECISION_CANCEL_ALL;
                return true;
            }
        }
        nFound = Increment(nFound);
        if (engine.m_nDecision == DECISION_REPLACE || engine.m_nDecision == DECISION_REPLACE_ALL) {
            if (!bReplaced && !out.Begin(bytes.Size() + bytes.Size() / 8 + strBytes.size()))
                return false;
            bytes.CopyTo(out, nCopied, q);
            out.Append(strBytes.data(), strBytes.size());
            nCopied = nEnd;
            bReplaced = true;
            nReplaced = Increment(nReplaced);
        }
        if (engine.m_nDecision == DECISION_CANCEL_ALL)
            return true;
    }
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
                                COccurrenceStore* pOccurrences)
{
    int nReplaced = 0;
    return DoFile(lpszPath, lpszFind, "", nFound, nReplaced, strRemark, true, pOccurrences);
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
        CFileReader bytes(file, status.nSize);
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
            } else if (!SearchPattern(*this, *pMatcher, lpszPath, bytes, enc, out, bReplaced, nCopied, nFound, nReplaced,
                                      pszFailed, bSearchOnly, pOccurrences)) {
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
        // Lines are counted only where occurrences are listed: up to each one, and up to what is let go.
        CLineCounter lines(enc.GetKind());
        const uint64_t nHistory = pOccurrences ? LINE_HISTORY : HISTORY;

        // The mark is never searched and never shown: the search begins behind it.
        uint64_t pos = nMark;
        while (pos < bytes.Size()) {
            if (pos / WINDOW * WINDOW != nWindowStart) {
                // On to the next window: what lies well behind the search is decided, and goes; the window
                // after this one is read ahead.
                nWindowStart = pos / WINDOW * WINDOW;
                const uint64_t nKeep = pos > nHistory ? pos - nHistory : 0;
                if (pOccurrences && nKeep > lines.Position())
                    lines.Count(bytes.At(lines.Position()), static_cast<size_t>(nKeep - lines.Position()));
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
                    ListOccurrence(bytes, enc, lines, nMark, q, nEnd, *pOccurrences);
                pos = nEnd;
                continue;
            }
            if (m_nDecision != DECISION_REPLACE_ALL) {
                CStringW strFindContext, strReplaceContext;
                std::wstring strFound, strReplacement;
                enc.AppendShown(strFind.data(), strFind.size(), strFound);
                enc.AppendShown(strReplace.data(), strReplace.size(), strReplacement);
                MakeContexts(bytes, enc, nMark, q, nEnd, strFound, strReplacement, strFindContext, strReplaceContext);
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
