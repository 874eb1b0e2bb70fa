#include "collect/NameFilter.h"
#include <windows.h>
#include <cstdint>
#include <cwchar>

namespace {
// The name in upper case, as code points: a surrogate pair is one character to '?'. CharUpperBuffW maps
// unit for unit, the way the file system compares names.
std::vector<unsigned> Folded(LPCWSTR psz, size_t n)
{
    std::wstring s(psz, n);
    if (n)
        CharUpperBuffW(&s[0], static_cast<DWORD>(n));
    std::vector<unsigned> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            out.push_back(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == 0x3000;
}

// A Chinese input method types the full-width semicolon where ';' was meant.
bool IsSeparator(wchar_t c)
{
    return c == L';' || c == 0xFF1B;
}
}

bool CNameFilter::Parse(const CStringW& strMasks, CStringW& strBad)
{
    std::vector<Mask> masks;
    bool bAll = false;
    const int n = strMasks.GetLength();
    for (int nStart = 0; nStart <= n;) {
        int nEnd = nStart;
        while (nEnd < n && !IsSeparator(strMasks[nEnd]))
            ++nEnd;
        int a = nStart, b = nEnd;
        while (a < b && IsSpace(strMasks[a]))
            ++a;
        while (b > a && IsSpace(strMasks[b - 1]))
            --b;
        nStart = nEnd + 1;
        if (a == b)
            continue;
        const CStringW strMask = strMasks.Mid(a, b - a);
        if (strMask.Find(L'\\') >= 0 || strMask.Find(L'/') >= 0) {
            strBad = strMask;
            return false;
        }
        Mask mask;
        mask.pattern = Folded(strMask, strMask.GetLength());
        mask.bNoDot = false;
        std::vector<unsigned>& p = mask.pattern;
        // "*.*" and "*" take every name; nothing else needs to be asked then.
        if ((p.size() == 1 && p[0] == '*') || (p.size() == 3 && p[0] == '*' && p[1] == '.' && p[2] == '*'))
            bAll = true;
        if (p.size() > 1 && p.back() == '.' && p[p.size() - 2] != '.') {
            p.pop_back();
            mask.bNoDot = true;
        }
        masks.push_back(std::move(mask));
    }
    m_masks.swap(masks);
    m_bAll = bAll;
    return true;
}

bool CNameFilter::Matches(LPCWSTR lpszName) const
{
    if (m_bAll)
        return true;
    if (m_masks.empty())
        return false;
    const std::vector<unsigned> name = Folded(lpszName, wcslen(lpszName));
    bool bDot = false;
    for (unsigned c : name)
        bDot = bDot || c == '.';
    for (const Mask& mask : m_masks) {
        const std::vector<unsigned>& p = mask.pattern;
        if (mask.bNoDot && bDot)
            continue;
        if (Match(p.data(), p.size(), name.data(), name.size()))
            return true;
        // "readme.*" takes "readme" too.
        if (p.size() >= 2 && p[p.size() - 2] == '.' && p.back() == '*' &&
            Match(p.data(), p.size() - 2, name.data(), name.size()))
            return true;
    }
    return false;
}

// Wildcards against a name: each '*' tried at the shortest stretch first, going back only to the last
// '*', which keeps it linear in the common cases and never exponential.
bool CNameFilter::Match(const unsigned* p, size_t np, const unsigned* s, size_t ns)
{
    size_t i = 0, j = 0;
    size_t nStar = SIZE_MAX, nMark = 0;
    while (j < ns) {
        if (i < np && (p[i] == '?' || p[i] == s[j])) {
            ++i;
            ++j;
        } else if (i < np && p[i] == '*') {
            nStar = i++;
            nMark = j;
        } else if (nStar != SIZE_MAX) {
            i = nStar + 1;
            j = ++nMark;
        } else {
            return false;
        }
    }
    while (i < np && p[i] == '*')
        ++i;
    return i == np;
}
