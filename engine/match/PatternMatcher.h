// CPatternMatcher: the find text with the user's options (match case, whole word, regular expression) as
// one PCRE2 pattern over UTF-16 text, and the replacement expanded for each match.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct pcre2_real_code_16;
struct pcre2_real_match_data_16;
struct pcre2_real_match_context_16;
struct pcre2_real_jit_stack_16;
struct pcre2_real_compile_context_16;

class CPatternMatcher {
public:
    struct Options {
        bool bMatchCase = true;
        bool bWholeWord = false;
        bool bRegex = false;

        bool IsDefault() const { return bMatchCase && !bWholeWord && !bRegex; }
    };

    // Why a find or replacement text was refused: PCRE2's reason, and where in the text (in UTF-16 units).
    struct Error {
        bool bInReplacement = false;
        size_t nOffset = 0;
        std::wstring reason;
    };

    enum Result {
        FOUND,        // a whole match, in [nStart, nEnd)
        NONE,         // no match begins from the start given to nStart: the end, or where text still to come
                      // could change what is found
        PARTIAL,      // a match may begin at nStart but needs the text after the end to tell
        TOO_COMPLEX,  // the pattern hit a limit of its work or memory
    };

    // Limits of one search: its work, how deep its backtracking goes, and its memory.
    enum { MATCH_LIMIT = 10000000, DEPTH_LIMIT = 1000000, HEAP_LIMIT_KIB = 8192 };

    CPatternMatcher();
    ~CPatternMatcher();
    CPatternMatcher(const CPatternMatcher&) = delete;
    CPatternMatcher& operator=(const CPatternMatcher&) = delete;

    // False, with the reason, when the find text does not compile or the replacement refers to a group
    // the pattern lacks. Without the regular expression option both texts are literal.
    bool Compile(const std::wstring& find, const std::wstring& replace, const Options& options, Error& error);
    // A table's pairs as one pattern: at each place, without the regular expression option the longest
    // text, then the first of equal ones; with it the first pair that matches there, each pair's
    // replacement with its own groups. False, with the pair at fault in nBadPair (the table's size when
    // it is the whole that does not compile), as Compile refuses.
    bool CompileTable(const std::vector<std::pair<std::wstring, std::wstring>>& pairs, const Options& options,
                      Error& error, size_t& nBadPair);
    // The pair of the match Find found last; 0 for a matcher of one text.
    size_t LastPair() const;

    // Units before a start that a search may look back at (line starts, word edges, lookbehinds).
    size_t LookBehind() const { return m_nLookBehind; }
    bool UsesJit() const { return m_bJit; }
    // Whether the find text is a regular expression, its replacement's groups standing for what they found.
    bool IsRegex() const { return m_bRegex; }
    // The code unit every match begins with, where there is one.
    bool FirstUnit(wchar_t& u) const;

    // The first match that begins at or after nFrom in p[0, n). bMore: text follows p + n, so a match the
    // end cuts is PARTIAL. bAfterEmpty: the last match was empty and ended at nFrom; like PCRE2's global
    // substitution, the next may not be empty there.
    Result Find(const wchar_t* p, size_t n, size_t nFrom, bool bMore, bool bAfterEmpty, size_t& nStart, size_t& nEnd);

    // The replacement for the match Find last found in the same p[0, n).
    bool Substitute(const wchar_t* p, size_t n, std::wstring& out);

    // Whether a match that begins at nStart would run to the end of p[0, n) were the text to end there, the
    // end being no line's. Overwrites the match Find found last, which Substitute reads.
    bool RunsToEnd(const wchar_t* p, size_t n, size_t nStart);

private:
    void Free();
    int Match(const wchar_t* p, size_t n, size_t nFrom, uint32_t options);
    Result FindFrom(const wchar_t* p, size_t n, size_t nFrom, bool bMore, unsigned options, size_t& nStart,
                    size_t& nEnd);
    bool CheckReplacement(const std::wstring& pattern, uint32_t flags, Error& error);
    bool CompileBuilt(const std::wstring& pattern, uint32_t flags, pcre2_real_compile_context_16* pCompile,
                      const Options& options, size_t nFindLength, bool bCheckReplacement, Error& error);

    pcre2_real_code_16* m_pCode = nullptr;
    pcre2_real_match_data_16* m_pMatch = nullptr;
    pcre2_real_match_context_16* m_pContext = nullptr;
    pcre2_real_jit_stack_16* m_pJitStack = nullptr;
    bool m_bJit = false;
    bool m_bRegex = false;
    size_t m_nLookBehind = 1;
    std::wstring m_replace;
    bool m_bTable = false;
    std::vector<std::wstring> m_replaces;  // a table's, pair by pair
};
