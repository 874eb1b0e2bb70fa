// CMenuXPItemData: the record behind one owner-drawn item of a CMenuXP; owns the item's icon.
#pragma once
#include "String.h"

class CMenuXPItemData {
public:
    // Told apart from foreign item data by this value, read back through the item data pointer.
    enum : DWORD { MARKER = 0x0505A0A0 };

    DWORD m_dwMarker = MARKER;
    UINT m_nCmdID = 0;
    bool m_bIsSeparator = false;
    bool m_bSideStrip = false;
    bool m_bIconOnly = false;
    CString m_strCaption;
    HICON m_hItemIcon = nullptr;
    // Square icon size; for a side strip, the strip's width.
    int m_nIconExtent = 16;

    CMenuXPItemData() {}
    virtual ~CMenuXPItemData();
    CMenuXPItemData(const CMenuXPItemData&) = delete;
    CMenuXPItemData& operator=(const CMenuXPItemData&) = delete;
};
