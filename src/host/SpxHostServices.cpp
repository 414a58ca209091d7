#include "host/SpxHostServices.h"

#include "host/Module.h"

namespace ew {

int SpxHostServices::ShowMessage(const char* text, unsigned flags) {
    SpxHost* host = CurrentHost();
    if (!host || !host->ShowMessage) return 0;
    return host->ShowMessage(text, flags);
}

void SpxHostServices::WithDataDirectory(const std::function<void(const std::string* dir)>& work) {
    char* text = nullptr;
    const int result = HostQuery(ew::spx::kQueryDataDirectory, reinterpret_cast<void*>(1), &text);
    struct HandBack {
        char* text;
        ~HandBack() {
            if (!text) return;
            SpxHost* host = CurrentHost();
            if (host && host->ReleaseString) host->ReleaseString(text);
        }
    } handBack{text};
    if (result != 0 || !text || !*text) {
        work(nullptr);
        return;
    }
    const std::string directory(text);
    work(&directory);
}

}  // namespace ew
