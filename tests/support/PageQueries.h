// The host's Query service over a page of the scriptable host, as the plugin's document source
// asks it, for the tests that drive that source on a page of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "BrowserPage.h"
#include "spx/Codes.h"

namespace ew::test {

// Answered by the page that `page` holds when it is asked: the active view (code 9) and its
// browser (code 18); any other code fails.
inline std::function<int(int, void*, void*)> PageQueries(
    const std::unique_ptr<spxhost::BrowserPage>& page) {
    return [&page](int code, void* arg, void* out) {
        if (code == spx::kQueryActiveView) return page->Query9(static_cast<int32_t*>(arg));
        if (code == spx::kQueryBrowser) {
            return page->Query18(static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)),
                                 static_cast<void**>(out));
        }
        return -1;
    };
}

}  // namespace ew::test
