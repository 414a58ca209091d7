// Whether memory can still be had, asked of the system directly (POSIX): a block mapped and
// unmapped at once, which no compiler takes away as it may a malloc and free that nothing uses.
#pragma once

#include <sys/mman.h>

#include <cstddef>

namespace ew::ewdat {

// More than the C++ runtime's reserve for throwing std::bad_alloc takes.
inline constexpr size_t kRoomToStart = size_t{256} << 10;
// More than the largest table of a code page that a conversion loads.
inline constexpr size_t kRoomForCodePage = size_t{1} << 20;

inline bool HasRoomFor(size_t bytes) {
    void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return false;
    munmap(room, bytes);
    return true;
}

}  // namespace ew::ewdat
