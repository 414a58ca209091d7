#include "host/Exports.h"

#include "host/Module.h"
#include "store/StoreFile.h"
#include "ui/ContextMenu.h"
#include "ui/EntrywardenWnd.h"
#include "winlib/Afx.h"

namespace {

// Runs `body` and swallows whatever it throws: the layer's exceptions (deleted) and every other
// kind. The result is `body`'s, or what `fallback` gives after an exception.
template <class Body, class Fallback>
auto Guarded(Body body, Fallback fallback) noexcept -> decltype(body()) {
    try {
        TRY { return body(); }
        CATCH_ALL(e) {}
        END_CATCH_ALL
    } catch (...) {
    }
    try {
        return fallback();
    } catch (...) {
        return decltype(body())();
    }
}

}  // namespace

extern "C" uint16_t __stdcall SPX_GetPluginInfo() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return kSpxPluginInfo;
}

extern "C" int32_t __stdcall SPX_Initialize(SpxPluginCallbacks* callbacks) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!callbacks) return 0;
    callbacks->CreatePanel = ew::CreatePanel;
    callbacks->DestroyPanel = ew::DestroyPanel;
    callbacks->HostNotify = ew::HostNotify;
    callbacks->ShowPanelMenu = ew::ShowPanelMenu;
    callbacks->PreTranslateHostMessage = ew::PreTranslateHostMessage;
    callbacks->RunIdle = ew::RunIdle;
    return 0;
}

namespace ew {

HWND __stdcall CreatePanel(SpxHost* host, HWND parent) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    SetCurrentHost(host);
    CEntrywardenWnd& panel = ThePanel();
    return Guarded(
        [&]() -> HWND {
            // The panel is single: while its window exists the host gets that window again, and
            // the store is not read over the changes made since.
            if (panel.GetSafeHwnd()) return panel.GetSafeHwnd();
            const RECT rect{0, 0, 100, 100};
            if (!panel.Create(nullptr, nullptr, WS_CHILD, rect, CWnd::FromHandle(parent), 1)) {
                return nullptr;
            }
            store::LoadStore(TheStoreContext());
            return panel.GetSafeHwnd();
        },
        // After a failure the host still learns of a window that exists.
        [&] { return panel.GetSafeHwnd(); });
}

int __stdcall DestroyPanel(SpxHost* host, int32_t) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    SetCurrentHost(host);
    Guarded([] { ThePanel().DestroyWindow(); }, [] {});
    return 0;
}

int __stdcall HostNotify(SpxHost* host, int32_t) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    SetCurrentHost(host);
    return 0;
}

int __stdcall ShowPanelMenu(SpxHost* host, HWND owner, int32_t x, int32_t y) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    SetCurrentHost(host);
    Guarded([&] { ShowContextMenu(owner, x, y); }, [] {});
    return 0;
}

int __stdcall PreTranslateHostMessage(MSG* msg) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    Guarded(
        [&] {
            CWinThread* thread = AfxGetThread();
            if (thread && msg) thread->PreTranslateMessage(msg);
        },
        [] {});
    return 0;
}

void __stdcall RunIdle() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    Guarded(
        [] {
            for (LONG count = 0;; ++count) {
                // Fetched anew for every call: a command run from idle time may change it.
                CWinThread* thread = AfxGetThread();
                if (!thread || !thread->OnIdle(count)) break;
            }
        },
        [] {});
}

}  // namespace ew
