// Start-up and shutdown of a regular DLL written on the layer.
//
// The module defines, in one source file and in this order, a CModuleLoadScope and then its
// static objects, the application object first. The C runtime builds them in that order before
// DllMain runs and destroys them in reverse after DllMain's detach, so that:
//   load:   module state current -> static objects built -> AfxDllProcessAttach (AfxWinInit,
//           InitInstance) -> the loading thread's previous state back;
//   unload: AfxDllProcessDetach (module state current, ExitInstance, temporary objects freed,
//           AfxWinTerm) -> static objects destroyed in reverse -> the previous state back
//           (the load scope's destructor, the last of them).
#pragma once

#include <windows.h>

class CModuleLoadScope {
public:
    CModuleLoadScope();
    ~CModuleLoadScope();
    CModuleLoadScope(const CModuleLoadScope&) = delete;
    CModuleLoadScope& operator=(const CModuleLoadScope&) = delete;
};

// DLL_PROCESS_ATTACH: initialises the module and its application object. FALSE when that fails
// (the loader then unloads the module again). Never throws.
BOOL AfxDllProcessAttach(HINSTANCE hInstance);
// DLL_PROCESS_DETACH. Never throws.
void AfxDllProcessDetach();
// DLL_THREAD_DETACH: frees the ending thread's part of the module state. Never throws.
void AfxDllThreadDetach();
