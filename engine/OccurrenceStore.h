// COccurrenceStore: what a search-only run found, one record per occurrence (the row, its line, the
// line's text around it), up to a limit that keeps memory bounded however many there are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class COccurrenceStore {
public:
    enum {
        MAX_KEPT = 100000,     // records kept; the rest are only counted
        TEXT_CHARS = 200,      // a record's text, at most, the occurrence included
        BEFORE_CHARS = 60,     // of which, at most, before the occurrence
        BLOCK_CHARS = 1 << 20, // texts are kept in blocks of this many characters
    };

    // One occurrence, as the results window shows it.
    struct COccurrence {
        int nRow;              // the job list's row, from 0
        uint64_t nLine;        // from 1
        std::wstring strText;  // the line around the occurrence
        size_t nMarkStart;     // where the occurrence lies in strText
        size_t nMarkLength;
        std::wstring strReplacement;  // what it would be replaced with; empty where that is the typed text
    };

    // The occurrences that follow are in this row's file.
    void BeginFile(int nRow, const std::wstring& strPath);

    // One occurrence of the current file: the line's text before it, the occurrence and the line's text
    // after it, cut here to the record's size. lpszReplacement may be null.
    void Add(uint64_t nLine, const std::wstring& strBefore, const std::wstring& strFound,
             const std::wstring& strAfter, const wchar_t* lpszReplacement = nullptr);

    // Whether Add keeps the next occurrence; once it does not, CountOnly is all an occurrence needs.
    bool IsKeeping() const { return m_records.size() < MAX_KEPT && !m_files.empty(); }
    // One occurrence that is not kept, counted.
    void CountOnly() { ++m_nTotal; }

    // Records kept, and occurrences counted: more than kept when the limit was reached.
    size_t GetCount() const { return m_records.size(); }
    uint64_t GetTotal() const { return m_nTotal; }
    bool HasReplacements() const { return m_bReplacements; }

    // Record nIndex < GetCount(), and the file it lies in.
    COccurrence Get(size_t nIndex) const;
    const std::wstring& GetPath(size_t nIndex) const;

private:
    // Compact records: the texts lie in large shared blocks, which are never moved or grown, so memory
    // goes up by what is kept and no more.
    struct CRecord {
        uint64_t nLine;
        uint32_t nFile;
        uint32_t nBlock;
        uint32_t nText;        // offset in the block; the replacement follows the text
        uint16_t nLength;
        uint16_t nMarkStart;
        uint16_t nMarkLength;
        uint16_t nReplacementLength;
    };
    struct CFile {
        int nRow;
        std::wstring strPath;
    };

    std::vector<CFile> m_files;
    std::vector<CRecord> m_records;
    std::vector<std::wstring> m_blocks;
    uint64_t m_nTotal = 0;
    bool m_bReplacements = false;
};
