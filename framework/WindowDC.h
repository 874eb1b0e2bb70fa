// CWindowDC: the DC of a window's whole area, or of the whole screen for no window; released with the object.
#pragma once
#include "DC.h"

class CWnd;

class CWindowDC : public CDC {
    DECLARE_DYNAMIC(CWindowDC)
public:
    explicit CWindowDC(CWnd* pWnd);
    ~CWindowDC() override;

private:
    HWND m_hWnd;
};
