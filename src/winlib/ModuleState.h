// Module state: what the layer knows about one module (its instance, its application object, its
// registered window classes) and, per thread, the window objects attached to that thread's
// windows. Each thread has a current module state; every entry into the module from outside
// makes the module's own state current with AFX_MANAGE_STATE and puts the caller's back on every
// way out, so that lookups made during the entry find this module's objects and resources.
#pragma once

#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <unordered_map>

class CWinApp;
class CWinThread;
class CWnd;

// The part of a module state that belongs to one thread.
struct AFX_MODULE_THREAD_STATE {
    AFX_MODULE_THREAD_STATE();
    ~AFX_MODULE_THREAD_STATE();
    AFX_MODULE_THREAD_STATE(const AFX_MODULE_THREAD_STATE&) = delete;
    AFX_MODULE_THREAD_STATE& operator=(const AFX_MODULE_THREAD_STATE&) = delete;

    // Window objects attached to windows of this thread; not owned.
    std::unordered_map<HWND, CWnd*> m_permanentMap;
    // Objects made by CWnd::FromHandle for windows that have none of ours; owned, and freed by
    // CWnd::DeleteTempMap (the application's OnIdle does that).
    std::unordered_map<HWND, std::unique_ptr<CWnd>> m_temporaryMap;
    // The thread object of this thread when it is not the application's own.
    CWinThread* m_pCurrentWinThread = nullptr;
    // The message being delivered to a window object, for CWnd::Default.
    MSG m_lastSentMsg{};
    // The window object whose window CWnd::CreateEx is creating, and the hook that attaches it.
    CWnd* m_pWndInit = nullptr;
    HHOOK m_hHookOldCbtFilter = nullptr;
};

class AFX_MODULE_STATE {
public:
    AFX_MODULE_STATE();
    ~AFX_MODULE_STATE();
    AFX_MODULE_STATE(const AFX_MODULE_STATE&) = delete;
    AFX_MODULE_STATE& operator=(const AFX_MODULE_STATE&) = delete;

    // The calling thread's part, made on first use. Throws std::bad_alloc when it cannot be made.
    AFX_MODULE_THREAD_STATE* ThreadState();
    // Frees the calling thread's part, its temporary window objects with it.
    void TermThread();

    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
    CWinApp* m_pCurrentWinApp = nullptr;
    const char* m_lpszCurrentAppName = nullptr;
    // Names of the window classes registered by AfxRegisterWndClass for this module. A set keeps
    // every name's storage in place, so the pointers handed out stay valid.
    std::set<std::string> m_registeredClasses;

private:
    DWORD m_tlsIndex;
};

// The calling thread's current module state; a default state of the layer when no module's is.
AFX_MODULE_STATE* AfxGetModuleState();
// This module's own state.
AFX_MODULE_STATE* AfxGetStaticModuleState();
// Makes `state` current for the calling thread (nullptr: none) and returns the previous one.
AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state);
// The calling thread's part of the current module state.
AFX_MODULE_THREAD_STATE* AfxGetModuleThreadState();

// Makes a module state current for the life of the object and restores exactly what was
// current before (also "none"), however the scope is left.
class CModuleStateScope {
public:
    explicit CModuleStateScope(AFX_MODULE_STATE* state);
    ~CModuleStateScope();
    CModuleStateScope(const CModuleStateScope&) = delete;
    CModuleStateScope& operator=(const CModuleStateScope&) = delete;

private:
    AFX_MODULE_STATE* m_pPrevious;
};

#define AFX_MANAGE_STATE(p) CModuleStateScope afxManageStateScope_(p)
