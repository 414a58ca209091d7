#include "Holdings.h"

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "page/FreedSearch.h"
#include "page/ImportHooks.h"

namespace spxhost {
namespace {

// ----- the C runtime's heap -----

struct Crt {
    void*(__cdecl* malloc)(size_t);
    void*(__cdecl* calloc)(size_t, size_t);
    void*(__cdecl* realloc)(void*, size_t);
    void(__cdecl* free)(void*);
    char*(__cdecl* strdup)(const char*);
    size_t(__cdecl* msize)(void*);
};

template <class F>
F Export(HMODULE dll, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

const Crt& RealCrt() {
    static const Crt crt = [] {
        HMODULE dll = LoadLibraryA("msvcrt.dll");
        Crt c{};
        c.malloc = Export<decltype(c.malloc)>(dll, "malloc");
        c.calloc = Export<decltype(c.calloc)>(dll, "calloc");
        c.realloc = Export<decltype(c.realloc)>(dll, "realloc");
        c.free = Export<decltype(c.free)>(dll, "free");
        c.strdup = Export<decltype(c.strdup)>(dll, "_strdup");
        c.msize = Export<decltype(c.msize)>(dll, "_msize");
        return c;
    }();
    return crt;
}

// The module's heap blocks: their count and bytes, and the size of each, which a free needs. A
// block's size is what the module asked for, which is what the runtime's _msize gives back,
// except for an empty block, whose size is asked; a block made before the hooks went in is not
// in the table, and its size is asked when it goes. The module may call on any thread.
class HeapLedger {
public:
    void Added(void* block, size_t asked) {
        if (!block) return;
        const size_t size = asked != 0 ? asked : RealCrt().msize(block);
        std::lock_guard<std::mutex> locked(lock_);
        sizes_[block] = size;
        bytes_ += static_cast<int64_t>(size);
        ++blocks_;
        ++allocations_;
    }
    // Before the block goes; its size.
    size_t Removed(void* block) {
        if (!block) return 0;
        std::lock_guard<std::mutex> locked(lock_);
        const size_t size = Forget(block);
        bytes_ -= static_cast<int64_t>(size);
        --blocks_;
        return size;
    }
    // Around a realloc of `block` to `size`, which gave `moved`: Resizing takes the block out
    // of the table before the realloc (which may free its address for another thread's block)
    // and gives its size, and Moved puts the table and the counts right.
    size_t Resizing(void* block) {
        if (!block) return 0;
        std::lock_guard<std::mutex> locked(lock_);
        return Forget(block);
    }
    void Moved(void* block, size_t before, size_t size, void* moved) {
        std::lock_guard<std::mutex> locked(lock_);
        if (moved) {
            const size_t now = size != 0 ? size : RealCrt().msize(moved);
            sizes_[moved] = now;
            bytes_ += static_cast<int64_t>(now) - static_cast<int64_t>(before);
            if (!block) ++blocks_;
            ++allocations_;
        } else if (block && size == 0) {
            // The runtime's realloc to no size frees the block.
            bytes_ -= static_cast<int64_t>(before);
            --blocks_;
        } else if (block) {
            sizes_[block] = before;  // it stays as it was
        }
    }

    void Read(PluginHoldings& counts) {
        std::lock_guard<std::mutex> locked(lock_);
        counts.heapBytes = bytes_;
        counts.heapBlocks = blocks_;
        counts.heapAllocations = allocations_;
    }

private:
    size_t Forget(void* block) {
        const auto it = sizes_.find(block);
        if (it == sizes_.end()) return RealCrt().msize(block);
        const size_t size = it->second;
        sizes_.erase(it);
        return size;
    }

    std::mutex lock_;
    int64_t bytes_ = 0, blocks_ = 0;
    uint64_t allocations_ = 0;
    std::unordered_map<void*, size_t> sizes_;
};

HeapLedger& Heap() {
    static HeapLedger ledger;
    return ledger;
}

void* __cdecl CountMalloc(size_t size) {
    void* block = RealCrt().malloc(size);
    Heap().Added(block, size);
    return block;
}

void* __cdecl CountCalloc(size_t count, size_t size) {
    void* block = RealCrt().calloc(count, size);
    // A product that a size_t cannot hold is refused by calloc itself.
    Heap().Added(block, count * size);
    return block;
}

char* __cdecl CountStrdup(const char* text) {
    char* copy = RealCrt().strdup(text);
    if (copy) Heap().Added(copy, std::strlen(copy) + 1);
    return copy;
}

void __cdecl CountFree(void* block) {
    SearchFreed(block, Heap().Removed(block));
    RealCrt().free(block);
}

void* __cdecl CountRealloc(void* block, size_t size) {
    const size_t before = Heap().Resizing(block);
    void* moved = RealCrt().realloc(block, size);
    Heap().Moved(block, before, size, moved);
    return moved;
}

// ----- GDI objects, device contexts and menus -----

enum class Kind { Font, OtherGdi, Dc, Menu };

struct Made {
    Kind kind;
    DWORD objectType;  // GetObjectType when it was made; 0 for menus
};

// The module makes and lets go of these on the host's thread only: the map takes no lock.
std::map<void*, Made>& Live() {
    static std::map<void*, Made> live;
    return live;
}
uint64_t g_fontsMade = 0, g_otherGdiMade = 0, g_menusMade = 0;

void Note(Kind kind, void* handle) {
    if (!handle) return;
    const DWORD type = kind == Kind::Menu ? 0 : GetObjectType(static_cast<HGDIOBJ>(handle));
    Live()[handle] = Made{kind, type};
    if (kind == Kind::Font) ++g_fontsMade;
    if (kind == Kind::OtherGdi) ++g_otherGdiMade;
    if (kind == Kind::Menu) ++g_menusMade;
}

void Forget(void* handle) { Live().erase(handle); }

// False when a noted handle is gone by a way that no hook saw: a menu destroyed with the menu
// that held it, an object handle that is no longer of the kind it was made.
bool StillHeld(void* handle, const Made& made) {
    switch (made.kind) {
        case Kind::Menu:
            return IsMenu(static_cast<HMENU>(handle)) != FALSE;
        case Kind::Dc:
            // A window's device context stays a valid object in the system's cache after it is
            // released: only ReleaseDC says that the module gave it back.
            return true;
        default:
            return GetObjectType(static_cast<HGDIOBJ>(handle)) == made.objectType;
    }
}

// One counting function for each export that makes something: it calls the export and notes
// what came back. `Id` keeps each export's real address apart.
template <int Id, Kind What, class F>
struct Maker;
template <int Id, Kind What, class R, class... A>
struct Maker<Id, What, R(WINAPI*)(A...)> {
    static inline R(WINAPI* real)(A...) = nullptr;
    static R WINAPI Hook(A... args) {
        R made = real(args...);
        Note(What, reinterpret_cast<void*>(made));
        return made;
    }
};

// And one for each export that lets go of something: the handle it is given last (DeleteObject,
// DeleteDC, DestroyMenu, ReleaseDC) is no longer the module's once the export says it is done.
template <int Id, class F>
struct Letter;
template <int Id, class R, class... A>
struct Letter<Id, R(WINAPI*)(A...)> {
    static inline R(WINAPI* real)(A...) = nullptr;
    static R WINAPI Hook(A... args) {
        void* handle = nullptr;
        ((handle = reinterpret_cast<void*>(args)), ...);
        const R done = real(args...);
        if (done) Forget(handle);
        return done;
    }
};

template <class Counter>
ImportHook Counting(HMODULE dll, const char* name) {
    Counter::real = Export<decltype(Counter::real)>(dll, name);
    return {name, reinterpret_cast<void*>(&Counter::Hook), reinterpret_cast<void*>(Counter::real)};
}

#define EW_MAKING(dll, kind, function) \
    Counting<Maker<__COUNTER__, Kind::kind, decltype(&::function)>>(dll, #function)
#define EW_LETTING(dll, function) \
    Counting<Letter<__COUNTER__, decltype(&::function)>>(dll, #function)

}  // namespace

bool HookHoldingImports(HMODULE module) {
    const Crt& crt = RealCrt();
    const bool heap = RedirectImports(
        module, "msvcrt.dll",
        {
            {"malloc", reinterpret_cast<void*>(&CountMalloc), reinterpret_cast<void*>(crt.malloc)},
            {"calloc", reinterpret_cast<void*>(&CountCalloc), reinterpret_cast<void*>(crt.calloc)},
            {"realloc", reinterpret_cast<void*>(&CountRealloc),
             reinterpret_cast<void*>(crt.realloc)},
            {"free", reinterpret_cast<void*>(&CountFree), reinterpret_cast<void*>(crt.free)},
            {"_strdup", reinterpret_cast<void*>(&CountStrdup), reinterpret_cast<void*>(crt.strdup)},
        });

    HMODULE gdi = LoadLibraryA("gdi32.dll");
    HMODULE user = LoadLibraryA("user32.dll");
    const bool gdiObjects = RedirectImports(module, "gdi32.dll",
                                            {
                                                EW_MAKING(gdi, Font, CreateFontA),
                                                EW_MAKING(gdi, Font, CreateFontW),
                                                EW_MAKING(gdi, Font, CreateFontIndirectA),
                                                EW_MAKING(gdi, Font, CreateFontIndirectW),
                                                EW_MAKING(gdi, Font, CreateFontIndirectExA),
                                                EW_MAKING(gdi, Font, CreateFontIndirectExW),
                                                EW_MAKING(gdi, OtherGdi, CreateSolidBrush),
                                                EW_MAKING(gdi, OtherGdi, CreateBrushIndirect),
                                                EW_MAKING(gdi, OtherGdi, CreatePen),
                                                EW_MAKING(gdi, OtherGdi, CreateBitmap),
                                                EW_MAKING(gdi, OtherGdi, CreateCompatibleBitmap),
                                                EW_MAKING(gdi, OtherGdi, CreateCompatibleDC),
                                                EW_MAKING(gdi, OtherGdi, CreateRectRgn),
                                                EW_LETTING(gdi, DeleteObject),
                                                EW_LETTING(gdi, DeleteDC),
                                            });
    const bool userObjects = RedirectImports(module, "user32.dll",
                                             {
                                                 EW_MAKING(user, Menu, CreatePopupMenu),
                                                 EW_MAKING(user, Menu, CreateMenu),
                                                 EW_MAKING(user, Menu, LoadMenuA),
                                                 EW_MAKING(user, Dc, GetDC),
                                                 EW_MAKING(user, Dc, GetWindowDC),
                                                 EW_LETTING(user, DestroyMenu),
                                                 EW_LETTING(user, ReleaseDC),
                                             });
    return heap || gdiObjects || userObjects;
}

#undef EW_MAKING
#undef EW_LETTING

PluginHoldings CountPluginHoldings() {
    PluginHoldings counts;
    Heap().Read(counts);
    counts.fontsMade = g_fontsMade;
    counts.otherGdiMade = g_otherGdiMade;
    counts.menusMade = g_menusMade;
    std::map<void*, Made>& live = Live();
    for (auto it = live.begin(); it != live.end();) {
        const Made& made = it->second;
        const bool gone = !StillHeld(it->first, made);
        if (gone) {
            it = live.erase(it);
            continue;
        }
        switch (made.kind) {
            case Kind::Font:
                ++counts.fonts;
                break;
            case Kind::OtherGdi:
                ++counts.otherGdi;
                break;
            case Kind::Dc:
                ++counts.dcs;
                break;
            case Kind::Menu:
                ++counts.menus;
                break;
        }
        ++it;
    }
    return counts;
}

}  // namespace spxhost
