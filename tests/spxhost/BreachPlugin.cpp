// A plugin that breaks the host's interface without crashing, for the host's reports of it:
// CreatePanel asks Query codes 9 and 19 once rightly and then with each argument wrong, and
// HostNotify is a cdecl function in a stdcall slot. Everything else keeps the interface.
#include <windows.h>

#include "spx/SpxApi.h"

namespace {

void AskForTheDataDirectory(SpxHost* host, void* arg) {
    char* directory = nullptr;
    if (host->Query(ew::spx::kQueryDataDirectory, arg, &directory) == 0 && directory)
        host->ReleaseString(directory);
}

HWND __stdcall CreatePanel(SpxHost* host, HWND) {
    int32_t view = -1;
    host->Query(ew::spx::kQueryActiveView, &view, nullptr);
    AskForTheDataDirectory(host, reinterpret_cast<void*>(1));

    view = 5;
    host->Query(ew::spx::kQueryActiveView, &view, nullptr);
    view = -1;
    void* somewhere = nullptr;
    host->Query(ew::spx::kQueryActiveView, &view, &somewhere);
    host->Query(ew::spx::kQueryActiveView, nullptr, nullptr);
    AskForTheDataDirectory(host, reinterpret_cast<void*>(2));
    host->Query(ew::spx::kQueryDataDirectory, reinterpret_cast<void*>(1), nullptr);
    return nullptr;
}

// Leaves its two arguments on the stack for a caller that expects it to take them.
int __cdecl HostNotify(SpxHost*, int32_t) { return 0; }
const auto kHostNotifyInAStdcallSlot = reinterpret_cast<int(__stdcall*)(SpxHost*, int32_t)>(
    reinterpret_cast<void (*)()>(HostNotify));

int __stdcall Zero(SpxHost*, int32_t) { return 0; }

}  // namespace

extern "C" uint16_t __stdcall SPX_GetPluginInfo() { return kSpxPluginInfo; }

extern "C" int32_t __stdcall SPX_Initialize(SpxPluginCallbacks* callbacks) {
    *callbacks = SpxPluginCallbacks{
        callbacks->hostSlot,
        CreatePanel,
        Zero,
        kHostNotifyInAStdcallSlot,
        [](SpxHost*, HWND, int32_t, int32_t) __stdcall { return 0; },
        [](MSG*) __stdcall { return 0; },
        []() __stdcall {},
    };
    return 0;
}
