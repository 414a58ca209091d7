/*
 * Binds window objects to system windows and routes the windows' messages to them. CreateEx notes
 * the object in the thread state, the CBT hook attaches and subclasses it, and from then on
 * AfxWndProc finds it in the permanent map and calls WindowProc, which tries the message map and
 * then the previous procedure. WM_NCDESTROY ends the binding. The maps belong to the current
 * module state and the calling thread, so an object is found only on the thread that attached it.
 */
#include "winlib/Wnd.h"

#include <cstdio>
#include <memory>

#include "win/Unique.h"
#include "winlib/Boundary.h"
#include "winlib/Exception.h"
#include "winlib/ModuleState.h"
#include "winlib/WinApp.h"

CWnd::~CWnd() {
    // Derived parts are already gone here, so messages sent during this destruction reach CWnd's
    // own message map and not a derived class's handlers.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
    if (m_hWnd) Detach();
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hWnd)) return wnd;
    // A window without a permanent object gets a temporary one, reused by later calls. The pointer
    // is good only until DeleteTempMap, so it must not be kept across idle time.
    auto& temporaries = AfxGetModuleThreadState()->m_temporaryMap;
    auto it = temporaries.find(hWnd);
    if (it != temporaries.end()) return it->second.get();
    auto wnd = std::make_unique<CWnd>();
    wnd->m_hWnd = hWnd;
    return temporaries.emplace(hWnd, std::move(wnd)).first->second.get();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (!hWnd) return nullptr;
    auto& permanent = AfxGetModuleThreadState()->m_permanentMap;
    auto it = permanent.find(hWnd);
    return it == permanent.end() ? nullptr : it->second;
}

void CWnd::DeleteTempMap() {
    auto& temporaries = AfxGetModuleThreadState()->m_temporaryMap;
    // A temporary object never owns its window: forget the handle so that nothing is destroyed.
    for (auto& [hwnd, wnd] : temporaries) wnd->m_hWnd = nullptr;
    temporaries.clear();
}

// Records the object without subclassing the window: the object can act on the window, but
// messages do not come to it through this call.
BOOL CWnd::Attach(HWND hWndNew) {
    if (m_hWnd || !hWndNew) return FALSE;
    // The map entry comes first: if the insertion throws, m_hWnd is still null and the object
    // counts as unattached.
    AfxGetModuleThreadState()->m_permanentMap[hWndNew] = this;
    m_hWnd = hWndNew;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (!hWnd) return nullptr;
    auto& permanent = AfxGetModuleThreadState()->m_permanentMap;
    auto it = permanent.find(hWnd);
    // The entry may by now belong to another object attached to the same window; only this
    // object's own entry is removed.
    if (it != permanent.end() && it->second == this) permanent.erase(it);
    if (m_pfnSuper) {
        // If some other code has subclassed the window since, its procedure stays; writing the old
        // one back would cut it out of the chain.
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hWnd, GWLP_WNDPROC)) == AfxWndProc) {
            SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        }
        m_pfnSuper = nullptr;
    }
    m_hWnd = nullptr;
    return hWnd;
}

void CWnd::AttachAndSubclass(HWND hWnd) {
    // The object must be in the map before the procedure is swapped, because AfxWndProc looks it
    // up there for each message.
    AfxGetModuleThreadState()->m_permanentMap[hWnd] = this;
    m_hWnd = hWnd;
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    // Keeping AfxWndProc as its own predecessor would make DefWindowProc call back into it without
    // end; null selects the system's default procedure instead.
    m_pfnSuper = previous == AfxWndProc ? nullptr : previous;
}

// Attaches the object that CWnd::CreateEx is creating a window for, before the window's first
// message, so that WM_NCCREATE, WM_CREATE and the first WM_SIZE already reach its message map.
LRESULT CALLBACK AfxCbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
    AFX_MODULE_THREAD_STATE* state = AfxGetModuleThreadState();
    const HHOOK next = state->m_hHookOldCbtFilter;
    // Not attached after an exception: CreateEx finds no object on the window and destroys it.
    AfxCallGuarded("the window-creation hook", [&] {
        if (code == HCBT_CREATEWND && state->m_pWndInit) {
            CWnd* wnd = state->m_pWndInit;
            // Cleared before attaching, so that a window created while this one is still being
            // made is not taken for the same object.
            state->m_pWndInit = nullptr;
            wnd->AttachAndSubclass(reinterpret_cast<HWND>(wParam));
        }
    });
    return CallNextHookEx(next, code, wParam, lParam);
}

BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext*) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    // The rectangle becomes a position and a size: left 10 and right 110 give x 10 and width 100.
    // For a child window the menu argument carries the control id.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                    LPVOID lpParam) {
    // An object holds one window at a time; it must be detached or its window destroyed before it
    // can create another.
    if (m_hWnd) return FALSE;
    AFX_MODULE_THREAD_STATE* state = AfxGetModuleThreadState();
    // A CreateEx called from a handler during another creation reuses the hook still installed.
    // The inner call removes it on leaving; the outer one, already attached, then finds nothing to
    // remove.
    if (!state->m_hHookOldCbtFilter) {
        state->m_hHookOldCbtFilter =
            SetWindowsHookExA(WH_CBT, AfxCbtFilterHook, nullptr, GetCurrentThreadId());
        if (!state->m_hHookOldCbtFilter) AfxThrowResourceException();
    }
    state->m_pWndInit = this;
    // Runs on each way out, so the hook never outlasts the call and a creation that failed early
    // leaves no object waiting for the thread's next window.
    const ew::win::ScopeExit unhook([state] {
        state->m_pWndInit = nullptr;
        if (state->m_hHookOldCbtFilter) {
            UnhookWindowsHookEx(state->m_hHookOldCbtFilter);
            state->m_hHookOldCbtFilter = nullptr;
        }
    });
    HWND hWnd = CreateWindowExA(dwExStyle, lpszClassName, lpszWindowName, dwStyle, x, y, nWidth,
                                nHeight, hWndParent, nIDorHMenu, AfxGetInstanceHandle(), lpParam);
    if (!hWnd) return FALSE;
    if (m_hWnd != hWnd) {
        // The hook could not attach the object (out of memory): the window is of no use.
        ::DestroyWindow(hWnd);
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    // Kept in a local because a subclassed window's WM_NCDESTROY clears m_hWnd while the system
    // call is still running.
    HWND hWnd = m_hWnd;
    if (!hWnd) return FALSE;
    BOOL destroyed = ::DestroyWindow(hWnd);
    // A window attached without subclassing never told us of its end.
    if (m_hWnd == hWnd && !IsWindow(hWnd)) Detach();
    return destroyed;
}

// Declining by default lets CWinThread::PreTranslateMessage go on to the parent window.
BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // GetMessageMap is virtual, so the search starts at the most derived class's table.
    const AFX_MSGMAP_ENTRY* entry = AfxFindMessageEntry(GetMessageMap(), message, wParam);
    if (!entry) return FALSE;
    *pResult = entry->pfn(this, wParam, lParam);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // For a subclassed system control this is the control's own procedure, so messages without a
    // handler keep their built-in behaviour.
    if (m_pfnSuper) return CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Handlers get unpacked arguments, so the original ones are taken from the record
    // AfxCallWndProc made. They are meaningful only while a message is being delivered.
    const MSG& msg = AfxGetModuleThreadState()->m_lastSentMsg;
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE)); }

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    DWORD style = GetStyle();
    // Bits are removed before others are added, so one named in both ends up set: style 5, remove
    // 1, add 3 gives 4 and then 7.
    DWORD newStyle = (style & ~dwRemove) | dwAdd;
    if (style == newStyle) return FALSE;
    SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(newStyle));
    if (nFlags) {
        // Position, size and order are masked out, so only the caller's flags act;
        // SWP_FRAMECHANGED, for instance, makes the frame be recalculated after a border change.
        SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    }
    return TRUE;
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::Invalidate(BOOL bErase) { InvalidateRect(m_hWnd, nullptr, bErase); }

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    AFX_MODULE_THREAD_STATE* state = AfxGetModuleThreadState();
    // Messages nest (a handler may send others): each delivery restores the one it interrupted,
    // and the object is detached after its window's last message whatever the handler did.
    const MSG saved = state->m_lastSentMsg;
    const ew::win::ScopeExit delivered([=] {
        state->m_lastSentMsg = saved;
        if (message == WM_NCDESTROY && pWnd->m_hWnd == hWnd) {
            // Detaching first means PostNcDestroy sees an object that no longer holds a window.
            pWnd->Detach();
            pWnd->PostNcDestroy();
        }
    });
    state->m_lastSentMsg = MSG{hWnd, message, wParam, lParam, 0, {0, 0}};
    return pWnd->WindowProc(message, wParam, lParam);
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The fallback result must refuse a creation: WM_CREATE does so with -1, while for WM_NCCREATE
    // the plain 0 already means failure.
    return AfxCallGuarded(
        "the window procedure",
        [&]() -> LRESULT {
            CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
            if (!wnd) return ::DefWindowProcA(hWnd, message, wParam, lParam);
            return AfxCallWndProc(wnd, hWnd, message, wParam, lParam);
        },
        // The message ends here; a window whose creation failed is not made.
        [&]() -> LRESULT { return message == WM_CREATE ? -1 : 0; });
}

LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    HINSTANCE instance = state->m_hCurrentInstanceHandle;
    char name[96];
    // The name spells out the arguments, so equal requests share one class. With 64-bit pointers
    // it takes at most 88 characters even with 0x prefixes, which fits the buffer.
    std::snprintf(name, sizeof name, "Ew:%p:%x:%p:%p:%p", static_cast<void*>(instance), nClassStyle,
                  static_cast<void*>(hCursor), static_cast<void*>(hbrBackground),
                  static_cast<void*>(hIcon));
    auto known = state->m_registeredClasses.find(name);
    if (known != state->m_registeredClasses.end()) return known->c_str();
    WNDCLASSA existing;
    // A class may be registered yet absent from the set, for example when the insertion below
    // threw; it is then adopted, and AfxWinTerm will try to unregister it too.
    if (!GetClassInfoA(instance, name, &existing)) {
        // The layer's procedure comes with CreateEx's subclassing; the class itself keeps the
        // system's, so that it never points into a module that has gone.
        WNDCLASSA wc{};
        wc.style = nClassStyle;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = instance;
        wc.hIcon = hIcon;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.lpszClassName = name;
        if (!RegisterClassA(&wc)) AfxThrowResourceException();
    }
    return state->m_registeredClasses.insert(name).first->c_str();
}
