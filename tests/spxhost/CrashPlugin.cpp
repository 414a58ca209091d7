// A plugin that misbehaves on purpose, for the scriptable host's crash reports: CreatePanel takes
// a data directory and lets a C++ exception run into the host, HostNotify writes through a null
// pointer. Built twice: with both exports, and with SPX_GetPluginInfo alone.
#include <windows.h>

#include <stdexcept>

#include "spx/SpxApi.h"

namespace {

HWND __stdcall CreatePanel(SpxHost* host, HWND) {
    char* directory = nullptr;
    host->Query(ew::spx::kQueryDataDirectory, reinterpret_cast<void*>(1), &directory);
    throw std::runtime_error("escapes into the host");
}

int __stdcall DestroyPanel(SpxHost*, int32_t) { return 0; }

int __stdcall HostNotify(SpxHost*, int32_t) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}

int __stdcall ShowPanelMenu(SpxHost*, HWND, int32_t, int32_t) { return 0; }
int __stdcall PreTranslateHostMessage(MSG*) { return 0; }
void __stdcall RunIdle() {}

}  // namespace

extern "C" uint16_t __stdcall SPX_GetPluginInfo() { return kSpxPluginInfo; }

extern "C" int32_t __stdcall SPX_Initialize(SpxPluginCallbacks* callbacks) {
    callbacks->CreatePanel = CreatePanel;
    callbacks->DestroyPanel = DestroyPanel;
    callbacks->HostNotify = HostNotify;
    callbacks->ShowPanelMenu = ShowPanelMenu;
    callbacks->PreTranslateHostMessage = PreTranslateHostMessage;
    callbacks->RunIdle = RunIdle;
    return 0;
}
