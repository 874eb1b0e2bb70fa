#include "engine/ReplaceEngine.h"
#include "engine/ConfirmDlg.h"
#include "engine/FileReader.h"
#include "engine/ReplaceLoop.h"
#include "engine/Rewrite.h"
#include "engine/encoding/BinaryCheck.h"
#include "engine/encoding/TextEncoding.h"
#include "engine/found/OccurrenceStore.h"
#include "engine/match/LiteralMatcher.h"
#include "engine/match/PatternSearch.h"
#include "FileException.h"
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {
const char REMARK_DONE[] = "替换成功";
const char REMARK_CANNOT_WRITE[] = "不能写入文件";
const char REMARK_NOTHING[] = "没有替换";
const char REMARK_CANNOT_OPEN[] = "不能打开文件";
const char REMARK_BAD_ARGUMENTS[] = "参数错误";
const char REMARK_NO_MEMORY[] = "内存不足";
const char REMARK_SEARCHED[] = "仅查找";
const char REMARK_BINARY[] = "二进制文件，未处理";
const char REMARK_TOO_LONG[] = "匹配内容过长";
const char REMARK_TOO_COMPLEX[] = "表达式过于复杂";
const char REMARK_CANNOT_ENCODE[] = "编码不能表示替换文本";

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

// Why a file is left alone before it is opened to be searched: it cannot be looked at, or it is binary;
// null for neither.
const char* LeftAsBinary(LPCWSTR lpszPath)
{
    // Looked at beside whatever else has the file open, as a search-only run reads it.
    CFile look;
    if (!look.Open(lpszPath, CFile::modeRead | CFile::shareDenyNone | CFile::shareDelete))
        return REMARK_CANNOT_OPEN;
    return IsBinaryFile(look) ? REMARK_BINARY : nullptr;
}

// One open that will also do for writing; a file that its access list keeps from being written is read
// all the same, and counted. A search reads only, beside whatever else has the file open: a read-only
// file, or one another program holds, is searched all the same.
bool OpenFile(CFile& file, LPCWSTR lpszPath, bool bSearchOnly, bool& bWritable)
{
    bWritable = !bSearchOnly && file.Open(lpszPath, CFile::modeReadWrite);
    if (bWritable)
        return true;
    const UINT nShare = bSearchOnly ? CFile::shareDenyNone | CFile::shareDelete : 0;
    return file.Open(lpszPath, CFile::modeRead | nShare);
}

// What the file is, from the open handle: asking by path costs another lookup of the file. A file the
// system will not describe is not taken for a read-only one: that is an error.
CFile::Status StatusOf(CFile& file, LPCWSTR lpszPath)
{
    CFile::Status status;
    if (!file.GetStatus(status)) {
        CFileException e(GetLastError(), lpszPath);
        e.m_strOutcome = L"文件没有改动。";
        throw e;
    }
    return status;
}

// The file's encoding, from its mark or, without one, from all of its bytes; decided before anything is
// asked. The bytes the search reads first are read here for it.
std::unique_ptr<CTextEncoding> ChooseEncoding(CFileReader& bytes)
{
    const uint64_t READ_AHEAD = CFileReader::READ_AHEAD;
    bytes.ReadTo(READ_AHEAD);
    const uint64_t nHeld = bytes.Size() < READ_AHEAD ? bytes.Size() : READ_AHEAD;
    size_t nMark = 0;
    CTextEncoding::Kind kind = CTextEncoding::FromMark(bytes.At(0), static_cast<size_t>(nHeld), nMark);
    if (kind == CTextEncoding::ANSI && bytes.IsUtf8())
        kind = CTextEncoding::UTF8;
    return CTextEncoding::Make(kind, nMark);
}

// The remark of a row whose search failed, its file left as it was.
const char* RemarkOf(CMatcher::Result result)
{
    switch (result) {
    case CMatcher::TOO_LONG:
        return REMARK_TOO_LONG;
    case CMatcher::CANNOT_ENCODE:
        return REMARK_CANNOT_ENCODE;
    default:
        return REMARK_TOO_COMPLEX;
    }
}

// Texts in the ANSI code page as the characters they are; both null (taken as bad arguments) where either
// is null or holds bytes that are no characters of the code page.
class AnsiTexts {
public:
    AnsiTexts(LPCSTR lpszFind, LPCSTR lpszReplace)
        : m_bOk(lpszFind && lpszReplace && CTextEncoding::AnsiToWide(lpszFind, m_strFind) &&
                CTextEncoding::AnsiToWide(lpszReplace, m_strReplace))
    {
    }
    LPCWSTR Find() const { return m_bOk ? m_strFind.c_str() : nullptr; }
    LPCWSTR Replace() const { return m_bOk ? m_strReplace.c_str() : nullptr; }

private:
    std::wstring m_strFind, m_strReplace;
    bool m_bOk;
};

// A row with no counts, and why: the file is as it was.
bool Fail(const char* pszRemark, int& nFound, int& nReplaced, CString& strRemark)
{
    nFound = nReplaced = 0;
    strRemark = pszRemark;
    return false;
}

// The end of a file whose occurrences were all gone through: the new content in its place, or, with
// nothing replaced, the file as it was.
const char* Finish(CReplaceLoop& loop, CRewrite& out, CFile& file, bool bSearchOnly)
{
    if (!loop.Replaced()) {
        file.Close();
        return bSearchOnly ? REMARK_SEARCHED : REMARK_NOTHING;
    }
    loop.CopyRest();
    return out.Commit() ? REMARK_DONE : REMARK_CANNOT_WRITE;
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
    m_pairCounts.Reset(m_pTable ? m_pTable->size() : 0);
}

void CReplaceEngine::SetTable(std::shared_ptr<const PairTable> pTable)
{
    // The same table again keeps what was made of it for each encoding.
    if (pTable == m_pTable) {
        m_pairCounts.Reset(m_pTable ? m_pTable->size() : 0);
        return;
    }
    m_pTable = std::move(pTable);
    m_nTableLongest = 0;
    if (m_pTable) {
        for (const std::pair<std::wstring, std::wstring>& pair : *m_pTable)
            m_nTableLongest = pair.first.size() > m_nTableLongest ? pair.first.size() : m_nTableLongest;
    }
    for (auto& pTableForKind : m_tables)
        pTableForKind.reset();
    m_pairCounts.Reset(m_pTable ? m_pTable->size() : 0);
}

std::shared_ptr<const CPairMatcher::Table> CReplaceEngine::TableFor(CTextEncoding::Kind kind)
{
    std::shared_ptr<const CPairMatcher::Table>& pTable = m_tables[kind];
    if (!pTable) {
        std::vector<CPairMatcher::Pair> pairs(m_pTable->size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            const std::pair<std::wstring, std::wstring>& typed = (*m_pTable)[i];
            // A find text the encoding cannot hold is left empty: it cannot occur.
            if (!CTextEncoding::Encode(kind, typed.first, pairs[i].strFind))
                pairs[i].strFind.clear();
            pairs[i].bHeld = CTextEncoding::Encode(kind, typed.second, pairs[i].strReplacement);
        }
        pTable = std::make_shared<CPairMatcher::Table>(std::move(pairs), kind);
    }
    return pTable;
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

int CReplaceEngine::Decide(LPCWSTR lpszPath, const CStringW& strFindContext, const CStringW& strReplaceContext)
{
    const int nAnswer = Ask(lpszPath, strFindContext, strReplaceContext);
    // A question a stop kept from being put ends the run as Cancel all does.
    m_nDecision = nAnswer == DECISION_STOPPED ? DECISION_CANCEL_ALL : nAnswer;
    return nAnswer;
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

CPatternMatcher* CReplaceEngine::Matcher(LPCWSTR lpszFind, LPCWSTR lpszReplace)
{
    const CPatternMatcher::Options& o = m_options;
    const CPatternMatcher::Options& c = m_matcherOptions;
    if (!m_pMatcher || m_strMatcherFind != lpszFind || m_strMatcherReplace != lpszReplace || o.bMatchCase != c.bMatchCase ||
        o.bWholeWord != c.bWholeWord || o.bRegex != c.bRegex) {
        m_pMatcher.reset(new CPatternMatcher);
        m_strMatcherFind = lpszFind;
        m_strMatcherReplace = lpszReplace;
        m_matcherOptions = m_options;
        CPatternMatcher::Error error;
        m_bMatcherOk = m_pMatcher->Compile(m_strMatcherFind, m_strMatcherReplace, m_options, error);
    }
    return m_bMatcherOk ? m_pMatcher.get() : nullptr;
}

std::unique_ptr<CMatcher> CReplaceEngine::MakeMatcher(CTextEncoding& enc, LPCWSTR lpszFind, LPCWSTR lpszReplace,
                                                      bool bSearchOnly)
{
    if (m_pTable) {
        if (!m_options.IsDefault())
            return nullptr;
        std::unique_ptr<CPairMatcher> pMatcher(new CPairMatcher(TableFor(enc.GetKind()), enc, enc.MarkLength()));
        // A search neither writes nor shows the replacements.
        pMatcher->m_bListOnly = bSearchOnly;
        return std::unique_ptr<CMatcher>(pMatcher.release());
    }
    if (m_options.IsDefault()) {
        // The typed texts as the file's bytes; one the encoding cannot hold is left empty (CLiteralMatcher).
        std::string strFind, strReplace;
        if (!CTextEncoding::Encode(enc.GetKind(), lpszFind, wcslen(lpszFind), strFind))
            strFind.clear();
        // A search neither writes nor shows the literal text's replacement. (With the regex option a search
        // lists what each occurrence would become, and fails where Replace all would.)
        const bool bReplaceHeld =
            CTextEncoding::Encode(enc.GetKind(), lpszReplace, wcslen(lpszReplace), strReplace) || bSearchOnly;
        return std::unique_ptr<CMatcher>(
            new CLiteralMatcher(std::move(strFind), std::move(strReplace), bReplaceHeld, enc, enc.MarkLength()));
    }
    CPatternMatcher* pMatcher = Matcher(lpszFind, lpszReplace);
    if (!pMatcher)
        return nullptr;
    return std::unique_ptr<CMatcher>(new CPatternSearch(*pMatcher, enc.GetKind(), enc.MarkLength()));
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
    AnsiTexts texts(lpszFind, lpszReplace);
    return ProcessFile(lpszPath, texts.Find(), texts.Replace(), nFound, nReplaced, strRemark);
}

bool CReplaceEngine::ProcessFile(LPCWSTR lpszPath, LPCWSTR lpszFind, LPCWSTR lpszReplace, int& nFound,
                                 int& nReplaced, CString& strRemark)
{
    return DoFile(lpszPath, lpszFind, lpszReplace, nFound, nReplaced, strRemark, false, nullptr);
}

bool CReplaceEngine::SearchFile(LPCWSTR lpszPath, LPCSTR lpszFind, int& nFound, CString& strRemark,
                                COccurrenceStore* pOccurrences, LPCSTR lpszReplace)
{
    AnsiTexts texts(lpszFind, lpszReplace);
    return SearchFile(lpszPath, texts.Find(), nFound, strRemark, pOccurrences, texts.Replace());
}

bool CReplaceEngine::SearchFile(LPCWSTR lpszPath, LPCWSTR lpszFind, int& nFound, CString& strRemark,
                                COccurrenceStore* pOccurrences, LPCWSTR lpszReplace)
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

bool CReplaceEngine::DoFile(LPCWSTR lpszPath, LPCWSTR lpszFind, LPCWSTR lpszReplace, int& nFound, int& nReplaced,
                            CString& strRemark, bool bSearchOnly, COccurrenceStore* pOccurrences)
{
    if (m_nDecision == DECISION_CANCEL_ALL && !bSearchOnly)
        return false;
    nFound = nReplaced = 0;
    strRemark.Empty();
    // What a file that raised counted is not the run's.
    m_pairCounts.DropFile();
    // Why the file is left as it was, its counts not to be shown: none so far.
    const char* pszFailed = nullptr;
    CFile file;
    bool bWritable = false;
    if (!lpszPath || !lpszFind || !lpszReplace || (!m_pTable && !*lpszFind))
        pszFailed = REMARK_BAD_ARGUMENTS;
    else if (!m_bIncludeBinary)
        pszFailed = LeftAsBinary(lpszPath);
    if (!pszFailed && !OpenFile(file, lpszPath, bSearchOnly, bWritable))
        pszFailed = REMARK_CANNOT_OPEN;
    if (!pszFailed) {
        try {
            const CFile::Status status = StatusOf(file, lpszPath);
            CFileReader bytes(file, status.nSize, &m_spareBuffer);
            // Room for the find text in any encoding: a typed unit is at most three bytes of the file.
            if (!bytes.Allocate(3 * (m_pTable ? m_nTableLongest : wcslen(lpszFind))))
                throw std::bad_alloc();
            const std::unique_ptr<CTextEncoding> encoding = ChooseEncoding(bytes);
            const std::unique_ptr<CMatcher> matcher = MakeMatcher(*encoding, lpszFind, lpszReplace, bSearchOnly);
            if (!matcher)
                return Fail(REMARK_BAD_ARGUMENTS, nFound, nReplaced, strRemark);
            bytes.SetEncoding(encoding.get());
            // The list reads its lines from the file when they are shown, while it is as it was searched.
            if (pOccurrences)
                pOccurrences->SetFileState(encoding->GetKind(), encoding->MarkLength(), status.nSize,
                                           status.ftLastWrite);
            CRewrite out(lpszPath, file, status, bWritable, m_pJournal);
            CReplaceLoop loop(*this, lpszPath, bytes, *encoding, out, pOccurrences);
            const CMatcher::Result result = loop.Run(*matcher, bSearchOnly, nFound, nReplaced);
            if (result != CMatcher::DONE)
                return Fail(RemarkOf(result), nFound, nReplaced, strRemark);
            strRemark = Finish(loop, out, file, bSearchOnly);
            m_pairCounts.KeepFile();
            return true;
        } catch (const std::bad_alloc&) {
            pszFailed = REMARK_NO_MEMORY;
        }
    }
    return Fail(pszFailed, nFound, nReplaced, strRemark);
}
