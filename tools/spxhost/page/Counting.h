// What the page counts of the plugin's holdings: references on the page's objects and BSTRs.
// Internal to the page library.
#pragma once

#include <windows.h>

#include "BstrPool.h"
#include "PointerMap.h"

namespace spxhost::counting {

// References that the plugin took (an interface handed out, or AddRef) less those it gave back.
inline int g_refs = 0;

// What the plugin holds of the page's BSTRs: those of the pool (which knows them by their
// headers), those that oleaut32 made for it (by their addresses), and the frees of BSTRs it did
// not hold (a double free, say), which are not passed on, so that an over-release shows in the
// count instead of corrupting the heap.
struct BstrHoldings {
    BstrPool pool;
    int fromPool = 0;
    PointerMap<bool> fromOleAut;
    int unknownFrees = 0;
};
inline BstrHoldings& Held() {
    static BstrHoldings held;
    return held;
}

// A BSTR for a text too long for the pool, or when the pool is full, made through oleaut32
// itself (never through a redirected import) and counted.
BSTR HandOutFromOleAut(const wchar_t* text, UINT length);

// A BSTR with the `length` units at `text` (nullptr: no BSTR) handed to the plugin; it counts as
// the plugin's until the plugin frees it. Made in the page's own pool (BstrPool.h), in the
// getter itself: every getter of the page makes one, and a call more costs as much as the rest.
inline BSTR HandOut(const wchar_t* text, UINT length) {
    if (!text) return nullptr;
    BstrHoldings& held = Held();
    if (BSTR b = held.pool.Make(text, length)) {
        ++held.fromPool;
        return b;
    }
    return HandOutFromOleAut(text, length);
}

}  // namespace spxhost::counting
