// What the page counts of the plugin's holdings: references on the page's objects and BSTRs.
// Internal to the page library.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace spxhost::counting {

// A reference that the plugin took (an interface handed out, or AddRef) or gave back.
void RefAdded();
void RefReleased();

// A BSTR with `text` (nullptr for no text) handed to the plugin; it counts as the plugin's until
// the plugin frees it. Allocated through oleaut32 itself, never through a redirected import.
BSTR HandOut(const std::optional<std::wstring>& text);

}  // namespace spxhost::counting
