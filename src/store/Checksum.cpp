#include <zlib.h>

#include <array>

#include "store/Layout.h"

namespace ew::store::layout {
namespace {

// Most texts the file checks are a few dozen bytes, where zlib goes a byte at a time with each
// step waiting on the one before (some 40 ns for a field's value): those are summed here eight
// bytes a step, each of the eight looked up apart (the same CRC-32, zlib's polynomial, reflected).
// Longer runs go to zlib, which is faster there.
constexpr size_t kShortBytes = 64;

using Table = std::array<std::array<uint32_t, 256>, 8>;

constexpr Table MakeTable() {
    Table table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0u);
        table[0][byte] = crc;
    }
    for (size_t slice = 1; slice < 8; ++slice) {
        for (size_t byte = 0; byte < 256; ++byte) {
            const uint32_t before = table[slice - 1][byte];
            table[slice][byte] = (before >> 8) ^ table[0][before & 0xFF];
        }
    }
    return table;
}

constexpr Table kTable = MakeTable();

// Four bytes as the reflected CRC takes them, the first lowest (one load where the machine is
// little-endian).
inline uint32_t Little(const unsigned char* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

uint32_t ShortChecksum(const unsigned char* bytes, size_t length, uint32_t crc) {
    crc = ~crc;
    for (; length >= 8; bytes += 8, length -= 8) {
        uint32_t low = Little(bytes) ^ crc;
        const uint32_t high = Little(bytes + 4);
        crc = kTable[7][low & 0xFF] ^ kTable[6][(low >> 8) & 0xFF] ^ kTable[5][(low >> 16) & 0xFF] ^
              kTable[4][low >> 24] ^ kTable[3][high & 0xFF] ^ kTable[2][(high >> 8) & 0xFF] ^
              kTable[1][(high >> 16) & 0xFF] ^ kTable[0][high >> 24];
    }
    for (; length > 0; ++bytes, --length) crc = (crc >> 8) ^ kTable[0][(crc ^ *bytes) & 0xFF];
    return ~crc;
}

}  // namespace

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
    if (bytes.size() <= kShortBytes)
        return ShortChecksum(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             crc);
    // zlib takes at most 4 GB a call; a text of the file is never longer.
    return static_cast<uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()),
                                         static_cast<uInt>(bytes.size())));
}

}  // namespace ew::store::layout
