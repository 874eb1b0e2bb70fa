/*
 * Reads and writes single named values under one registry key of the current user. Each call names
 * the key afresh and holds nothing open, so calls need no order. The readers fall back on the
 * caller's default, and the writers report whether the value was stored.
 */
#include "app/Settings.h"
#include <vector>

const wchar_t CSettings::KEY[] = L"Software\\Marrowquill";

DWORD CSettings::GetInt(LPCWSTR lpszName, DWORD dwDefault)
{
    DWORD dwValue = 0, cb = sizeof dwValue;
    if (RegGetValueW(HKEY_CURRENT_USER, KEY, lpszName, RRF_RT_REG_DWORD, nullptr, &dwValue, &cb) != ERROR_SUCCESS)
        return dwDefault;
    return dwValue;
}

CStringW CSettings::GetString(LPCWSTR lpszName, LPCWSTR lpszDefault)
{
    DWORD cb = 0;
    // Without a buffer the call gives only the size in bytes.
    if (RegGetValueW(HKEY_CURRENT_USER, KEY, lpszName, RRF_RT_REG_SZ, nullptr, nullptr, &cb) != ERROR_SUCCESS)
        return CStringW(lpszDefault);
    // The value may grow between the two calls: ask again with the size the second call gives.
    std::vector<wchar_t> buf;
    LSTATUS nStatus;
    do {
        // Rounded up, and never empty: 10 bytes give 6 characters, so 12 bytes are offered.
        buf.resize(cb / sizeof(wchar_t) + 1);
        cb = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        nStatus = RegGetValueW(HKEY_CURRENT_USER, KEY, lpszName, RRF_RT_REG_SZ, nullptr, buf.data(), &cb);
    } while (nStatus == ERROR_MORE_DATA);
    if (nStatus != ERROR_SUCCESS)
        return CStringW(lpszDefault);
    return CStringW(buf.data());
}

bool CSettings::SetInt(LPCWSTR lpszName, DWORD dwValue)
{
    return RegSetKeyValueW(HKEY_CURRENT_USER, KEY, lpszName, REG_DWORD, &dwValue, sizeof dwValue) == ERROR_SUCCESS;
}

bool CSettings::SetString(LPCWSTR lpszName, LPCWSTR lpszValue)
{
    // The closing zero belongs to the stored text: "ab" takes 6 bytes.
    const DWORD cb = static_cast<DWORD>((wcslen(lpszValue) + 1) * sizeof(wchar_t));
    return RegSetKeyValueW(HKEY_CURRENT_USER, KEY, lpszName, REG_SZ, lpszValue, cb) == ERROR_SUCCESS;
}
