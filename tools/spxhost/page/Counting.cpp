#include "Counting.h"

#include <oleauto.h>

#include <unordered_set>

#include "BrowserPage.h"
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

int g_refs = 0;
// The BSTRs that the plugin holds, and the frees of BSTRs it did not hold (a double free, say),
// which are not passed on, so that an over-release shows in the count instead of corrupting
// the heap.
std::unordered_set<BSTR>& Live() {
    static std::unordered_set<BSTR> live;
    return live;
}
int g_unknownFrees = 0;

void Note(BSTR b) {
    if (b) Live().insert(b);
}

// Takes `b` out of the plugin's holdings; false when the plugin did not hold it.
bool Forget(BSTR b) {
    if (!b) return true;
    if (Live().erase(b) == 1) return true;
    ++g_unknownFrees;
    return false;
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

INT WINAPI HookReAllocString(BSTR* b, const OLECHAR* text) {
    InHost host;
    BSTR before = b ? *b : nullptr;
    INT ok = PassOn([&] { return Real().reAllocString(b, text); });
    if (ok && b && *b != before) {
        Live().erase(before);
        Note(*b);
    }
    return ok;
}

INT WINAPI HookReAllocStringLen(BSTR* b, const OLECHAR* text, UINT length) {
    InHost host;
    BSTR before = b ? *b : nullptr;
    INT ok = PassOn([&] { return Real().reAllocStringLen(b, text, length); });
    if (ok && b && *b != before) {
        Live().erase(before);
        Note(*b);
    }
    return ok;
}

void WINAPI HookFreeString(BSTR b) {
    InHost host;
    if (Forget(b)) PassOn([&] { Real().freeString(b); });
}

HRESULT WINAPI HookVariantClear(VARIANTARG* v) {
    InHost host;
    if (v && V_VT(v) == VT_BSTR && !Forget(V_BSTR(v))) {
        V_VT(v) = VT_EMPTY;
        return S_OK;
    }
    return PassOn([&] { return Real().variantClear(v); });
}

}  // namespace

namespace counting {

void RefAdded() { ++g_refs; }
void RefReleased() { --g_refs; }

BSTR HandOut(const std::optional<std::wstring>& text) {
    if (!text) return nullptr;
    BSTR b = Real().allocStringLen(text->data(), static_cast<UINT>(text->size()));
    Note(b);
    return b;
}

}  // namespace counting

int ComRefsOutstanding() { return g_refs; }

int BstrsOutstanding() { return static_cast<int>(Live().size()) - g_unknownFrees; }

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
