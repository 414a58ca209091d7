// The module's entry point: the layer's regular-DLL start-up and shutdown.
#include <windows.h>

#include "winlib/DllModule.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return AfxDllProcessAttach(instance);
        case DLL_PROCESS_DETACH:
            AfxDllProcessDetach();
            break;
        case DLL_THREAD_DETACH:
            AfxDllThreadDetach();
            break;
        default:
            break;
    }
    return TRUE;
}
