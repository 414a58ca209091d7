#include "host/Exports.h"

#include "host/Plugin.h"
#include "store/StoreFile.h"
#include "ui/ContextMenu.h"
#include "ui/EntrywardenWnd.h"
#include "winlib/Afx.h"

extern "C" uint16_t __stdcall SPX_GetPluginInfo() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return kSpxPluginInfo;
}

extern "C" int32_t __stdcall SPX_Initialize(SpxPluginCallbacks* callbacks) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!callbacks) return 0;
    callbacks->CreatePanel = ew::host::CreatePanel;
    callbacks->DestroyPanel = ew::host::DestroyPanel;
    callbacks->HostNotify = ew::host::HostNotify;
    callbacks->ShowPanelMenu = ew::host::ShowPanelMenu;
    callbacks->PreTranslateHostMessage = ew::host::PreTranslateHostMessage;
    callbacks->RunIdle = ew::host::RunIdle;
    return 0;
}

namespace ew::host {

HWND __stdcall CreatePanel(SpxHost* host, HWND parent) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    Plugin& plugin = ThePlugin();
    plugin.SetCurrentHost(host);
    CEntrywardenWnd& panel = plugin.Panel();
    return AfxCallGuarded(
        "CreatePanel",
        [&]() -> HWND {
            // The panel is single: while its window exists the host gets that window again, and
            // the store is not read over the changes made since.
            if (panel.GetSafeHwnd()) return panel.GetSafeHwnd();
            const RECT rect{0, 0, 100, 100};
            if (!panel.Create(nullptr, nullptr, WS_CHILD, rect, CWnd::FromHandle(parent), 1)) {
                return nullptr;
            }
            store::LoadStore(plugin.StoreContext());
            return panel.GetSafeHwnd();
        },
        // After a failure the host still learns of a window that exists.
        [&] { return panel.GetSafeHwnd(); });
}

int __stdcall DestroyPanel(SpxHost* host, int32_t) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    Plugin& plugin = ThePlugin();
    plugin.SetCurrentHost(host);
    AfxCallGuarded("DestroyPanel", [&] { plugin.Panel().DestroyWindow(); });
    return 0;
}

int __stdcall HostNotify(SpxHost* host, int32_t) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ThePlugin().SetCurrentHost(host);
    return 0;
}

int __stdcall ShowPanelMenu(SpxHost* host, HWND owner, int32_t x, int32_t y) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    Plugin& plugin = ThePlugin();
    plugin.SetCurrentHost(host);
    AfxCallGuarded("ShowPanelMenu",
                   [&] { ui::ShowContextMenu(plugin.Environment(), owner, x, y); });
    return 0;
}

int __stdcall PreTranslateHostMessage(MSG* msg) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    AfxCallGuarded("PreTranslateHostMessage", [&] {
        CWinThread* thread = AfxGetThread();
        if (thread && msg) thread->PreTranslateMessage(msg);
    });
    return 0;
}

void __stdcall RunIdle() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // An exception ends this idle loop; the next idle time starts a new one.
    AfxCallGuarded("RunIdle", [] {
        for (LONG count = 0;; ++count) {
            // Fetched anew for every call: a command run from idle time may change it.
            CWinThread* thread = AfxGetThread();
            if (!thread || !thread->OnIdle(count)) break;
        }
    });
}

}  // namespace ew::host
