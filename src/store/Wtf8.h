// The exact texts' encoding: generalized UTF-8 of UTF-16 units. A surrogate pair is one 4-byte
// character as in UTF-8; a lone surrogate, which UTF-8 has no form for, is written as the 3-byte
// form of its own value (0xDC00 as ED B0 80), so that every sequence of units a page gives comes
// back as it was, and two texts that differ only there stay two texts. A text without lone
// surrogates is plain UTF-8, byte for byte. No library at hand carries lone surrogates (the
// system's UTF-8 conversion replaces them with U+FFFD), hence this code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ew::store {

namespace wtf8 {

inline bool IsHigh(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLow(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes the bytes of `units` to `out`, or only counts them when `out` is null; the count.
template <class Unit>
size_t Encode(const Unit* units, size_t count, char* out) {
    size_t length = 0;
    auto put = [&](uint32_t byte) {
        if (out) out[length] = static_cast<char>(byte);
        ++length;
    };
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = static_cast<uint32_t>(units[i]) & 0xFFFF;
        if (IsHigh(c) && i + 1 < count && IsLow(static_cast<uint32_t>(units[i + 1]) & 0xFFFF)) {
            const uint32_t low = static_cast<uint32_t>(units[++i]) & 0xFFFF;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return length;
}

// Writes the UTF-16 units of `bytes` to `out`, or only counts them when `out` is null; the count,
// or nullopt when `bytes` is no generalized UTF-8 (a byte that starts or continues nothing, an
// overlong form, a character beyond U+10FFFF, a character cut short). A surrogate pair written
// as two 3-byte forms reads as the pair.
template <class Unit>
std::optional<size_t> Decode(std::string_view bytes, Unit* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    size_t count = 0;
    auto put = [&](uint32_t unit) {
        if (out) out[count] = static_cast<Unit>(unit);
        ++count;
    };
    while (p < end) {
        const uint32_t lead = *p;
        size_t more = 0;
        uint32_t c = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            c = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            c = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            c = lead & 0x07;
            least = 0x10000;
        } else {
            return std::nullopt;
        }
        if (static_cast<size_t>(end - p) <= more) return std::nullopt;
        for (size_t i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (c < least || c > 0x10FFFF) return std::nullopt;
        p += more + 1;
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return count;
}

// Whether the three bytes at `at` are the form of a lone surrogate (ED A0..BF, then one more).
inline bool LoneSurrogateAt(std::string_view bytes, size_t at) {
    return at + 2 < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xED &&
           static_cast<unsigned char>(bytes[at + 1]) >= 0xA0 &&
           (static_cast<unsigned char>(bytes[at + 2]) & 0xC0) == 0x80;
}

}  // namespace wtf8

}  // namespace ew::store
