// The panel: the plugin's own child window in a window of the host.
#pragma once

#include "winlib/Afx.h"

class CEntrywardenWnd : public CWnd {
public:
    CEntrywardenWnd();
    ~CEntrywardenWnd() override;

    // Creates the panel's window "EntrywardenWindow" with the rectangle, parent and id given;
    // its class, name and style are the panel's own whatever the caller passes (a visible
    // child). FALSE when the window cannot be made.
    BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr) override;

    DECLARE_MESSAGE_MAP()
};
