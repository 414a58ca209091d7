// Run-time class information: each class that declares it has one static record with its name,
// its size and its base class's record, so that code can ask what an object is (IsKindOf) without
// the compiler's RTTI, as the rest of the module's code expects of its window objects.
//
//     class CMyWnd : public CWnd {
//         DECLARE_DYNAMIC(CMyWnd)
//     };
//     IMPLEMENT_DYNAMIC(CMyWnd, CWnd)        // in one source file
//
//     if (wnd->IsKindOf(RUNTIME_CLASS(CMyWnd))) ...
#pragma once

#include <windows.h>

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    // 0xFFFF: not serializable. Kept so that the record reads as the library's own.
    UINT m_wSchema;
    // nullptr: no dynamic creation.
    CObject* (*m_pfnCreateObject)();
    // nullptr for CObject, the root.
    const CRuntimeClass* m_pBaseClass;

    // True when this class is `pBaseClass` or derives from it.
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

// The root of every class with run-time class information.
class CObject {
public:
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;

    // True when the object's class is `pClass` or derives from it.
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;

public:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// Leaves the class body in its public part.
#define DECLARE_DYNAMIC(class_name)               \
public:                                           \
    static const CRuntimeClass class##class_name; \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), 0xFFFF,  \
                                                         nullptr, RUNTIME_CLASS(base_class_name)}; \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }
