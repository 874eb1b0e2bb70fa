// CReplaceEngine: finds and replaces one text in one file, asking the user about each occurrence,
// and keeps the last answer across the files of one run.
#pragma once
#include "collect/FileUtil.h"
#include "engine/encoding/TextEncoding.h"
#include "engine/found/PairCounts.h"
#include "engine/match/Matcher.h"
#include "engine/match/PairMatcher.h"
#include "engine/match/PatternMatcher.h"
#include "String.h"
#include "StringW.h"
#include <memory>
#include <string>
#include <utility>
#include <vector>

class COccurrenceStore;

class CUndoJournal;

class CReplaceEngine : public CFileUtil {
public:
    enum {
        READ_CHUNK_SIZE = CTextEncoding::SLICE_SIZE,  // the zero rule's slice (UTF-16: a byte less)
        READ_WINDOW_SIZE = 4 * READ_CHUNK_SIZE,  // in a Replace-all run, read and searched this much at a time
        WRITE_BLOCK_SIZE = 0x100000,   // after Replace all, the new content goes out in writes of this size
        CONTEXT_LENGTH = 20,
    };

    CReplaceEngine();
    ~CReplaceEngine() override;

    // A replacement table: find text and replacement, in table order.
    using PairTable = std::vector<std::pair<std::wstring, std::wstring>>;

    // Back to asking about every occurrence, the table's counts back to none; called once at the start of
    // each run.
    void Reset();

    // The table the files from the next on are run with, in place of the texts given to ProcessFile and
    // SearchFile (which may then be empty); null for none. Every pair in one pass: the occurrence that
    // begins first, the longest there, the first pair of equal texts (CPairMatcher).
    void SetTable(std::shared_ptr<const PairTable> pTable);
    // How many occurrences of each pair the run found and replaced, counting the files whose rows show
    // counts.
    const std::vector<CPairCounts::Count>& PairTotals() const { return m_pairCounts.Totals(); }
    // One occurrence the loop counted in the file it is doing.
    void CountPair(size_t nPair, bool bReplaced) { m_pairCounts.Add(nPair, bReplaced); }

    // How the find text is matched from the next file on. With the defaults the search is the literal
    // byte search; otherwise the find text is a pattern (CPatternMatcher), compiled once for a run.
    void SetOptions(const CPatternMatcher::Options& options) { m_options = options; }
    const CPatternMatcher::Options& GetOptions() const { return m_options; }

    // Processes one file. TRUE: found and replaced hold its counts and remark "替换成功", "不能写入文件"
    // or "没有替换". FALSE: the counts are not to be shown; remark says why ("二进制文件，未处理" for a
    // binary file left alone, see m_bIncludeBinary), or, after Cancel all
    // earlier in the run, nothing is written at all. A read or write error on the open file, or a file
    // the system will not describe, raises CFileException, which says what became of the file where it
    // is not as it was (CRewrite::Commit). The path and the texts are wide, as the system and the user
    // gave them: a text the file's encoding cannot hold does not occur in it (found 0, "没有替换"), and a
    // replacement it cannot hold leaves the file as it was ("编码不能表示替换文本") once an occurrence
    // is found.
    bool ProcessFile(LPCWSTR lpszPath, LPCWSTR lpszFind, LPCWSTR lpszReplace, int& nFound, int& nReplaced,
                     CString& strRemark);
    // Texts in the ANSI code page, and a path too, for callers that hold them so; texts that are no
    // characters of the code page are "参数错误".
    bool ProcessFile(LPCWSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound, int& nReplaced,
                     CString& strRemark);
    bool ProcessFile(LPCSTR lpszPath, LPCSTR lpszFind, LPCSTR lpszReplace, int& nFound, int& nReplaced,
                     CString& strRemark);

    // Counts the occurrences as a Replace-all run would find them, asking nothing and writing nothing:
    // the file is opened for reading only, shared with every other open. TRUE: nFound holds the count and
    // strRemark "仅查找"; FALSE: strRemark says why, as ProcessFile's would. Each occurrence, with its line,
    // goes to pOccurrences when given, in the file its BeginFile named last; with the regex option, with
    // what lpszReplace would make of it. FALSE, or an exception: none of the file's occurrences stay there.
    bool SearchFile(LPCWSTR lpszPath, LPCWSTR lpszFind, int& nFound, CString& strRemark,
                    COccurrenceStore* pOccurrences = nullptr, LPCWSTR lpszReplace = L"");
    // Texts in the ANSI code page, as ProcessFile takes them.
    bool SearchFile(LPCWSTR lpszPath, LPCSTR lpszFind, int& nFound, CString& strRemark,
                    COccurrenceStore* pOccurrences = nullptr, LPCSTR lpszReplace = "");

    // Puts one occurrence to the user and gives back the decision code: the confirmation dialog, run
    // modally on the calling thread. A worker that runs the engine on a thread of its own asks elsewhere,
    // and gives DECISION_STOPPED for a question its stop kept from being put.
    virtual int Ask(LPCWSTR lpszPath, const CStringW& strFindContext, const CStringW& strReplaceContext);
    // Asks, and keeps the answer as the decision about the occurrences that follow (Cancel all where a
    // stop kept the question from being put); gives back the answer. How the loop sets the decision.
    int Decide(LPCWSTR lpszPath, const CStringW& strFindContext, const CStringW& strReplaceContext);

    // Counts wrap past the largest value instead of overflowing.
    static int Increment(int n);

    // First occurrence of lpszFind at or after nStart that begins where a character begins; -1 if none.
    static int FindNext(const CString& strText, LPCSTR lpszFind, int nStart);

    // A large file's read buffer, left by one file for the next: a run over large files then does not
    // fault in fresh memory for each.
    struct ReadBuffer {
        std::unique_ptr<char[]> pBytes;
        size_t nCapacity = 0;
    };

    // The last answer, which the next occurrence goes by (DECISION_*): Reset and Decide set it; a caller
    // may set Replace all before a run that is to ask nothing.
    int m_nDecision;
    // False: a binary file (CBinaryCheck) is only opened for reading, to be looked at, and left alone.
    // True: every file is searched, a zero ending what is searched of its slice. Set between runs.
    bool m_bIncludeBinary = true;
    // Where each rewritten file's old content is kept for an undo; none, it is let go.
    CUndoJournal* m_pJournal = nullptr;

private:
    // The matcher for these texts and the options set, compiled when they change; null when they do not
    // compile, which the checks before a run keep from happening.
    CPatternMatcher* Matcher(LPCWSTR lpszFind, LPCWSTR lpszReplace);
    // The file's matcher for these texts in its encoding: the literal byte search with the default
    // options, the pattern otherwise; null when the pattern does not compile.
    std::unique_ptr<CMatcher> MakeMatcher(CTextEncoding& enc, LPCWSTR lpszFind, LPCWSTR lpszReplace, bool bSearchOnly);

    // The table's pairs in the encoding of this kind, made when first needed.
    std::shared_ptr<const CPairMatcher::Table> TableFor(CTextEncoding::Kind kind);

    std::shared_ptr<const PairTable> m_pTable;
    size_t m_nTableLongest = 0;  // the longest find text, in UTF-16 units
    std::shared_ptr<const CPairMatcher::Table> m_tables[4];
    CPairCounts m_pairCounts;
    CPatternMatcher::Options m_options;
    std::unique_ptr<CPatternMatcher> m_pMatcher;
    std::wstring m_strMatcherFind, m_strMatcherReplace;
    CPatternMatcher::Options m_matcherOptions;
    bool m_bMatcherOk = false;
    ReadBuffer m_spareBuffer;

    // One file: ProcessFile's work, or SearchFile's where bSearchOnly.
    bool DoFile(LPCWSTR lpszPath, LPCWSTR lpszFind, LPCWSTR lpszReplace, int& nFound, int& nReplaced,
                CString& strRemark, bool bSearchOnly, COccurrenceStore* pOccurrences);
};
