// The module's two exports and the six callbacks that SPX_Initialize hands the host. Every one
// of them runs under the module's own state and lets no exception out: the host is plain code
// and a C++ exception cannot cross into it.
#pragma once

#include "spx/SpxApi.h"

extern "C" {
// The descriptor word kSpxPluginInfo. Changes nothing; callable at any time.
uint16_t __stdcall SPX_GetPluginInfo();
// Writes the six callbacks into the slots at offsets 4 to 24; slot 0 is left alone. Returns 0.
int32_t __stdcall SPX_Initialize(SpxPluginCallbacks* callbacks);
}

namespace ew::host {

// Makes `host` current, then creates the panel's window in `parent` and loads the store. While
// the panel's window exists, returns that window and loads nothing. 0 when no window can be made
// (the store is left as it was).
HWND __stdcall CreatePanel(SpxHost* host, HWND parent);
// Makes `host` current and destroys the panel's window; the store stays as it is. Returns 0.
int __stdcall DestroyPanel(SpxHost* host, int32_t unread);
// Makes `host` current. Returns 0.
int __stdcall HostNotify(SpxHost* host, int32_t unread);
// Makes `host` current and shows the context menu at the screen point (x, y) for `owner`; the
// chosen command has run when it returns. Returns 0.
int __stdcall ShowPanelMenu(SpxHost* host, HWND owner, int32_t x, int32_t y);
// Offers the message to the module's thread object. Returns 0 for every message.
int __stdcall PreTranslateHostMessage(MSG* msg);
// Runs the thread object's OnIdle with counts 0, 1, ... until it asks for no more; an exception
// ends the loop quietly.
void __stdcall RunIdle();

}  // namespace ew::host
