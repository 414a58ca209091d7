// Window objects. A CWnd is attached to at most one window at a time through the handle map of
// the current module and thread. Windows created through CWnd::CreateEx are attached before their
// first message and subclassed to the layer's window procedure, which runs every message under
// the module's own state, delivers it through the object's message map and keeps every exception
// inside. When the window is destroyed the object is detached and can be created again.
#pragma once

#include <windows.h>

#include "winlib/MessageMap.h"

struct CCreateContext;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd() = default;
    // Destroys the window that the object still has.
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    // The object attached to `hWnd` in the current module; for a window that has none, a
    // temporary object that lives until the next CWnd::DeleteTempMap. nullptr for nullptr.
    static CWnd* FromHandle(HWND hWnd);
    // The object attached to `hWnd` in the current module, or nullptr; never makes one.
    static CWnd* FromHandlePermanent(HWND hWnd);
    // Frees the calling thread's temporary objects (their windows stay).
    static void DeleteTempMap();

    // Attaches the object to an existing window without subclassing it.
    BOOL Attach(HWND hWndNew);
    // Detaches the object from its window, giving the window its own procedure back.
    HWND Detach();

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    // A child window: CreateEx with WS_CHILD added, the parent's window and `nID` as its id.
    virtual BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                        const RECT& rect, CWnd* pParentWnd, UINT nID,
                        CCreateContext* pContext = nullptr);
    // Creates the window and attaches the object to it. FALSE when the object already has a
    // window or the window cannot be created.
    virtual BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName,
                          DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                          HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();

    // Offered every message of the thread's loop that is meant for this window or a child of it
    // (CWinThread::PreTranslateMessage); TRUE takes it.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Delivers a message: the message map first, DefWindowProc for what the map lacks.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs the message map's handler for the message; FALSE when the map has none.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The window's own procedure (the one it had before the layer subclassed it).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the window's last message, once the object is detached.
    virtual void PostNcDestroy() {}
    // Passes the message being delivered to DefWindowProc.
    LRESULT Default();

    DWORD GetStyle() const;
    // Changes the style bits and nothing else, unless `nFlags` asks SetWindowPos for more.
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void Invalidate(BOOL bErase = TRUE);
    // WM_SETFONT. The window does not own the font: the caller keeps it alive and deletes it.
    void SetFont(HFONT hFont, BOOL bRedraw = TRUE) {
        ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), MAKELPARAM(bRedraw, 0));
    }

    DECLARE_MESSAGE_MAP()

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT CALLBACK AfxCbtFilterHook(int, WPARAM, LPARAM);
    friend LRESULT AfxCallWndProc(CWnd*, HWND, UINT, WPARAM, LPARAM);
    void AttachAndSubclass(HWND hWnd);

    WNDPROC m_pfnSuper = nullptr;  // the window's procedure before subclassing; nullptr if none
};

// The layer's window procedure: finds the window's object and delivers the message under the
// module's own state. No exception leaves it; a message whose handler threw returns 0 (-1 for
// WM_CREATE, which then fails the creation).
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers one message to an object; the object is detached after WM_NCDESTROY.
LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers (once per module) a window class with these attributes and returns its name, valid
// until the module ends. Throws CResourceException when the class cannot be registered.
LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr,
                           HBRUSH hbrBackground = nullptr, HICON hIcon = nullptr);
