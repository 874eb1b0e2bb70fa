/*
 * Holds the wide counterpart of the byte string: conversion from the ANSI code page, clamped
 * cutting, searching, resource loading and direct buffer access. The cutting methods rest on the
 * two-argument Mid. Searches need no lead-byte stepping and compare single UTF-16 units, up to the
 * first zero.
 */
#include "StringW.h"
#include "String.h"
#include <cwchar>

CStringW::CStringW(LPCSTR psz)
{
    if (!psz || !*psz)
        return;
    const int n = ::MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
    if (n <= 1)
        return;
    // n counts the ending zero too, so the buffer holds it during the call and the last resize
    // drops it.
    m_s.resize(n);
    ::MultiByteToWideChar(CP_ACP, 0, psz, -1, &m_s[0], n);
    m_s.resize(n - 1);
}

CStringW::CStringW(const CString& str) : CStringW(str.GetString())
{
}

CStringW CStringW::Mid(int nFirst) const
{
    return Mid(nFirst, GetLength());
}

CStringW CStringW::Mid(int nFirst, int nCount) const
{
    if (nFirst < 0)
        nFirst = 0;
    if (nFirst >= GetLength() || nCount <= 0)
        return CStringW();
    if (nCount > GetLength() - nFirst)
        nCount = GetLength() - nFirst;
    return CStringW(m_s.data() + nFirst, nCount);
}

CStringW CStringW::Left(int nCount) const
{
    return Mid(0, nCount);
}

CStringW CStringW::Right(int nCount) const
{
    // Returning the whole string here keeps the start position below from turning negative.
    if (nCount >= GetLength())
        return *this;
    return Mid(GetLength() - nCount, nCount);
}

int CStringW::Find(wchar_t ch, int nStart) const
{
    const wchar_t sz[2] = {ch, 0};
    return Find(sz, nStart);
}

int CStringW::Find(LPCWSTR pszSub, int nStart) const
{
    // The text ends at its first zero, as the system's string functions see it.
    const size_t nEnd = wcslen(m_s.c_str());
    if (!pszSub || nStart < 0 || static_cast<size_t>(nStart) > nEnd)
        return -1;
    // The copy stops at nEnd, so nothing stored after the first zero can match. An empty pszSub
    // matches at nStart, even when that equals nEnd.
    const size_t n = std::wstring(m_s.c_str(), nEnd).find(pszSub, nStart);
    return n == std::wstring::npos ? -1 : static_cast<int>(n);
}

int CStringW::ReverseFind(wchar_t ch) const
{
    const size_t n = std::wstring(m_s.c_str()).rfind(ch);
    return n == std::wstring::npos ? -1 : static_cast<int>(n);
}

BOOL CStringW::LoadString(UINT nID)
{
    wchar_t buf[1024];
    // The size is given in characters, not bytes, hence the division. A missing resource gives 0
    // and empties the string.
    const int n = ::LoadStringW(GetModuleHandleW(nullptr), nID, buf, sizeof buf / sizeof buf[0]);
    m_s.assign(buf, n > 0 ? n : 0);
    return n > 0;
}

LPWSTR CStringW::GetBuffer(int nMinLength)
{
    // The buffer only grows here, and GetLength reports the enlarged size until ReleaseBuffer
    // trims it.
    if (nMinLength > GetLength())
        m_s.resize(nMinLength);
    return &m_s[0];
}

void CStringW::ReleaseBuffer(int nNewLength)
{
    if (nNewLength < 0)
        nNewLength = static_cast<int>(wcslen(m_s.c_str()));
    m_s.resize(nNewLength);
}
