// CAccelKeyText: the key text of an accelerator, such as "Ctrl+Shift+F5".
#pragma once
#include "Object.h"
#include "String.h"

class CAccelKeyText : public CObject {
public:
    ACCEL* m_pAccel;

    explicit CAccelKeyText(ACCEL* pAccel) : m_pAccel(pAccel) {}

    // Empty for no accelerator, and for Escape as a character key without modifiers.
    void Describe(CString& strKey) const;
};
