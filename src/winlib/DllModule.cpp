#include "winlib/DllModule.h"

#include "winlib/Boundary.h"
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
    const BOOL ok = AfxCallGuarded(
        "DllMain (attach)",
        [&]() -> BOOL {
            char emptyCommandLine[] = "";
            CWinApp* app = AfxGetApp();
            return AfxWinInit(hInstance, nullptr, emptyCommandLine, SW_SHOWNORMAL) && app &&
                   app->InitInstance();
        },
        []() -> BOOL { return FALSE; });
    AfxSetModuleState(g_stateOutsideModule);
    return ok;
}

void AfxDllProcessDetach() {
    g_stateOutsideModule = AfxSetModuleState(AfxGetStaticModuleState());
    AfxCallGuarded("DllMain (detach)", [] {
        if (CWinApp* app = AfxGetApp()) app->ExitInstance();
    });
    AfxCallGuarded("DllMain (detach, terminating)", [] { AfxWinTerm(); });
    // The module's state stays current while the static objects are destroyed.
}

void AfxDllThreadDetach() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    AfxCallGuarded("DllMain (thread detach)", [] { AfxGetStaticModuleState()->TermThread(); });
}
