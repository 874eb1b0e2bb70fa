// CPairTableFile: a replacement table kept on disk as UTF-8 text with a byte-order mark, one pair a
// line, the find text and the replacement; TAB-separated, or CSV for a name ending in .csv.
#pragma once
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

// A TAB-separated file holds no TAB or line end in a text; a CSV file holds any text, quoted where it
// has a comma, a quote, a TAB or a line end. Lines end in LF or CR LF; empty lines are passed over.
class CPairTableFile {
public:
    // Find text and replacement, in table order.
    using Table = std::vector<std::pair<std::wstring, std::wstring>>;

    enum Result {
        OK,
        CANNOT_OPEN,    // the file could not be opened or read; the system's error is kept
        NOT_UTF8,       // a line that is no UTF-8 text (another code page, UTF-16, a zero byte)
        NO_TAB,         // a line of a TAB-separated file without a TAB
        NO_COMMA,       // a line of a CSV file that holds one text
        EXTRA_TEXT,     // a line that holds more than two texts
        OPEN_QUOTE,     // a quote in a CSV file that is not closed before the file ends
        BAD_QUOTE,      // a quote in a CSV file inside an unquoted text, or a text after a closing quote
        EMPTY_FIND,     // a line whose find text is empty
        CANNOT_WRITE,   // the new file could not be written or put in place; the system's error is kept
        NOT_FOR_TSV,    // a pair to be written holds a TAB or a line end, which only a CSV file can hold
        BAD_TEXT,       // a pair to be written holds a lone half of a surrogate pair, which UTF-8 cannot
        NO_FIND,        // a pair to be written has an empty find text
        NO_MEMORY,
    };

    // Replaces table with the file's pairs. On anything but OK, table is as it was, and GetLine() names
    // the line at fault (the line where a pair that spans lines begins). On OK, GetRepeats() lists the
    // lines whose find text an earlier line has already: that earlier pair is the one that counts.
    Result Read(LPCWSTR lpszPath, Table& table);
    // Writes the table, with CR LF line ends. The table goes to a new file beside the path first, which
    // then takes its place: the path holds either its old content or the whole new table. On a refusal
    // nothing is written and GetLine() gives the pair at fault, counted from 1.
    Result Write(LPCWSTR lpszPath, const Table& table);

    DWORD GetError() const { return m_dwError; }
    int GetLine() const { return m_nLine; }
    const std::vector<int>& GetRepeats() const { return m_repeats; }

    // What a person is told of a refusal: the result, with the line or pair it names.
    static std::wstring Message(Result result, int nLine);
    // What a person is told of the lines that repeat an earlier find text; empty for none.
    static std::wstring RepeatsMessage(const std::vector<int>& repeats);
    // Whether the path names a CSV file.
    static bool IsCsv(LPCWSTR lpszPath);

private:
    DWORD m_dwError = 0;
    int m_nLine = 0;
    std::vector<int> m_repeats;
};
