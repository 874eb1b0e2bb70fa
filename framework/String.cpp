/*
 * Converts wide text to ANSI bytes, cuts and searches the byte string, and fills it from a
 * printf-style format, a string resource or a caller's direct writes. Left, Right and the
 * one-argument Mid rest on the two-argument Mid, which clamps the range. Searches stop at the
 * first zero byte while GetLength counts stored bytes, so the two can disagree between GetBuffer
 * and ReleaseBuffer.
 */
#include "String.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

CString::CString(LPCWSTR psz)
{
    if (!psz || !*psz)
        return;
    const int n = ::WideCharToMultiByte(CP_ACP, 0, psz, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return;
    // The count includes the ending zero because the source length is -1: "AB" gives n = 3, and
    // the last resize leaves 2.
    m_s.resize(n);
    ::WideCharToMultiByte(CP_ACP, 0, psz, -1, &m_s[0], n, nullptr, nullptr);
    m_s.resize(n - 1);
}

CString CString::Mid(int nFirst) const
{
    return Mid(nFirst, GetLength());
}

CString CString::Mid(int nFirst, int nCount) const
{
    if (nFirst < 0)
        nFirst = 0;
    if (nFirst >= GetLength() || nCount <= 0)
        return CString();
    // Subtracting avoids the overflow that nFirst + nCount could have: length 5, nFirst 3 and
    // nCount 10 give 2.
    if (nCount > GetLength() - nFirst)
        nCount = GetLength() - nFirst;
    return CString(m_s.data() + nFirst, nCount);
}

CString CString::Left(int nCount) const
{
    return Mid(0, nCount);
}

CString CString::Right(int nCount) const
{
    if (nCount >= GetLength())
        return *this;
    return Mid(GetLength() - nCount, nCount);
}

int CString::Find(char ch, int nStart) const
{
    const char sz[2] = {ch, 0};
    return Find(sz, nStart);
}

int CString::Find(LPCSTR pszSub, int nStart) const
{
    const int nLength = GetLength();
    if (!pszSub || nStart < 0 || nStart > nLength)
        return -1;
    const int nSub = static_cast<int>(strlen(pszSub));
    const char* p = m_s.c_str();
    // The text ends at its first zero byte, as the system's string functions see it.
    const int nEnd = static_cast<int>(strlen(p));
    for (int i = nStart; i + nSub <= nEnd;) {
        if (memcmp(p + i, pszSub, nSub) == 0)
            return i;
        // In code page 932 the pair 83 5C is one character, so a search for the backslash 5C steps
        // over it. A lead byte at the very end counts as a single byte.
        i += IsDBCSLeadByte(static_cast<BYTE>(p[i])) && i + 1 < nEnd ? 2 : 1;
    }
    return -1;
}

int CString::ReverseFind(char ch) const
{
    const char* p = m_s.c_str();
    int nLast = -1;
    // Runs forward, since a byte met from the end does not show whether it is a trail byte.
    for (int i = 0; p[i];) {
        if (p[i] == ch)
            nLast = i;
        i += IsDBCSLeadByte(static_cast<BYTE>(p[i])) && p[i + 1] ? 2 : 1;
    }
    return nLast;
}

void CString::Format(LPCSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and args stays fresh for the
    // writing pass.
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    if (n < 0) {
        m_s.clear();
    } else {
        // The old text is overwritten before args is read again, so no argument may point into
        // this string.
        m_s.assign(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&m_s[0], m_s.size(), pszFormat, args);
        m_s.resize(n);
    }
    va_end(args);
}

BOOL CString::LoadString(UINT nID)
{
    char buf[1024];
    const int n = ::LoadStringA(GetModuleHandleA(nullptr), nID, buf, sizeof buf);
    // A missing resource gives n = 0, which empties the string; text over 1023 bytes is cut to fit
    // buf.
    m_s.assign(buf, n > 0 ? n : 0);
    return n > 0;
}

LPSTR CString::GetBuffer(int nMinLength)
{
    if (nMinLength > GetLength())
        m_s.resize(nMinLength);
    return &m_s[0];
}

void CString::ReleaseBuffer(int nNewLength)
{
    if (nNewLength < 0)
        nNewLength = static_cast<int>(strlen(m_s.c_str()));
    m_s.resize(nNewLength);
}
