// CStringW: a wide (UTF-16) string, for text that must not pass through the ANSI code page: paths and
// window text. Lengths and positions count UTF-16 units.
#pragma once
#include <windows.h>
#include <string>

class CString;

class CStringW {
public:
    CStringW() {}
    CStringW(LPCWSTR psz) : m_s(psz ? psz : L"") {}
    CStringW(LPCWSTR pch, int nLength) : m_s(pch, nLength > 0 ? nLength : 0) {}
    CStringW(wchar_t ch, int nRepeat = 1) : m_s(nRepeat > 0 ? nRepeat : 0, ch) {}
    // From the ANSI code page; explicit, so that no narrow text turns wide unseen.
    explicit CStringW(LPCSTR psz);
    explicit CStringW(const CString& str);

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    operator LPCWSTR() const { return m_s.c_str(); }
    LPCWSTR GetString() const { return m_s.c_str(); }
    wchar_t GetAt(int i) const { return m_s[i]; }
    wchar_t operator[](int i) const { return m_s[i]; }
    void SetAt(int i, wchar_t ch) { m_s[i] = ch; }

    CStringW Mid(int nFirst) const;
    CStringW Mid(int nFirst, int nCount) const;
    CStringW Left(int nCount) const;
    CStringW Right(int nCount) const;

    int Find(wchar_t ch, int nStart = 0) const;
    int Find(LPCWSTR pszSub, int nStart = 0) const;
    int ReverseFind(wchar_t ch) const;

    BOOL LoadString(UINT nID);

    // Room for at least nMinLength units; ReleaseBuffer ends the string at its first zero (or nNewLength).
    LPWSTR GetBuffer(int nMinLength);
    void ReleaseBuffer(int nNewLength = -1);

    int Compare(LPCWSTR psz) const { return m_s.compare(psz ? psz : L""); }

    CStringW& operator=(LPCWSTR psz) { m_s = psz ? psz : L""; return *this; }
    CStringW& operator+=(const CStringW& s) { m_s += s.m_s; return *this; }
    CStringW& operator+=(LPCWSTR psz) { if (psz) m_s += psz; return *this; }
    CStringW& operator+=(wchar_t ch) { m_s += ch; return *this; }

    friend CStringW operator+(const CStringW& a, const CStringW& b) { CStringW r(a); r += b; return r; }
    friend CStringW operator+(const CStringW& a, LPCWSTR b) { CStringW r(a); r += b; return r; }
    friend CStringW operator+(LPCWSTR a, const CStringW& b) { CStringW r(a); r += b; return r; }
    friend CStringW operator+(const CStringW& a, wchar_t b) { CStringW r(a); r += b; return r; }
    friend bool operator==(const CStringW& a, const CStringW& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CStringW& a, LPCWSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(LPCWSTR a, const CStringW& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CStringW& a, const CStringW& b) { return !(a == b); }
    friend bool operator!=(const CStringW& a, LPCWSTR b) { return !(a == b); }
    friend bool operator<(const CStringW& a, const CStringW& b) { return a.m_s < b.m_s; }

private:
    std::wstring m_s;
};
