// Pieces of a data file's bytes for tests that build or damage files by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/Layout.h"

namespace ew::test {

// A 32-bit number as the file holds it: little-endian.
inline std::string U32(uint32_t v) {
    const char bytes[] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
    return std::string(bytes, 4);
}

// A string as the file holds it: its byte count, then its bytes scrambled.
inline std::string Str(std::string_view text) {
    std::string bytes(text);
    store::layout::Scramble(bytes.data(), bytes.data(), bytes.size());
    return U32(static_cast<uint32_t>(text.size())) + bytes;
}

}  // namespace ew::test
