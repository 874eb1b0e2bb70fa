// COccurrenceStore: what a search-only run found, one small record per occurrence (its row and where it
// lies in the file), up to a limit that keeps memory bounded however many there are. Its line's number
// and text are read from the file when they are asked for, so a search spends nothing on lines nobody
// looks at.
#pragma once
#include "engine/found/LineCounter.h"
#include "engine/encoding/TextEncoding.h"
#include "File.h"
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class COccurrenceStore {
public:
    enum {
        MAX_KEPT = 100000,     // records kept; the rest are only counted
        TEXT_CHARS = 200,      // a record's text, at most, the occurrence included
        BEFORE_CHARS = 60,     // of which, at most, before the occurrence
        BLOCK_CHARS = 1 << 20, // replacements are kept in blocks of this many characters
    };
    // A line's text is read this far past its occurrence at most, for characters of four bytes.
    static constexpr uint64_t LINE_AFTER = 4 * TEXT_CHARS;
    // Shown in place of a line whose file is no longer as the search read it.
    static const wchar_t CHANGED_TEXT[];

    // One occurrence, as the results window shows it.
    struct COccurrence {
        int nRow;              // the job list's row, from 0
        uint64_t nLine;        // from 1; 0 where it cannot be counted, the file no longer as searched
        std::wstring strText;  // the line around the occurrence
        size_t nMarkStart;     // where the occurrence lies in strText
        size_t nMarkLength;
        std::wstring strReplacement;  // what it would be replaced with; empty where that is the typed text
    };

    COccurrenceStore();
    ~COccurrenceStore();

    // The occurrences that follow are in this row's file.
    void BeginFile(int nRow, const std::wstring& strPath);
    // Lets go of every occurrence of the current file, kept or counted: its search failed, and its row
    // shows no count.
    void DropFile();
    // How the search reads the current file: its encoding and mark, and the size and last-write time that
    // tell, when a line is shown, that the file is still the one searched.
    void SetFileState(CTextEncoding::Kind kind, size_t nMark, uint64_t nSize, const FILETIME& ftLastWrite);

    // One occurrence of the current file, bytes [nPos, nEnd). Its line's text is shown from its start or
    // from nFrom, whichever comes later: where the live text before it begins, at most its share of the
    // record's text back. Added in the order of the file. lpszReplacement may be null.
    void Add(uint64_t nFrom, uint64_t nPos, uint64_t nEnd, const wchar_t* lpszReplacement = nullptr);

    // Whether Add keeps the next occurrence; once it does not, CountOnly is all an occurrence needs.
    bool IsKeeping() const { return m_records.size() < MAX_KEPT && !m_files.empty(); }
    // One occurrence that is not kept, counted.
    void CountOnly() { ++m_nTotal; }

    // Records kept, and occurrences counted: more than kept when the limit was reached.
    size_t GetCount() const { return m_records.size(); }
    uint64_t GetTotal() const { return m_nTotal; }
    bool HasReplacements() const { return m_bReplacements; }
    // The search was stopped inside the current file: what it found there so far stays.
    void MarkStopped() { m_bStopped = true; }
    bool IsStopped() const { return m_bStopped; }

    // Record nIndex < GetCount(), its line's number and text read from its file, and the file it lies in.
    // Lines are counted from the file's start up to the occurrence the first time one of its file's
    // occurrences past those counted is asked for.
    COccurrence Get(size_t nIndex) const;
    const std::wstring& GetPath(size_t nIndex) const;
    // The files may have changed since their lines were last read: Get reads them again, and looks again
    // at whether each is still the file searched. The window showing the lines asks this at every paint.
    void ReadAgain() const;

private:
    struct CRecord {
        uint64_t nPos;
        uint64_t nLine;        // 0 until counted
        uint32_t nFile;
        uint32_t nLength;      // the occurrence's bytes
        uint32_t nFromBack;    // bytes from where its text may be shown from to it
        uint32_t nReplacement; // offset of its replacement in its block
        uint32_t nBlock;
        uint32_t nReplacementLength;
    };
    struct CFileEntry {
        int nRow;
        std::wstring strPath;
        CTextEncoding::Kind kind;
        size_t nMark;
        uint64_t nSize;
        FILETIME ftLastWrite;
        size_t nFirstRecord;
        uint64_t nTotalBefore;  // occurrences counted before the file's
        size_t nBlocksBefore;   // replacement blocks, and characters in the last one, before the file's
        size_t nBlockCharsBefore;
        // Lines counted so far, up to the first record not yet counted; given up where the file can no
        // longer be counted, until the next ReadAgain.
        CLineCounter lines;
        size_t nNextRecord;
        bool bLinesFailed;
    };
    // The bytes last read for a line, to be read from again for the lines near it.
    struct CReadCache {
        size_t nFile = SIZE_MAX;
        bool bChanged = false;
        uint64_t nBase = 0;
        std::string bytes;
        std::unique_ptr<CTextEncoding> encoding;
    };

    // The bytes [nFrom, nTo) of file nFile, read from it when not held; null if the file is not as it
    // was searched or cannot be read.
    const char* Bytes(size_t nFile, uint64_t nFrom, uint64_t nTo) const;
    // Opens file f beside whatever else has it open, as the search read it; false if it is not as searched.
    static bool OpenAsSearched(const CFileEntry& f, CFile& file);
    // Counts the lines of record nIndex's file up to it, and of every record of that file before it.
    void CountLines(size_t nIndex) const;

    mutable std::vector<CFileEntry> m_files;
    mutable std::vector<CRecord> m_records;
    std::vector<std::wstring> m_blocks;
    uint64_t m_nTotal = 0;
    bool m_bReplacements = false;
    bool m_bStopped = false;
    mutable CReadCache m_cache;
};
