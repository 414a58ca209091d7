// Calls into the plugin that see its calling convention from the stack: a stdcall function takes
// its arguments off the stack as it returns, a cdecl one leaves them for its caller. A caller
// compiled for stdcall does not notice the difference where it addresses its frame from EBP, so
// a callback of the wrong kind would work here and crash the real host.
#pragma once

#include <cstdint>
#include <type_traits>

namespace spxhost {

// Calls `function` with `count` arguments of 32 bits (args[0] first), pushed as a stdcall caller
// pushes them, and returns what it left in EAX. `*taken` is how many bytes of the arguments the
// function took off the stack on its way out: all of them for stdcall, none for cdecl. The stack
// is the caller's again afterwards either way.
uint32_t CallCountingTaken(void (*function)(), const uint32_t* args, int count, int* taken);

// An argument or a result as the 32 bits that travel on the stack or in EAX.
template <class T>
uint32_t Word(T value) {
    static_assert(sizeof(T) <= 4);
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        return static_cast<uint32_t>(value);
    }
}
template <class T>
T FromWord(uint32_t word) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<uintptr_t>(word));
    } else {
        return static_cast<T>(word);
    }
}

}  // namespace spxhost
