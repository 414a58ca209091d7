// What the plugin module itself made and has not let go of, counted through its imports: the
// C runtime's heap blocks, fonts and the other GDI objects it can create, device contexts and
// menus. Where the platform reports a process's GDI and USER objects (GetGuiResources) those
// figures cover the whole process; Wine reports none, and these counts are what a soak has then.
#pragma once

#include <windows.h>

#include <cstdint>

namespace spxhost {

struct PluginHoldings {
    // Bytes and blocks of the C runtime's heap allocated by the module's own calls, less those
    // it freed, since the hooks went in (the block sizes are the runtime's own, _msize). Blocks
    // allocated before (by its static constructors) and freed later count negative: what matters
    // is how the figures move.
    int64_t heapBytes = 0;
    int64_t heapBlocks = 0;
    // Live objects: made by the module and neither deleted nor found gone.
    int fonts = 0;
    int otherGdi = 0;  // brushes, pens, bitmaps, regions, memory device contexts
    int dcs = 0;       // window device contexts taken with GetDC or GetWindowDC, not released
    int menus = 0;
    // How many the module ever made, so that a run can see that the counting sees anything.
    uint64_t heapAllocations = 0;
    uint64_t fontsMade = 0;
    uint64_t otherGdiMade = 0;
    uint64_t menusMade = 0;
};

// Redirects the module's imports of those functions to counting ones; what it made before is
// not counted. False when it imports none of them.
bool HookHoldingImports(HMODULE module);

// The counts now. Objects that the module no longer has (a menu destroyed with the menu that
// held it, a handle that is no longer of its kind) are dropped first.
PluginHoldings CountPluginHoldings();

}  // namespace spxhost
