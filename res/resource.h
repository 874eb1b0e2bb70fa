// Resource ids shared by the templates and the code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MARROWQUILL_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_CONFIRM 131

#define IDC_EXECUTE 1003
#define IDC_FIND 1005
#define IDC_REPLACE 1006
#define IDC_FILE 1007
#define IDC_JOBLIST 1008
#define IDC_MATCHCASE 1009
#define IDC_WHOLEWORD 1010
#define IDC_REGEX 1011
#define IDC_NEXT 1020
#define IDC_REPLACE_ONE 1021
#define IDC_REPLACE_ALL 1022
#define IDC_CANCEL_ONE 1023
#define IDC_CANCEL_ALL 1024

// WM_SYSCOMMAND keeps the low four bits of its wParam for the system, so this id leaves them zero.
// ScreenHelper.cpp repeats the value as 16.
#define IDM_ABOUTBOX 0x0010
