#include "host/Module.h"

#include <memory>

#include "host/EntrywardenApp.h"
#include "host/SpxHostServices.h"
#include "store/Platform.h"
#include "ui/EntrywardenWnd.h"

namespace {

// Built in this order when the module loads, destroyed in reverse when it unloads (see
// winlib/DllModule.h); the load scope comes first so that the others are built under the
// module's state and it is given back only after the last of them has gone.
CModuleLoadScope g_loadScope;
CEntrywardenApp g_app;
CEntrywardenWnd g_panel;
ew::store::PageStore g_store;
ew::SpxHostServices g_hostServices;
std::unique_ptr<ew::store::Files> g_files = ew::store::MakePlatformFiles();
std::unique_ptr<ew::store::DataProtection> g_protection = ew::store::MakePlatformProtection();
ew::store::StoreContext g_storeContext{g_store, g_hostServices, *g_files, *g_protection};

SpxHost* g_currentHost = nullptr;

}  // namespace

namespace ew {

SpxHost* CurrentHost() { return g_currentHost; }

void SetCurrentHost(SpxHost* host) { g_currentHost = host; }

int HostQuery(int code, void* arg, void* out) {
    SpxHost* host = g_currentHost;
    if (!host || !host->Query) return -1;
    return host->Query(code, arg, out);
}

CEntrywardenApp& TheApp() { return g_app; }
CEntrywardenWnd& ThePanel() { return g_panel; }
store::PageStore& TheStore() { return g_store; }
store::StoreContext& TheStoreContext() { return g_storeContext; }
store::HostServices& TheHostServices() { return g_hostServices; }

}  // namespace ew
