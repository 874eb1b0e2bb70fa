// CPaintDC: the DC of one WM_PAINT, from BeginPaint in the constructor to EndPaint in the destructor.
#pragma once
#include "DC.h"

class CWnd;

class CPaintDC : public CDC {
    DECLARE_DYNAMIC(CPaintDC)
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};
