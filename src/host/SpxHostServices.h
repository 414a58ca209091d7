// The host's services as the store and the commands use them, each call going through the
// plugin's current host record with its slot read afresh.
#pragma once

#include "store/HostServices.h"

namespace ew::host {

class Plugin;

class SpxHostServices : public store::HostServices {
public:
    explicit SpxHostServices(const Plugin& plugin) : plugin_(plugin) {}

    // The host's ShowMessage; 0 (no button) when there is no host.
    int ShowMessage(const char* text, unsigned flags) override;
    // Query code 19. A failed query, a null text or an empty one give `work` no directory;
    // every text the host handed out (the empty one too) goes back through ReleaseString once,
    // after `work`, however `work` ends. A null text is never handed back.
    void WithDataDirectory(const std::function<void(const std::string* dir)>& work) override;

private:
    const Plugin& plugin_;
};

}  // namespace ew::host
