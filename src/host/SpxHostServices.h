// The host's services as the commands use them, each call going through the current host
// record with its slot read afresh.
#pragma once

#include "store/HostServices.h"

namespace ew {

class SpxHostServices : public store::HostServices {
public:
    // The host's ShowMessage; 0 (no button) when there is no host.
    int ShowMessage(const char* text, unsigned flags) override;
    // Query code 19. A failed query, a null text or an empty one give `work` no directory;
    // every text the host handed out (the empty one too) goes back through ReleaseString once,
    // after `work`, however `work` ends. A null text is never handed back.
    void WithDataDirectory(const std::function<void(const std::string* dir)>& work) override;
};

}  // namespace ew
