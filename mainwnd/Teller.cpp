/*
 * Shows modal message boxes that hold the caller until the user answers.
 */
#include "mainwnd/Teller.h"

namespace {
const char CAPTION[] = "Marrowquill";
}

void CTeller::Tell(LPCSTR lpszText) const
{
    m_owner.MessageBox(lpszText, CAPTION, MB_OK);
}

// The wide call keeps characters the ANSI code page lacks.
void CTeller::Tell(LPCWSTR lpszText) const
{
    ::MessageBoxW(m_owner.m_hWnd, lpszText, L"Marrowquill", MB_OK);
}

int CTeller::Ask(LPCSTR lpszText, UINT nType) const
{
    return m_owner.MessageBox(lpszText, CAPTION, nType);
}
