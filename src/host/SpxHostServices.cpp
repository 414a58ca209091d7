/*
 * Passes messages to the host and lends its directory text to a callback, coping when host or slot
 * is null.
 */
#include "host/SpxHostServices.h"

#include "host/Plugin.h"
#include "spx/Codes.h"
#include "win/Unique.h"

namespace ew::host {

int SpxHostServices::ShowMessage(const char* text, unsigned flags) {
    SpxHost* host = plugin_.CurrentHost();
    if (!host || !host->ShowMessage) return 0;
    return host->ShowMessage(text, flags);
}

void SpxHostServices::WithDataDirectory(const std::function<void(const std::string* dir)>& work) {
    char* text = nullptr;
    const int result =
        plugin_.HostQuery(spx::kQueryDataDirectory, reinterpret_cast<void*>(1), &text);
    // Built after the query because it captures text by value; any earlier it would hold null and
    // release nothing.
    const win::ScopeExit handBack([this, text] {
        if (!text) return;
        SpxHost* host = plugin_.CurrentHost();
        if (host && host->ReleaseString) host->ReleaseString(text);
    });
    // A failed query may still have set text; handBack returns it then too.
    if (result != 0 || !text || !*text) {
        work(nullptr);
        return;
    }
    const std::string directory(text);
    work(&directory);
}

}  // namespace ew::host
