// The plugin: the one object that builds and wires everything the module has. Its members are
// declared in the order in which they must be built (and are destroyed in reverse): the module's
// state first, so that the rest is built under it and it is given back only after the last of
// them has gone; then the application object; then the host's services, files and seal; the
// store and its context; the active page's source and the commands' environment; and last the
// panel, which runs the commands with that environment.
#pragma once

#include <memory>

#include "commands/Commands.h"
#include "host/EntrywardenApp.h"
#include "host/SpxHostServices.h"
#include "host/WinDocumentSource.h"
#include "spx/SpxApi.h"
#include "store/PageStore.h"
#include "store/StoreFile.h"
#include "ui/EntrywardenWnd.h"
#include "winlib/DllModule.h"

namespace ew::host {

class Plugin {
public:
    Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The host record that the last callback carrying one passed; nullptr until then. The
    // record is the host's: never copied, never freed.
    SpxHost* CurrentHost() const { return m_currentHost; }
    void SetCurrentHost(SpxHost* host) { m_currentHost = host; }

    // Calls the current host's Query, its slot read afresh. Non-zero (failure) when there is no
    // current host yet.
    int HostQuery(int code, void* arg, void* out) const;

    CEntrywardenApp& App() { return m_app; }
    CEntrywardenWnd& Panel() { return m_panel; }
    store::PageStore& Store() { return m_store; }
    // The store with the host's services, the platform's files and data protection.
    store::StoreContext& StoreContext() { return m_storeContext; }
    // ShowMessage and the data directory through the current host record.
    commands::Environment& Environment() { return m_environment; }

private:
    CModuleLoadScope m_loadScope;
    CEntrywardenApp m_app;
    SpxHost* m_currentHost = nullptr;
    SpxHostServices m_hostServices;
    std::unique_ptr<store::Files> m_files;
    std::unique_ptr<store::PasswordSeal> m_protection;
    store::PageStore m_store;
    store::StoreContext m_storeContext;
    WinDocumentSource m_activePage;
    commands::Environment m_environment;
    CEntrywardenWnd m_panel;
};

// The module's plugin, built when the module loads and destroyed when it unloads.
Plugin& ThePlugin();

}  // namespace ew::host
