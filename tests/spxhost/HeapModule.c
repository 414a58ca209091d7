/* A module whose only work is the C runtime's heap, for the host's counts of a module's heap
   (HoldingsTest): each export makes one call of the runtime. */
#include <stdlib.h>
#include <string.h>

__declspec(dllexport) void* ModuleMalloc(size_t size) { return malloc(size); }
__declspec(dllexport) void* ModuleCalloc(size_t count, size_t size) { return calloc(count, size); }
__declspec(dllexport) void* ModuleRealloc(void* block, size_t size) { return realloc(block, size); }
__declspec(dllexport) char* ModuleStrdup(const char* text) { return _strdup(text); }
__declspec(dllexport) void ModuleFree(void* block) { free(block); }
