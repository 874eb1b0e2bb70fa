// CString: a byte string in the ANSI code page; every length and position counts bytes.
#pragma once
#include <windows.h>
#include <string>

class CString {
public:
    CString() {}
    CString(LPCSTR psz) : m_s(psz ? psz : "") {}
    CString(LPCSTR pch, int nLength) : m_s(pch, nLength > 0 ? nLength : 0) {}
    CString(char ch, int nRepeat = 1) : m_s(nRepeat > 0 ? nRepeat : 0, ch) {}
    // To the ANSI code page, where a character it lacks becomes its default character; explicit, so
    // that no wide text loses characters unseen.
    explicit CString(LPCWSTR psz);

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    operator LPCSTR() const { return m_s.c_str(); }
    LPCSTR GetString() const { return m_s.c_str(); }
    char GetAt(int i) const { return m_s[i]; }
    char operator[](int i) const { return m_s[i]; }
    void SetAt(int i, char ch) { m_s[i] = ch; }

    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;
    CString Left(int nCount) const;
    CString Right(int nCount) const;

    // Searches step by whole characters: a match never begins on a trail byte.
    int Find(char ch, int nStart = 0) const;
    int Find(LPCSTR pszSub, int nStart = 0) const;
    int ReverseFind(char ch) const;

    // Never pass a CString itself through the "...": cast it to LPCSTR.
    void Format(LPCSTR pszFormat, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
    BOOL LoadString(UINT nID);

    // Room for at least nMinLength bytes; ReleaseBuffer ends the string at its first zero (or nNewLength).
    LPSTR GetBuffer(int nMinLength);
    void ReleaseBuffer(int nNewLength = -1);

    int Compare(LPCSTR psz) const { return m_s.compare(psz ? psz : ""); }

    CString& operator=(LPCSTR psz) { m_s = psz ? psz : ""; return *this; }
    CString& operator+=(const CString& s) { m_s += s.m_s; return *this; }
    CString& operator+=(LPCSTR psz) { if (psz) m_s += psz; return *this; }
    CString& operator+=(char ch) { m_s += ch; return *this; }

    friend CString operator+(const CString& a, const CString& b) { CString r(a); r += b; return r; }
    friend CString operator+(const CString& a, LPCSTR b) { CString r(a); r += b; return r; }
    friend CString operator+(LPCSTR a, const CString& b) { CString r(a); r += b; return r; }
    friend CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(LPCSTR a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, LPCSTR b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }

private:
    std::string m_s;
};
