// Pieces of a data file's bytes for tests that build or damage files by hand.
#pragma once

#include <cstdint>
#include <string>

namespace ew::test {

// A 32-bit number as the file holds it: little-endian.
inline std::string U32(uint32_t v) {
    const char bytes[] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF),
                          char(v >> 24)};
    return std::string(bytes, 4);
}

}  // namespace ew::test
