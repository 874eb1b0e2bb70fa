// CSettings: the user's choices kept between starts, as values under HKCU\Software\Marrowquill.
#pragma once
#include "StringW.h"
#include <windows.h>

class CSettings {
public:
    // A value missing, of another type or unreadable gives the default.
    static DWORD GetInt(LPCWSTR lpszName, DWORD dwDefault);
    static CStringW GetString(LPCWSTR lpszName, LPCWSTR lpszDefault);
    // A value that cannot be written is lost with a false return: the choice still holds for this run.
    static bool SetInt(LPCWSTR lpszName, DWORD dwValue);
    static bool SetString(LPCWSTR lpszName, LPCWSTR lpszValue);

    static const wchar_t KEY[];
};
