// CGdiObject: an owned GDI object handle, deleted with the object unless detached first.
#pragma once
#include "Object.h"
#include <windows.h>

class CGdiObject : public CObject {
    DECLARE_DYNAMIC(CGdiObject)
public:
    HGDIOBJ m_hObject = nullptr;

    CGdiObject() {}
    ~CGdiObject() override;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Takes ownership of hObject; fails when the object already holds one. The Create functions of
    // the derived classes fail the same way, before they make anything.
    BOOL Attach(HGDIOBJ hObject);
    HGDIOBJ Detach();
    // Must not be selected into a device context at the time: the system refuses to delete it then.
    BOOL DeleteObject();
    int GetObject(int nCount, LPVOID lpObject) const;
};
