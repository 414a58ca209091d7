// Device contexts as objects. A CPaintDC brackets the handling of WM_PAINT: BeginPaint when it
// is made, EndPaint when it goes, so that the update region is validated however the handler
// ends.
#pragma once

#include <windows.h>

#include "winlib/RuntimeClass.h"

class CWnd;

class CDC : public CObject {
    DECLARE_DYNAMIC(CDC)

public:
    CDC() = default;
    ~CDC() override = default;

    HDC m_hDC = nullptr;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return GetSafeHdc(); }
};

class CPaintDC : public CDC {
    DECLARE_DYNAMIC(CPaintDC)

public:
    // BeginPaint on the window. Throws CResourceException when it gives no device context.
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd;
};
