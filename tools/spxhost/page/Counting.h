// What the page counts of the plugin's holdings: references on the page's objects and BSTRs.
// Internal to the page library.
#pragma once

#include <windows.h>

namespace spxhost::counting {

// References that the plugin took (an interface handed out, or AddRef) less those it gave back.
inline int g_refs = 0;

// A new BSTR holding the `length` units at `text` (nullptr: no BSTR), made by oleaut32 and
// handed to the plugin: it counts as the plugin's until the plugin frees it.
BSTR HandOut(const wchar_t* text, UINT length);

}  // namespace spxhost::counting
