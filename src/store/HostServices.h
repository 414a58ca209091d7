// The host's services as the store and the commands meet them: one seam, implemented over the
// host's record on Windows and by a double in the tests.
#pragma once

#include <functional>
#include <string>

namespace ew::store {

// The host's services as the commands use them.
class HostServices {
public:
    virtual ~HostServices() = default;

    // Shows `text` (ANSI, may hold line feeds) in a modal message box; returns the button id.
    virtual int ShowMessage(const char* text, unsigned flags) = 0;

    // Asks the host for the data directory (Query code 19), runs `work` with it, then hands the
    // text back to the host, exactly once, also when `work` throws. `work` gets nullptr when the
    // host handed out no usable directory (the query failed, or gave a null or empty text);
    // nothing is then handed back for a null text.
    virtual void WithDataDirectory(const std::function<void(const std::string* dir)>& work) = 0;
};

}  // namespace ew::store
