/*
 * Tracks which module state is current on a thread, in a thread_local pointer, and each state's
 * per-thread part, in a TLS slot of its own. Lookups go from the current state to ThreadState,
 * which builds the part on first use. TermThread frees only the calling thread's part and must run
 * before the slot is released.
 */
#include "winlib/ModuleState.h"

#include <new>

#include "winlib/Wnd.h"

namespace {

// The current module state of each thread. A plain pointer needs no per-thread destruction.
thread_local AFX_MODULE_STATE* t_currentModuleState = nullptr;

}  // namespace

AFX_MODULE_THREAD_STATE::AFX_MODULE_THREAD_STATE() = default;

AFX_MODULE_THREAD_STATE::~AFX_MODULE_THREAD_STATE() {
    // Temporary objects never own their windows: detach before deleting.
    for (auto& [hwnd, wnd] : m_temporaryMap) wnd->m_hWnd = nullptr;
    if (m_hHookOldCbtFilter) UnhookWindowsHookEx(m_hHookOldCbtFilter);
}

// A failed TlsAlloc is not reported here; ThreadState throws on the first use instead.
AFX_MODULE_STATE::AFX_MODULE_STATE() : m_tlsIndex(TlsAlloc()) {}

AFX_MODULE_STATE::~AFX_MODULE_STATE() {
    TermThread();
    if (m_tlsIndex != TLS_OUT_OF_INDEXES) TlsFree(m_tlsIndex);
}

AFX_MODULE_THREAD_STATE* AFX_MODULE_STATE::ThreadState() {
    if (m_tlsIndex == TLS_OUT_OF_INDEXES) throw std::bad_alloc();
    auto* state = static_cast<AFX_MODULE_THREAD_STATE*>(TlsGetValue(m_tlsIndex));
    if (!state) {
        state = new AFX_MODULE_THREAD_STATE;
        if (!TlsSetValue(m_tlsIndex, state)) {
            delete state;
            throw std::bad_alloc();
        }
    }
    return state;
}

void AFX_MODULE_STATE::TermThread() {
    if (m_tlsIndex == TLS_OUT_OF_INDEXES) return;
    auto* state = static_cast<AFX_MODULE_THREAD_STATE*>(TlsGetValue(m_tlsIndex));
    if (!state) return;
    // The slot is emptied before the delete, so it never holds a pointer to a freed part.
    TlsSetValue(m_tlsIndex, nullptr);
    delete state;
}

AFX_MODULE_STATE* AfxGetModuleState() {
    if (t_currentModuleState) return t_currentModuleState;
    static AFX_MODULE_STATE defaultState;
    return &defaultState;
}

AFX_MODULE_STATE* AfxGetStaticModuleState() {
    // Built on the first call, so constructors of other static objects can already use it.
    static AFX_MODULE_STATE moduleState;
    return &moduleState;
}

AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state) {
    AFX_MODULE_STATE* previous = t_currentModuleState;
    t_currentModuleState = state;
    return previous;
}

AFX_MODULE_THREAD_STATE* AfxGetModuleThreadState() { return AfxGetModuleState()->ThreadState(); }

CModuleStateScope::CModuleStateScope(AFX_MODULE_STATE* state)
    : m_pPrevious(AfxSetModuleState(state)) {}

CModuleStateScope::~CModuleStateScope() { t_currentModuleState = m_pPrevious; }
