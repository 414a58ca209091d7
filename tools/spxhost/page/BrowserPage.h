// The scriptable host's browser page: the COM objects that play the browser and the HTML
// engine, built from a page description in JSON, and the counts of what the plugin holds.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace spxhost {

// Writes one transcript line.
using Emit = std::function<void(const nlohmann::ordered_json& line)>;

// What the host's Query codes 9 and 18 answer for the active view.
class BrowserPage {
public:
    virtual ~BrowserPage() = default;
    // Query code 9: writes the active view's id; returns the host's result (0 = success).
    virtual int Query9(int32_t* viewId) = 0;
    // Query code 18: writes the view's IWebBrowser2 (the host keeps it alive); returns the result.
    virtual int Query18(int32_t viewId, void** browser) = 0;
    // Writes the page with its current values, in the page-description format.
    virtual void Save(const std::string& path) const = 0;
};

// Loads a page description (UTF-8 JSON) from a file; throws std::runtime_error naming the file
// and the problem.
std::unique_ptr<BrowserPage> LoadPage(const std::string& path, Emit emit);
// The page a host shows when none was given: every key at its default (no elements).
std::unique_ptr<BrowserPage> EmptyPage(Emit emit);

// Called inside every put_value of the plugin that the page takes, once the element holds the
// value: what a handler of the value's change in the page's script would run then. The host's
// --during-put. None (the default): nothing runs.
void OnPutValue(std::function<void()> script);

// References that the plugin added on the host's objects and has not released.
int ComRefsOutstanding();
// BSTRs handed to the plugin or allocated by it, and not freed.
int BstrsOutstanding();
// Redirects the module's imports of the BSTR functions so that BSTRs are counted.
// False when the module imports none of them.
bool HookBstrImports(HMODULE module);

}  // namespace spxhost
