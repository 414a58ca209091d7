// What the plugin leaves in memory it gives back: texts planted in a page (a password, in each
// form the plugin may hold it) are looked for in every block of its heap and every BSTR it frees,
// just before the block goes, so that a run can show that no plain copy is left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spxhost {

// From now on freed memory is searched for `bytes` too (nothing for an empty text).
void SearchFreedFor(std::string bytes);

// Searches `size` bytes at `block`, which the plugin is giving back.
void SearchFreed(const void* block, size_t size);

// For each text searched for, in the order given, how many freed blocks held it.
std::vector<uint64_t> FreedHolding();

}  // namespace spxhost
