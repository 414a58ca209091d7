#include "Counting.h"

#include <oleauto.h>

#include "BrowserPage.h"
#include "FreedSearch.h"
#include "HostTime.h"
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
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

const OleAut& Real() {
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

using counting::BstrHoldings;
using counting::Held;

void Note(BSTR b) { Held().fromOleAut.Put(b, true); }

enum class Freed {
    Nothing,  // a null BSTR
    Pool,     // the pool's, now back in it
    OleAut,   // oleaut32's, to be freed there
    Unknown,  // not held: counted, and freed nowhere
};

// Takes `b` out of the plugin's holdings.
Freed Forget(BSTR b) {
    if (!b) return Freed::Nothing;
    BstrHoldings& held = Held();
    if (held.pool.Holds(b)) {
        if (held.pool.Free(b)) {
            --held.fromPool;
            return Freed::Pool;
        }
    } else if (held.fromOleAut.Take(b)) {
        return Freed::OleAut;
    }
    ++held.unknownFrees;
    return Freed::Unknown;
}

BSTR WINAPI HookAllocString(const OLECHAR* text) {
    InHost host;
    BSTR b = PassOn([&] { return Real().allocString(text); });
    Note(b);
    return b;
}

BSTR WINAPI HookAllocStringLen(const OLECHAR* text, UINT length) {
    InHost host;
    BSTR b = PassOn([&] { return Real().allocStringLen(text, length); });
    Note(b);
    return b;
}

BSTR WINAPI HookAllocStringByteLen(LPCSTR text, UINT length) {
    InHost host;
    BSTR b = PassOn([&] { return Real().allocStringByteLen(text, length); });
    Note(b);
    return b;
}

// oleaut32 cannot reallocate a BSTR of the pool's: the new text goes into one that oleaut32
// makes (`make`), before the old one goes back, as the text may lie in it.
template <class Make, class Reallocate>
INT ReAlloc(BSTR* b, Make&& make, Reallocate&& reallocate) {
    BSTR before = b ? *b : nullptr;
    if (before && Held().pool.Holds(before)) {
        BSTR moved = PassOn(make);
        if (!moved) return FALSE;
        Note(moved);
        Forget(before);
        *b = moved;
        return TRUE;
    }
    INT ok = PassOn(reallocate);
    if (ok && b && *b != before) {
        Held().fromOleAut.Take(before);
        Note(*b);
    }
    return ok;
}

INT WINAPI HookReAllocString(BSTR* b, const OLECHAR* text) {
    InHost host;
    return ReAlloc(
        b, [&] { return Real().allocString(text); }, [&] { return Real().reAllocString(b, text); });
}

INT WINAPI HookReAllocStringLen(BSTR* b, const OLECHAR* text, UINT length) {
    InHost host;
    return ReAlloc(
        b, [&] { return Real().allocStringLen(text, length); },
        [&] { return Real().reAllocStringLen(b, text, length); });
}

void WINAPI HookFreeString(BSTR b) {
    InHost host;
    // Its bytes as the length before them gives them, without a call into oleaut32.
    if (b) SearchFreed(b, reinterpret_cast<const UINT*>(b)[-1]);
    if (Forget(b) == Freed::OleAut) PassOn([&] { Real().freeString(b); });
}

HRESULT WINAPI HookVariantClear(VARIANTARG* v) {
    InHost host;
    if (v && V_VT(v) == VT_BSTR) {
        const Freed freed = Forget(V_BSTR(v));
        if (freed == Freed::Pool || freed == Freed::Unknown) {
            V_VT(v) = VT_EMPTY;
            return S_OK;
        }
    }
    return PassOn([&] { return Real().variantClear(v); });
}

}  // namespace

namespace counting {

BSTR HandOutFromOleAut(const wchar_t* text, UINT length) {
    BSTR b = Real().allocStringLen(text, length);
    Note(b);
    return b;
}

}  // namespace counting

int ComRefsOutstanding() { return counting::g_refs; }

int BstrsOutstanding() {
    const BstrHoldings& held = Held();
    return held.fromPool + static_cast<int>(held.fromOleAut.Size()) - held.unknownFrees;
}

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
