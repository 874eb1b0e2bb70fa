// CObject: root of the framework's classes, with run-time class information for IsKindOf.
#pragma once

struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;

    bool IsDerivedFrom(const CRuntimeClass* pBase) const;
};

class CObject {
public:
    // Slot order of the class library: the run-time class first, the destructor second.
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() {}
    bool IsKindOf(const CRuntimeClass* pClass) const;

    static const CRuntimeClass classCObject;

protected:
    CObject() {}
};

#define RUNTIME_CLASS(theClass) (&theClass::class##theClass)

#define DECLARE_DYNAMIC(theClass)                                   \
public:                                                             \
    static const CRuntimeClass class##theClass;                     \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(theClass, baseClass)                      \
    const CRuntimeClass theClass::class##theClass = {               \
        #theClass, RUNTIME_CLASS(baseClass)};                       \
    const CRuntimeClass* theClass::GetRuntimeClass() const {        \
        return RUNTIME_CLASS(theClass);                             \
    }
