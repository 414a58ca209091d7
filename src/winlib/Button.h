// Push buttons and the other controls of the system's "BUTTON" class, as window objects.
#pragma once

#include <windows.h>

#include "winlib/Wnd.h"

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)

public:
    CButton() = default;
    ~CButton() override = default;

    // Creates a child button of `pParentWnd` with this caption, style (WS_CHILD is always
    // added), rectangle and control id. The window is subclassed like every window the layer
    // creates, so the object sees its messages and is detached when the button is destroyed.
    BOOL Create(LPCSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
};
