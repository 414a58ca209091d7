// An owning menu object: the menu it holds is destroyed with it, on every way out of the scope
// that holds it.
#pragma once

#include <windows.h>

#include "winlib/RuntimeClass.h"

class CWnd;

class CMenu : public CObject {
    DECLARE_DYNAMIC(CMenu)

public:
    CMenu() = default;
    ~CMenu() override;

    HMENU m_hMenu = nullptr;

    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return GetSafeHmenu(); }

    // A new empty popup menu, owned by the object. FALSE when the object already holds a menu
    // or none can be made.
    BOOL CreatePopupMenu();
    // Takes ownership of an existing menu. FALSE when the object already holds one, or for
    // nullptr.
    BOOL Attach(HMENU hMenu);
    // Gives the menu up without destroying it.
    HMENU Detach();
    // Destroys the menu held, if any.
    BOOL DestroyMenu();

    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr);
    // Shows the menu as a popup at the screen point (x, y) for the owner `pWnd` and tracks it
    // until it closes. With TPM_RETURNCMD the result is the chosen command id, 0 when the menu
    // was dismissed; otherwise nonzero on success and the owner gets the WM_COMMAND.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr);
};
