// What tests see of the page beyond the host's interface: pages built from JSON in memory, the
// page's current state, and the calls its objects received.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BrowserPage.h"

namespace spxhost {

// A page from a description (the format of LoadPage); throws std::runtime_error naming the
// problem.
std::unique_ptr<BrowserPage> PageFromJson(const nlohmann::json& description, Emit emit);

// A text of a page description as the page serves it: a string, {"units":[...],"repeat":N}, or
// (null and anything else) empty.
std::wstring DescribedText(const nlohmann::ordered_json& text);

// The page with its current values, as Save writes it.
nlohmann::ordered_json DescribePage(const BrowserPage& page);

// Every call that the host's queries and the page's objects received, in order, as
// "object.method" ("host.Query9", "browser.get_Document", "element4.get_name", ...), once a test
// has asked for the list with KeepPageCalls(true). AddRef and Release are counted, not listed.
// Tests clear it as they need.
std::vector<std::string>& PageCalls();
// Adds a call to that list while calls are listed.
void NoteCall(std::string call);
// true: from now on every call is listed; false (as at the start, and as the scriptable host,
// which reads no list, leaves it): none is, and the list is emptied.
void KeepPageCalls(bool keep);

}  // namespace spxhost
