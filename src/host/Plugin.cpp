#include "host/Plugin.h"

#include "store/Platform.h"

namespace ew::host {

Plugin::Plugin()
    : m_hostServices(*this),
      m_files(store::MakePlatformFiles()),
      m_protection(store::MakePlatformSeal()),
      m_storeContext{m_store, m_hostServices, *m_files, *m_protection},
      m_activePage([this](int code, void* arg, void* out) { return HostQuery(code, arg, out); }),
      m_environment{m_storeContext, m_activePage},
      m_panel(m_environment) {}

int Plugin::HostQuery(int code, void* arg, void* out) const {
    SpxHost* host = m_currentHost;
    if (!host || !host->Query) return -1;
    return host->Query(code, arg, out);
}

namespace {

// The module's single static object: the C runtime builds it before DllMain's attach and
// destroys it after DllMain's detach (see winlib/DllModule.h).
Plugin g_plugin;

}  // namespace

Plugin& ThePlugin() { return g_plugin; }

}  // namespace ew::host
