// The data file's layout: 32-bit little-endian integers and length-prefixed strings whose bytes
// are XOR-scrambled with their position, written and read strictly in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/DataProtection.h"
#include "store/Records.h"

namespace ew::store {

inline constexpr uint32_t kFormatVersion = 100;
inline constexpr unsigned kScramblePeriod = 256;
inline constexpr char kDataFileName[] = "Entrywarden.dat";
// A password value on disk: this prefix, then the base64 text of the protected blob.
inline constexpr char kSealPrefix[] =
    "\x01"
    "DPAPI"
    "\x01";

// True for the type of a password input: "password" with ASCII letters in any case and any
// ASCII blanks around it. Only such values are sealed in the file.
bool IsPasswordType(std::string_view type);

// Appends one string: its byte count, then its bytes, each XORed with (position mod period).
void ScrambleString(std::string& out, std::string_view text);

// Reads from a byte buffer without ever reading past its end.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    size_t Offset() const { return pos_; }
    size_t Remaining() const { return bytes_.size() - pos_; }
    // A 32-bit little-endian integer; false (the reader unmoved) when fewer than four bytes remain.
    bool ReadU32(uint32_t& value) {
        if (Remaining() < 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
        value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        pos_ += 4;
        return true;
    }
    // The next `count` bytes, or nullptr (the reader unmoved) when fewer remain.
    const char* ReadBytes(size_t count) {
        if (count > Remaining()) return nullptr;
        const char* at = bytes_.data() + pos_;
        pos_ += count;
        return at;
    }
    void Rewind(size_t offset) { pos_ = offset; }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// Empties `text` and reads one string into it. False when the string cannot be read whole (its
// length field or its bytes run past the end); the reader then stays where the string began.
bool UnscrambleString(ByteReader& in, std::string& text);

// The damage of a file whose last counted page is followed by `bytes` more.
std::string TrailingBytesDamage(uint64_t bytes);

struct DecodeResult {
    enum class Status { Complete, Damaged, Newer };
    Status status = Status::Complete;
    uint32_t version = 0;
    // The pages read completely, in file order; a page cut short is not among them.
    std::vector<PageRecord> pages;
    // For a damaged file: where the first field that cannot be read whole starts (a string at
    // its length field), and what it is and why ("title of page 3: the file ends", say).
    size_t damageOffset = 0;
    std::string damage;
};

// Decodes a data file's bytes. A password value carrying kSealPrefix keeps its carried text and
// is marked `sealed`, unless `protection` is given and can unseal it, which then gives its plain
// value (for a tool that shows the file; the plugin unseals a value only as it writes it into a
// page). A version above kFormatVersion is not read.
DecodeResult DecodeStore(std::string_view bytes, DataProtection* protection);

// The plain value of a password value as the file carries it (seal prefix included), or
// nullopt when it has no prefix or cannot be unsealed here (another user's, damaged).
std::optional<std::string> UnsealValue(std::string_view carried, DataProtection& protection);

// Seals, in place, every password value not yet sealed (new or changed ones, and plain values
// from an older writer): each then carries its sealed text and is marked `sealed`, so that no
// later save seals it again. Empty values carry no secret and stay as they are. False when one
// cannot be sealed (no `protection`, or it fails); those sealed before it stay sealed.
bool SealPasswords(std::vector<PageRecord>& pages, DataProtection* protection);

// Encodes pages as a version-100 file. Password values are sealed through `protection` (null:
// none), except those already marked `sealed`, which are carried unchanged, and empty ones, which
// carry no secret and stay empty. Returns nullopt when a password must be sealed and cannot be,
// unless `plainPasswords`, which then writes it unsealed as older files hold it.
std::optional<std::string> EncodeStore(const std::vector<PageRecord>& pages,
                                       DataProtection* protection, bool plainPasswords = false);

}  // namespace ew::store
