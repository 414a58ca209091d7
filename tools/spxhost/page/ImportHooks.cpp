/*
 * Walks the import table of a module already loaded in memory and overwrites the address slots of
 * chosen functions, so that the module's later calls land in the hooks. After checking the image
 * headers it scans each import descriptor of the wanted DLL, slot by slot, against the hook list.
 * Addresses the module copied earlier or got from GetProcAddress are not affected.
 */
#include "ImportHooks.h"

#include <cstring>

namespace spxhost {

bool RedirectImports(HMODULE module, const char* dll, std::initializer_list<ImportHook> hooks) {
    if (!module) return false;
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
        if (_stricmp(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        // The loader overwrites the slots with addresses, so names survive only in this parallel
        // table, where index i means the same import. Without it, only the addresses can match.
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
            for (const ImportHook& h : hooks) {
                bool match = (name && std::strcmp(name, h.name) == 0) ||
                             (h.real && current == h.real) || current == h.hook;
                if (!match) continue;
                found = true;
                // A slot that already holds the hook counts as found but needs no write.
                if (current != h.hook) {
                    DWORD old = 0;
                    // The slot may lie in a read-only page, so it is made writable for the store
                    // and its old protection put back.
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
