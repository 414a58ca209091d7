// The module's single objects and the services that every command reaches the host through.
// The objects are static: built when the module loads (application, panel, store, in this order)
// and destroyed in reverse when it unloads.
#pragma once

#include "spx/SpxApi.h"
#include "store/PageStore.h"
#include "store/StoreFile.h"

class CEntrywardenApp;
class CEntrywardenWnd;

namespace ew {

// The host record that the last callback carrying one passed; nullptr until then. The record is
// the host's: never copied, never freed.
SpxHost* CurrentHost();
void SetCurrentHost(SpxHost* host);

// Calls the current host's Query, its slot read afresh. Non-zero (failure) when there is no
// current host yet.
int HostQuery(int code, void* arg, void* out);

CEntrywardenApp& TheApp();
CEntrywardenWnd& ThePanel();
store::PageStore& TheStore();
// The store with the host's services, the platform's files and data protection.
store::StoreContext& TheStoreContext();
// ShowMessage and the data directory through the current host record.
store::HostServices& TheHostServices();

}  // namespace ew
