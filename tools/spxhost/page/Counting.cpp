#include "Counting.h"

#include <oleauto.h>

#include <cstring>
#include <unordered_set>

#include "Page.h"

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
    BSTR b = Real().allocString(text);
    Note(b);
    return b;
}

BSTR WINAPI HookAllocStringLen(const OLECHAR* text, UINT length) {
    BSTR b = Real().allocStringLen(text, length);
    Note(b);
    return b;
}

BSTR WINAPI HookAllocStringByteLen(LPCSTR text, UINT length) {
    BSTR b = Real().allocStringByteLen(text, length);
    Note(b);
    return b;
}

INT WINAPI HookReAllocString(BSTR* b, const OLECHAR* text) {
    BSTR before = b ? *b : nullptr;
    INT ok = Real().reAllocString(b, text);
    if (ok && b && *b != before) {
        Live().erase(before);
        Note(*b);
    }
    return ok;
}

INT WINAPI HookReAllocStringLen(BSTR* b, const OLECHAR* text, UINT length) {
    BSTR before = b ? *b : nullptr;
    INT ok = Real().reAllocStringLen(b, text, length);
    if (ok && b && *b != before) {
        Live().erase(before);
        Note(*b);
    }
    return ok;
}

void WINAPI HookFreeString(BSTR b) {
    if (Forget(b)) Real().freeString(b);
}

HRESULT WINAPI HookVariantClear(VARIANTARG* v) {
    if (v && V_VT(v) == VT_BSTR && !Forget(V_BSTR(v))) {
        V_VT(v) = VT_EMPTY;
        return S_OK;
    }
    return Real().variantClear(v);
}

struct Hook {
    const char* name;
    void* hook;
    void* real;
};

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
    if (!module) return false;
    const OleAut& real = Real();
    const Hook hooks[] = {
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
    };

    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return false;

    bool found = false;
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         desc->Name != 0; ++desc) {
        if (_stricmp(reinterpret_cast<const char*>(base + desc->Name), "oleaut32.dll") != 0)
            continue;
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        auto* names = desc->OriginalFirstThunk
                          ? reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk)
                          : nullptr;
        for (size_t i = 0; slots[i].u1.Function != 0; ++i) {
            void* current = reinterpret_cast<void*>(slots[i].u1.Function);
            const char* name = nullptr;
            if (names && !IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) {
                name = reinterpret_cast<const char*>(
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData)
                        ->Name);
            }
            for (const Hook& h : hooks) {
                bool match = (name && std::strcmp(name, h.name) == 0) || current == h.real ||
                             current == h.hook;
                if (!match) continue;
                found = true;
                if (current != h.hook) {
                    DWORD old = 0;
                    VirtualProtect(&slots[i].u1.Function, sizeof(slots[i].u1.Function),
                                   PAGE_READWRITE, &old);
                    slots[i].u1.Function = reinterpret_cast<ULONG_PTR>(h.hook);
                    VirtualProtect(&slots[i].u1.Function, sizeof(slots[i].u1.Function), old, &old);
                }
                break;
            }
        }
    }
    return found;
}

}  // namespace spxhost
