#include "engine/match/PatternMatcher.h"
#include <pcre2.h>
#include <algorithm>
#include <vector>

namespace {
const wchar_t EMPTY[] = L"";

PCRE2_SPTR16 Units(const wchar_t* p)
{
    return reinterpret_cast<PCRE2_SPTR16>(p ? p : EMPTY);
}

std::wstring Message(int code)
{
    PCRE2_UCHAR16 buf[256];
    const int n = pcre2_get_error_message(code, buf, sizeof buf / sizeof buf[0]);
    return n > 0 ? std::wstring(reinterpret_cast<const wchar_t*>(buf), static_cast<size_t>(n)) : std::wstring();
}

bool IsWordAscii(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// The text as a pattern that matches it alone: a backslash before an ASCII character that is not a letter
// or digit always makes it literal.
std::wstring Quoted(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        if (c < 0x80 && !IsWordAscii(c))
            out += L'\\';
        out += c;
    }
    return out;
}

// Items such as (*UTF) or (*LIMIT_MATCH=9) are only allowed at the very start of a pattern: the length
// of those at the front, so a pattern can be put inside a group after them.
size_t LeadingVerbs(const std::wstring& pattern)
{
    size_t i = 0;
    while (pattern.compare(i, 2, L"(*") == 0) {
        size_t k = i + 2;
        while (k < pattern.size() && (IsWordAscii(pattern[k]) || pattern[k] == L'_' || pattern[k] == L'='))
            ++k;
        if (k == i + 2 || k >= pattern.size() || pattern[k] != L')')
            break;
        i = k + 1;
    }
    return i;
}

pcre2_code_16* CompileText(const std::wstring& pattern, uint32_t options, pcre2_compile_context_16* pContext,
                           int& error, size_t& nOffset)
{
    PCRE2_SIZE offset = 0;
    pcre2_code_16* pCode = pcre2_compile_16(Units(pattern.c_str()), pattern.size(), options, &error, &offset, pContext);
    nOffset = offset;
    return pCode;
}

// The pattern compiled alone, so its groups are balanced, but its end could still hide what follows it (an
// open \Q, a comment in extended mode). The text that closes those: a parenthesis after it must then
// stand out as unmatched.
bool FindCloser(const std::wstring& pattern, size_t nVerbs, uint32_t flags, pcre2_compile_context_16* pContext,
                std::wstring& closer)
{
    const wchar_t* closers[] = {L"", L"\\E", L"\n", L"\\E\n"};
    for (const wchar_t* c : closers) {
        int code = 0;
        size_t nOffset = 0;
        pcre2_code_16* pProbe = CompileText(pattern.substr(0, nVerbs) + L"(?:" + pattern.substr(nVerbs) + c + L"))",
                                            flags, pContext, code, nOffset);
        pcre2_code_free_16(pProbe);
        if (!pProbe && code == PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS) {
            closer = c;
            return true;
        }
    }
    return false;
}

// Neither a letter, digit nor underscore next to the match, by Unicode properties.
const wchar_t WORD_BEFORE[] = L"(?<![\\p{L}\\p{N}_])(?:";
const wchar_t WORD_AFTER[] = L")(?![\\p{L}\\p{N}_])";
}

CPatternMatcher::CPatternMatcher()
{
}

CPatternMatcher::~CPatternMatcher()
{
    Free();
}

void CPatternMatcher::Free()
{
    pcre2_code_free_16(m_pCode);
    pcre2_match_data_free_16(m_pMatch);
    pcre2_match_context_free_16(m_pContext);
    pcre2_jit_stack_free_16(m_pJitStack);
    m_pCode = nullptr;
    m_pMatch = nullptr;
    m_pContext = nullptr;
    m_pJitStack = nullptr;
    m_bJit = false;
}

bool CPatternMatcher::Compile(const std::wstring& find, const std::wstring& replace, const Options& options,
                              Error& error)
{
    Free();
    error = Error();
    m_bRegex = options.bRegex;
    m_replace = replace;
    m_replaces.clear();
    m_bTable = false;

    pcre2_compile_context_16* pCompile = pcre2_compile_context_create_16(nullptr);
    // Any of CR, LF and CR LF ends a line, for ^, $ and the dot.
    pcre2_set_newline_16(pCompile, PCRE2_NEWLINE_ANYCRLF);
    // Invalid UTF-16 is what bytes that do not decode become: never matched, never crossed.
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (options.bMatchCase ? 0 : PCRE2_CASELESS);
    std::wstring pattern;
    if (options.bRegex) {
        pattern = find;
        flags |= PCRE2_UCP | PCRE2_MULTILINE;
    } else if (options.bWholeWord) {
        pattern = Quoted(find);
        flags |= PCRE2_UCP;
    } else {
        pattern = find;
        flags |= PCRE2_LITERAL;
    }

    return CompileBuilt(pattern, flags, pCompile, options, find.size(), true, error);
}

bool CPatternMatcher::CompileTable(const std::vector<std::pair<std::wstring, std::wstring>>& pairs,
                                   const Options& options, Error& error, size_t& nBadPair)
{
    // Each pair alone first, so that a refusal names its pair and its place in it.
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (!Compile(pairs[k].first, pairs[k].second, options, error)) {
            nBadPair = k;
            return false;
        }
    }
    Free();
    error = Error();
    nBadPair = pairs.size();
    m_bRegex = options.bRegex;
    m_replaces.clear();
    m_replace.clear();
    for (const std::pair<std::wstring, std::wstring>& pair : pairs)
        m_replaces.push_back(pair.second);
    m_bTable = true;

    // One branch for each pair, named by a mark: the branch that matched tells the pair. Literal texts go
    // longest first, so that the longest of those beginning at a place wins, the first of equal ones; a
    // pattern's branches keep the table's order, the first that matches at a place winning. Branch reset
    // numbers each pair's groups from 1, as the pair alone has them.
    std::vector<size_t> order(pairs.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    if (!options.bRegex)
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return pairs[a].first.size() > pairs[b].first.size(); });
    std::wstring pattern = L"(?|";
    for (size_t i = 0; i < order.size(); ++i) {
        const std::wstring& find = pairs[order[i]].first;
        if (i > 0)
            pattern += L'|';
        pattern += L"(*MARK:" + std::to_wstring(order[i]) + L")";
        if (options.bRegex) {
            pcre2_compile_context_16* pProbe = pcre2_compile_context_create_16(nullptr);
            pcre2_set_newline_16(pProbe, PCRE2_NEWLINE_ANYCRLF);
            std::wstring closer;
            FindCloser(find, 0, PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | (options.bMatchCase ? 0 : PCRE2_CASELESS), pProbe,
                       closer);
            pcre2_compile_context_free_16(pProbe);
            pattern += L"(?:" + find + closer + L")";
        } else {
            pattern += Quoted(find);
        }
    }
    pattern += L")";
    pcre2_compile_context_16* pCompile = pcre2_compile_context_create_16(nullptr);
    pcre2_set_newline_16(pCompile, PCRE2_NEWLINE_ANYCRLF);
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (options.bMatchCase ? 0 : PCRE2_CASELESS);
    if (options.bRegex)
        flags |= PCRE2_UCP | PCRE2_MULTILINE;
    else if (options.bWholeWord)
        flags |= PCRE2_UCP;
    // The pairs compiled alone: what fails now is the whole, too large for the pattern's limits.
    return CompileBuilt(pattern, flags, pCompile, options, 0, false, error);
}

size_t CPatternMatcher::LastPair() const
{
    if (!m_bTable || !m_pMatch)
        return 0;
    const PCRE2_SPTR16 pMark = pcre2_get_mark_16(m_pMatch);
    size_t k = 0;
    for (const PCRE2_UCHAR16* p = pMark; p && *p >= L'0' && *p <= L'9'; ++p)
        k = 10 * k + (*p - L'0');
    return k < m_replaces.size() ? k : 0;
}

bool CPatternMatcher::CompileBuilt(const std::wstring& pattern, uint32_t flags, pcre2_compile_context_16* pCompile,
                                   const Options& options, size_t nFindLength, bool bCheckReplacement, Error& error)
{
    int code = 0;
    size_t nOffset = 0;
    pcre2_code_16* pCode = CompileText(pattern, flags, pCompile, code, nOffset);
    if (!pCode) {
        error.nOffset = std::min(nOffset, nFindLength);
        error.reason = Message(code);
        pcre2_compile_context_free_16(pCompile);
        return false;
    }
    if (options.bRegex && bCheckReplacement && !CheckReplacement(pattern, flags, error)) {
        pcre2_code_free_16(pCode);
        pcre2_compile_context_free_16(pCompile);
        return false;
    }
    if (options.bWholeWord) {
        const size_t nVerbs = LeadingVerbs(pattern);
        std::wstring closer;
        if (FindCloser(pattern, nVerbs, flags, pCompile, closer)) {
            pcre2_code_16* pWord = CompileText(pattern.substr(0, nVerbs) + WORD_BEFORE + pattern.substr(nVerbs) + closer +
                                                   WORD_AFTER,
                                               flags, pCompile, code, nOffset);
            if (pWord) {
                pcre2_code_free_16(pCode);
                pCode = pWord;
            }
        }
    }
    pcre2_compile_context_free_16(pCompile);
    m_pCode = pCode;

    // The JIT where it works; the interpreter otherwise, which gives the same answers.
    m_bJit = pcre2_jit_compile_16(m_pCode, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
    m_pMatch = pcre2_match_data_create_from_pattern_16(m_pCode, nullptr);
    m_pContext = pcre2_match_context_create_16(nullptr);
    pcre2_set_match_limit_16(m_pContext, MATCH_LIMIT);
    pcre2_set_depth_limit_16(m_pContext, DEPTH_LIMIT);
    pcre2_set_heap_limit_16(m_pContext, HEAP_LIMIT_KIB);
    // The JIT keeps its backtracking on a stack of its own, never the thread's: 1 MiB reaches about as far
    // as the interpreter's heap limit.
    if (m_bJit) {
        m_pJitStack = pcre2_jit_stack_create_16(32 * 1024, 1024 * 1024, nullptr);
        pcre2_jit_stack_assign_16(m_pContext, nullptr, m_pJitStack);
    }

    // Characters back, in units: a character may take two; one more for a line start or a word's edge.
    uint32_t nBack = 0;
    pcre2_pattern_info_16(m_pCode, PCRE2_INFO_MAXLOOKBEHIND, &nBack);
    m_nLookBehind = 2 * (static_cast<size_t>(nBack) + 1);
    return true;
}

bool CPatternMatcher::CheckReplacement(const std::wstring& pattern, uint32_t flags, Error& error)
{
    // The same groups in a pattern that matches at once, without setting any: every reference the
    // replacement makes is looked up, and an unknown one is an error.
    const size_t nVerbs = LeadingVerbs(pattern);
    int code = 0;
    size_t nOffset = 0;
    pcre2_compile_context_16* pCompile = pcre2_compile_context_create_16(nullptr);
    pcre2_set_newline_16(pCompile, PCRE2_NEWLINE_ANYCRLF);
    std::wstring closer;
    pcre2_code_16* pCode = nullptr;
    if (FindCloser(pattern, nVerbs, flags, pCompile, closer))
        pCode = CompileText(pattern.substr(0, nVerbs) + L"(?:(*ACCEPT)|" + pattern.substr(nVerbs) + closer + L")", flags,
                            pCompile, code, nOffset);
    pcre2_compile_context_free_16(pCompile);
    if (!pCode)
        return true;
    pcre2_match_data_16* pMatch = pcre2_match_data_create_from_pattern_16(pCode, nullptr);
    bool bOk = true;
    if (pcre2_match_16(pCode, Units(EMPTY), 0, 0, 0, pMatch, nullptr) >= 0) {
        auto substitute = [&](size_t nLength, PCRE2_SIZE& nOut) {
            PCRE2_UCHAR16 buf[1];
            nOut = 0;
            return pcre2_substitute_16(pCode, Units(EMPTY), 0, 0,
                                       PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY |
                                           PCRE2_SUBSTITUTE_EXTENDED | PCRE2_SUBSTITUTE_UNSET_EMPTY |
                                           PCRE2_SUBSTITUTE_OVERFLOW_LENGTH,
                                       pMatch, nullptr, Units(m_replace.c_str()), nLength, buf, &nOut);
        };
        PCRE2_SIZE nOut = 0;
        const int rc = substitute(m_replace.size(), nOut);
        if (rc < 0 && rc != PCRE2_ERROR_NOMEMORY) {
            bOk = false;
            error.bInReplacement = true;
            error.reason = Message(rc);
            if (rc == PCRE2_ERROR_NOSUBSTRING) {
                // Where the unknown reference is: the shortest front that already names it, back to its $.
                size_t nEnd = 1;
                while (nEnd < m_replace.size() && substitute(nEnd, nOut) != PCRE2_ERROR_NOSUBSTRING)
                    ++nEnd;
                const size_t nDollar = m_replace.rfind(L'$', nEnd - 1);
                error.nOffset = nDollar == std::wstring::npos ? 0 : nDollar;
            } else {
                error.nOffset = nOut == PCRE2_UNSET ? 0 : std::min<size_t>(nOut, m_replace.size());
            }
        }
    }
    pcre2_match_data_free_16(pMatch);
    pcre2_code_free_16(pCode);
    return bOk;
}

bool CPatternMatcher::FirstUnit(wchar_t& u) const
{
    uint32_t nType = 0, nUnit = 0;
    if (!m_pCode || pcre2_pattern_info_16(m_pCode, PCRE2_INFO_FIRSTCODETYPE, &nType) != 0 || nType != 1 ||
        pcre2_pattern_info_16(m_pCode, PCRE2_INFO_FIRSTCODEUNIT, &nUnit) != 0)
        return false;
    u = static_cast<wchar_t>(nUnit);
    return true;
}

int CPatternMatcher::Match(const wchar_t* p, size_t n, size_t nFrom, uint32_t options)
{
    return pcre2_match_16(m_pCode, Units(p), n, nFrom, options, m_pMatch, m_pContext);
}

CPatternMatcher::Result CPatternMatcher::FindFrom(const wchar_t* p, size_t n, size_t nFrom, bool bMore,
                                                  unsigned options, size_t& nStart, size_t& nEnd)
{
    const int rc = Match(p, n, nFrom, options | (bMore ? PCRE2_PARTIAL_HARD : 0));
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(m_pMatch);
    if (rc >= 0) {
        // \K can move a match's start before where the search began, or behind its end.
        nStart = std::max<size_t>(ov[0], nFrom);
        nEnd = std::max<size_t>(ov[1], nStart);
        return FOUND;
    }
    if (rc == PCRE2_ERROR_NOMATCH) {
        nStart = nEnd = n;
        return NONE;
    }
    if (rc == PCRE2_ERROR_PARTIAL) {
        nStart = std::max<size_t>(ov[0], nFrom);
        nEnd = n;
        return PARTIAL;
    }
    return TOO_COMPLEX;
}

CPatternMatcher::Result CPatternMatcher::Find(const wchar_t* p, size_t n, size_t nFrom, bool bMore, bool bAfterEmpty,
                                              size_t& nStart, size_t& nEnd)
{
    // A CR at the end may be the first half of a CR LF, which is one line end: until the text after it
    // is there, it is text still to come.
    if (bMore && n > 0 && p[n - 1] == L'\r') {
        if (nFrom >= n) {
            nStart = nEnd = nFrom;
            return PARTIAL;
        }
        --n;
    }
    if (bAfterEmpty) {
        Result r = FindFrom(p, n, nFrom, bMore, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, nStart, nEnd);
        // Where the text holds bytes that are no characters, an anchored match may still come from the start
        // of a later stretch of characters: only one that begins here is one.
        if (r != NONE && r != TOO_COMPLEX && pcre2_get_startchar_16(m_pMatch) != nFrom)
            r = NONE;
        if (r != NONE)
            return r;
        // On by one character; a CR LF is one line end.
        size_t nStep = 1;
        if (nFrom + 1 >= n && bMore) {
            nStart = nEnd = nFrom;
            return PARTIAL;
        }
        if (nFrom >= n) {
            nStart = nEnd = n;
            return NONE;
        }
        if ((p[nFrom] == L'\r' && nFrom + 1 < n && p[nFrom + 1] == L'\n') ||
            (p[nFrom] >= 0xD800 && p[nFrom] <= 0xDBFF && nFrom + 1 < n))
            nStep = 2;
        nFrom += nStep;
    }
    return FindFrom(p, n, nFrom, bMore, 0, nStart, nEnd);
}

bool CPatternMatcher::RunsToEnd(const wchar_t* p, size_t n, size_t nStart)
{
    if (Match(p, n, nStart, PCRE2_ANCHORED | PCRE2_NOTEOL) < 0 || pcre2_get_startchar_16(m_pMatch) != nStart)
        return false;
    return pcre2_get_ovector_pointer_16(m_pMatch)[1] >= n;
}

bool CPatternMatcher::Substitute(const wchar_t* p, size_t n, std::wstring& out)
{
    if (m_bTable)
        m_replace = m_replaces[LastPair()];
    if (!m_bRegex) {
        out = m_replace;
        return true;
    }
    const uint32_t options = PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY | PCRE2_SUBSTITUTE_EXTENDED |
                             PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    std::vector<PCRE2_UCHAR16> buf(m_replace.size() + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE nOut = buf.size();
        const int rc = pcre2_substitute_16(m_pCode, Units(p), n, 0, options, m_pMatch, m_pContext,
                                           Units(m_replace.c_str()), m_replace.size(), buf.data(), &nOut);
        if (rc >= 0) {
            out.assign(reinterpret_cast<const wchar_t*>(buf.data()), nOut);
            return true;
        }
        if (rc != PCRE2_ERROR_NOMEMORY || nOut == PCRE2_UNSET)
            return false;
        buf.resize(nOut + 1);
    }
    return false;
}
