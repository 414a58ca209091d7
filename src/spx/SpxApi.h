// The host's plugin interface: the record of host services and the table of callbacks, as the
// host lays them out. Every slot is 32 bits wide, every function is stdcall, and every argument
// and result is 32 bits wide, so these declarations hold only for a 32-bit build.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "spx/Codes.h"

static_assert(sizeof(void*) == 4, "the host's interface has 32-bit slots");

// The host's services. Owned by the host and only read by the plugin; no function receives the
// record itself.
struct SpxHost {
    uint32_t unused0;
    // 0 = success. Code 9: arg -> int32 view id (set to -1 before), out null. Code 18: arg the view
    // id by value, out -> IWebBrowser2* (the host's; neither AddRef nor Release). Code 19: arg 1,
    // out -> char*, the data directory ending in its separator, handed back with ReleaseString.
    int(__stdcall* Query)(int code, void* arg, void* out);
    uint32_t unused8;
    uint32_t unused12;
    // Takes back one text from Query code 19. Its result is not used.
    int(__stdcall* ReleaseString)(char* text);
    // A modal message box with a zero-terminated ANSI text; returns the button pressed.
    int(__stdcall* ShowMessage)(const char* text, unsigned flags);
};

// A host's record of these services, its unused slots 0.
inline SpxHost MakeSpxHost(decltype(SpxHost::Query) query,
                           decltype(SpxHost::ReleaseString) releaseString,
                           decltype(SpxHost::ShowMessage) showMessage) {
    SpxHost record{};
    record.Query = query;
    record.ReleaseString = releaseString;
    record.ShowMessage = showMessage;
    return record;
}

// The host's table, filled in by SPX_Initialize from offset 4 on. The host may have more slots.
struct SpxPluginCallbacks {
    uint32_t hostSlot;  // the host's own: neither read nor written by the plugin
    HWND(__stdcall* CreatePanel)(SpxHost* host, HWND parent);
    int(__stdcall* DestroyPanel)(SpxHost* host, int32_t unread);
    int(__stdcall* HostNotify)(SpxHost* host, int32_t unread);
    int(__stdcall* ShowPanelMenu)(SpxHost* host, HWND owner, int32_t x, int32_t y);
    int(__stdcall* PreTranslateHostMessage)(MSG* msg);
    void(__stdcall* RunIdle)();
};

static_assert(offsetof(SpxHost, Query) == 4);
static_assert(offsetof(SpxHost, ReleaseString) == 16);
static_assert(offsetof(SpxHost, ShowMessage) == 20);
static_assert(offsetof(SpxPluginCallbacks, CreatePanel) == 4);
static_assert(offsetof(SpxPluginCallbacks, DestroyPanel) == 8);
static_assert(offsetof(SpxPluginCallbacks, HostNotify) == 12);
static_assert(offsetof(SpxPluginCallbacks, ShowPanelMenu) == 16);
static_assert(offsetof(SpxPluginCallbacks, PreTranslateHostMessage) == 20);
static_assert(offsetof(SpxPluginCallbacks, RunIdle) == 24);

// The two exports, as the host finds them with GetProcAddress.
using SpxGetPluginInfoFn = uint16_t(__stdcall*)();
using SpxInitializeFn = int32_t(__stdcall*)(SpxPluginCallbacks* callbacks);

// The descriptor word that SPX_GetPluginInfo returns.
inline constexpr uint16_t kSpxPluginInfo = 0x6701;
