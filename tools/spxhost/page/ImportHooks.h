// Redirecting a module's imports to functions of the host's own, so that what the module does
// through them can be counted: the page's BSTRs, and the host's counts of what the plugin holds.
#pragma once

#include <windows.h>

#include <initializer_list>

namespace spxhost {

struct ImportHook {
    const char* name;  // the export's name
    void* hook;        // what the module is to call instead
    void* real;        // the export itself, as the loader put it into the slot
};

// Points every slot of `module`'s imports from `dll` (named in any case) at its hook: the slots
// that import one of `hooks` by name, and those that already hold its real or hooked address
// (an import by ordinal, or a second call). False when no slot matched, or `module` is no image.
bool RedirectImports(HMODULE module, const char* dll, std::initializer_list<ImportHook> hooks);

}  // namespace spxhost
