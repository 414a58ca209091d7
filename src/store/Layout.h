// The data file's layout, each fact of it written once: 32-bit little-endian integers and
// length-prefixed strings whose bytes are XOR-scrambled with their position, in this order:
//
//   version, page count, then per page: title, URL, field count,
//                        then per field: key, value, type, checked.
//
// The reader of the layout (LayoutReader.h) and the writer (DataFile.cpp) both build on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ew::store {

inline constexpr uint32_t kFormatVersion = 100;
inline constexpr unsigned kScramblePeriod = 256;
inline constexpr char kDataFileName[] = "Entrywarden.dat";

// A password value on disk: this prefix, then the base64 text of the protected blob.
inline constexpr char kSealPrefix[] =
    "\x01"
    "DPAPI"
    "\x01";
inline constexpr std::string_view kSealPrefixText{kSealPrefix, sizeof(kSealPrefix) - 1};

namespace layout {

inline constexpr size_t kNumberBytes = 4;
// The smallest a page can be (title, URL and field count, all empty) and a field (key, value and
// type empty, and checked): what a count can ask for is bounded by what the rest could hold.
inline constexpr size_t kMinPageBytes = 3 * kNumberBytes;
inline constexpr size_t kMinFieldBytes = 4 * kNumberBytes;

inline uint32_t LoadU32(const void* at) {
    const auto* p = static_cast<const unsigned char*>(at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreU32(void* at, uint32_t value) {
    auto* p = static_cast<unsigned char*>(at);
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>(value >> 8 & 0xFF);
    p[2] = static_cast<unsigned char>(value >> 16 & 0xFF);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// The sections after the last counted page (Sections.h): each one's header is its mark, its
// version, its body's size and its body's checksum (CRC-32).
inline constexpr size_t kSectionHeaderBytes = 4 * kNumberBytes;

// The section of exact texts, the first after the pages, which a reader of the pages alone never
// reaches. Its body, as written now (version 2):
//
//   entry count, then per entry: its size and checksum (CRC-32 of the `size` bytes that follow),
//   the checksum of its page's bytes (PageChecksum), then the entry as below.
//
// Each entry is bound to its own page's bytes and sums on its own: a page rewritten, moved or
// edited by a program that knows only the pages never gets exact texts, the pages it did not
// touch keep theirs, and damage to one entry costs that page's exact texts alone. Earlier
// writers wrote version 1, read and never written: page count, where the pages end (low and
// high 32 bits), entry count, then the entries, bound all together by the count and the end.
//
// An entry: page index, flags (kExactTitle, kExactUrl, kExactLost), for each text flagged: the
// checksum of the page's ANSI text it stands for, then the text (a string, UTF-8); the count of
// field entries, then per field entry: field index, flags (kExactKey, kExactType, kExactValue,
// kExactValueSealed), for each text flagged: its ANSI text's checksum and the text.
inline constexpr char kExactMark[kNumberBytes] = {'E', 'W', 'X', 'T'};
inline constexpr uint32_t kExactVersion = 2;
inline constexpr uint32_t kExactVersionBoundByCount = 1;
inline constexpr size_t kExactBindingBytes = 3 * kNumberBytes;    // of version 1
inline constexpr size_t kExactEntryHeadBytes = 3 * kNumberBytes;  // of version 2
inline constexpr uint32_t kExactTitle = 1;
inline constexpr uint32_t kExactUrl = 2;
// The page's exact texts were lost to damage: its URL in the code page may stand for an address
// that it cannot tell from another, so it is found by no address that has an exact form.
inline constexpr uint32_t kExactLost = 4;
inline constexpr uint32_t kExactKey = 1;
inline constexpr uint32_t kExactType = 2;
inline constexpr uint32_t kExactValue = 4;
inline constexpr uint32_t kExactValueSealed = 8;

// The section of the pages' frames, after the exact texts. Its body (version 1):
//
//   entry count, then per entry: its size and checksum (CRC-32 of the `size` bytes that follow),
//   the checksum of its page's bytes (PageChecksum), then the entry: page index, frame count,
//   each frame's index path (a string, "0/2"), then the size of the frames' image and the image:
//   the frames' pages as a data file of their own (version, page count, each frame as a page,
//   then its own section of exact texts where a frame's texts need one), in the paths' order.
//
// Each entry is bound to its page's bytes as an entry of exact texts is: a page rewritten by a
// program that knows only the pages keeps no frames. A reader that does not know the section
// passes over it: it reads the pages, which hold the top documents' fields, and only the
// frames' fields are lost to it.
inline constexpr char kFramesMark[kNumberBytes] = {'E', 'W', 'F', 'R'};
inline constexpr uint32_t kFramesVersion = 1;

// The scramble: each byte of a string XORed with its position's low byte. The same step
// scrambles and unscrambles; `to` may be `from`.
void Scramble(char* to, const char* from, size_t length);

// CRC-32 of `bytes`, continuing from `crc` (0 to start).
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

}  // namespace layout

// True when a carried value starts with the seal prefix.
inline bool HasSealPrefix(std::string_view value) {
    return value.substr(0, kSealPrefixText.size()) == kSealPrefixText;
}

}  // namespace ew::store
