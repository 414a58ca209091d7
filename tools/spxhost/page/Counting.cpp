#include "Counting.h"

#include <oleauto.h>

#include <memory_resource>
#include <unordered_set>

#include "BrowserPage.h"
#include "FreedSearch.h"
#include "ImportHooks.h"

namespace spxhost {
namespace {

// oleaut32's own entry points, looked up once. The page allocates through these, so that a
// redirected import table (the plugin's, or a test program's that holds the plugin's code)
// never sees the page's own work.
struct OleAut {
    BSTR(WINAPI* allocString)(const OLECHAR*);
    BSTR(WINAPI* allocStringLen)(const OLECHAR*, UINT);
    BSTR(WINAPI* allocStringByteLen)(LPCSTR, UINT);
    INT(WINAPI* reAllocString)(BSTR*, const OLECHAR*);
    INT(WINAPI* reAllocStringLen)(BSTR*, const OLECHAR*, UINT);
    void(WINAPI* freeString)(BSTR);
    HRESULT(WINAPI* variantClear)(VARIANTARG*);
};

template <class F>
void Resolve(HMODULE dll, const char* name, F& fn) {
    // The step through void* lets the generic FARPROC become any function type without a mismatch
    // warning. A missing export leaves `fn` null.
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

const OleAut& Real() {
    // Filled on the first call only. The library is not released again, so the addresses stay
    // valid.
    static const OleAut real = [] {
        OleAut r{};
        HMODULE dll = LoadLibraryW(L"oleaut32.dll");
        Resolve(dll, "SysAllocString", r.allocString);
        Resolve(dll, "SysAllocStringLen", r.allocStringLen);
        Resolve(dll, "SysAllocStringByteLen", r.allocStringByteLen);
        Resolve(dll, "SysReAllocString", r.reAllocString);
        Resolve(dll, "SysReAllocStringLen", r.reAllocStringLen);
        Resolve(dll, "SysFreeString", r.freeString);
        Resolve(dll, "VariantClear", r.variantClear);
        return r;
    }();
    return real;
}

// What the plugin holds of BSTRs: those the page handed it and those oleaut32 made for it, and
// the frees of BSTRs it did not hold (a double free, say), which are not passed on, so that an
// over-release shows in the count instead of corrupting the heap.
struct BstrHoldings {
    // The set's entries come and go by the hundred thousand in a walk of a long page: they are
    // taken from a pool of the set's own and go back to it, not to the heap.
    std::pmr::unsynchronized_pool_resource entries;
    std::pmr::unordered_set<BSTR> live{&entries};
    int unknownFrees = 0;
};
BstrHoldings& Held() {
    static BstrHoldings held;
    return held;
}

BSTR Note(BSTR b) {
    if (b) Held().live.insert(b);
    return b;
}

// Takes `b` out of the plugin's holdings: false for one it did not hold, which is counted.
bool Forget(BSTR b) {
    if (Held().live.erase(b) != 0) return true;
    ++Held().unknownFrees;
    return false;
}

BSTR WINAPI HookAllocString(const OLECHAR* text) { return Note(Real().allocString(text)); }

BSTR WINAPI HookAllocStringLen(const OLECHAR* text, UINT length) {
    return Note(Real().allocStringLen(text, length));
}

BSTR WINAPI HookAllocStringByteLen(LPCSTR text, UINT length) {
    return Note(Real().allocStringByteLen(text, length));
}

// A reallocation that moved the BSTR: the old one is gone, the new one held.
INT Moved(BSTR before, BSTR* b, INT ok) {
    if (ok && b && *b != before) {
        if (before) Held().live.erase(before);
        Note(*b);
    }
    return ok;
}

INT WINAPI HookReAllocString(BSTR* b, const OLECHAR* text) {
    BSTR before = b ? *b : nullptr;
    return Moved(before, b, Real().reAllocString(b, text));
}

INT WINAPI HookReAllocStringLen(BSTR* b, const OLECHAR* text, UINT length) {
    BSTR before = b ? *b : nullptr;
    return Moved(before, b, Real().reAllocStringLen(b, text, length));
}

void WINAPI HookFreeString(BSTR b) {
    if (b && Forget(b)) {
        // Its bytes as the length before them gives them, before they go.
        SearchFreed(b, SysStringByteLen(b));
        Real().freeString(b);
    }
}

HRESULT WINAPI HookVariantClear(VARIANTARG* v) {
    if (v && V_VT(v) == VT_BSTR && V_BSTR(v) && !Forget(V_BSTR(v))) {
        V_VT(v) = VT_EMPTY;
        return S_OK;
    }
    return Real().variantClear(v);
}

}  // namespace

namespace counting {

BSTR HandOut(const wchar_t* text, UINT length) {
    return text ? Note(Real().allocStringLen(text, length)) : nullptr;
}

}  // namespace counting

int ComRefsOutstanding() { return counting::g_refs; }

int BstrsOutstanding() {
    const BstrHoldings& held = Held();
    return static_cast<int>(held.live.size()) - held.unknownFrees;
}

// True once a single slot matched, so it does not tell whether the module imports all of these
// functions.
bool HookBstrImports(HMODULE module) {
    const OleAut& real = Real();
    return RedirectImports(
        module, "oleaut32.dll",
        {
            {"SysAllocString", reinterpret_cast<void*>(&HookAllocString),
             reinterpret_cast<void*>(real.allocString)},
            {"SysAllocStringLen", reinterpret_cast<void*>(&HookAllocStringLen),
             reinterpret_cast<void*>(real.allocStringLen)},
            {"SysAllocStringByteLen", reinterpret_cast<void*>(&HookAllocStringByteLen),
             reinterpret_cast<void*>(real.allocStringByteLen)},
            {"SysReAllocString", reinterpret_cast<void*>(&HookReAllocString),
             reinterpret_cast<void*>(real.reAllocString)},
            {"SysReAllocStringLen", reinterpret_cast<void*>(&HookReAllocStringLen),
             reinterpret_cast<void*>(real.reAllocStringLen)},
            {"SysFreeString", reinterpret_cast<void*>(&HookFreeString),
             reinterpret_cast<void*>(real.freeString)},
            {"VariantClear", reinterpret_cast<void*>(&HookVariantClear),
             reinterpret_cast<void*>(real.variantClear)},
        });
}

}  // namespace spxhost
