#include "winlib/DllModule.h"

#include "winlib/Exception.h"
#include "winlib/ModuleState.h"
#include "winlib/WinApp.h"
#include "winlib/Wnd.h"

namespace {

// The state that was current on the thread that loads or unloads the module, given back when
// that step is done.
AFX_MODULE_STATE* g_stateOutsideModule = nullptr;

}  // namespace

CModuleLoadScope::CModuleLoadScope() {
    g_stateOutsideModule = AfxSetModuleState(AfxGetStaticModuleState());
}

CModuleLoadScope::~CModuleLoadScope() { AfxSetModuleState(g_stateOutsideModule); }

BOOL AfxDllProcessAttach(HINSTANCE hInstance) {
    // The static objects were built under the module's state; it is still current here.
    AfxSetModuleState(AfxGetStaticModuleState());
    BOOL ok = FALSE;
    try {
        TRY {
            char emptyCommandLine[] = "";
            CWinApp* app = AfxGetApp();
            ok = AfxWinInit(hInstance, nullptr, emptyCommandLine, SW_SHOWNORMAL) && app &&
                 app->InitInstance();
        }
        CATCH_ALL(e) { ok = FALSE; }
        END_CATCH_ALL
    } catch (...) {
        ok = FALSE;
    }
    AfxSetModuleState(g_stateOutsideModule);
    return ok;
}

void AfxDllProcessDetach() {
    g_stateOutsideModule = AfxSetModuleState(AfxGetStaticModuleState());
    try {
        TRY {
            if (CWinApp* app = AfxGetApp()) app->ExitInstance();
        }
        CATCH_ALL(e) {}
        END_CATCH_ALL
    } catch (...) {
    }
    try {
        AfxWinTerm();
    } catch (...) {
    }
    // The module's state stays current while the static objects are destroyed.
}

void AfxDllThreadDetach() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    try {
        AfxGetStaticModuleState()->TermThread();
    } catch (...) {
    }
}
