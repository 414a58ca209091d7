#include "store/DataFile.h"

#include <algorithm>
#include <cstring>

#include "store/PageStore.h"

namespace ew::store {

namespace {

constexpr size_t kSealPrefixLength = sizeof(kSealPrefix) - 1;

void StoreU32(char* at, uint32_t value) {
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8 & 0xFF);
    at[2] = static_cast<char>(value >> 16 & 0xFF);
    at[3] = static_cast<char>(value >> 24);
}

// The scramble pattern: each byte of a string is XORed with its position's low byte. Eight
// bytes more than the period, so that a word read at any position in it never wraps.
struct Pattern {
    unsigned char bytes[kScramblePeriod + 8];
    constexpr Pattern() : bytes() {
        for (unsigned i = 0; i < kScramblePeriod + 8; ++i) {
            bytes[i] = static_cast<unsigned char>(i % kScramblePeriod);
        }
    }
};
constexpr Pattern kPattern;
static_assert(kScramblePeriod == 256, "a position's pattern byte is its low byte");

// The same step scrambles and unscrambles: eight bytes at a time, the rest one by one. `to` may
// be `from`.
void Scramble(char* to, const char* from, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word = 0;
        uint64_t pattern = 0;
        std::memcpy(&word, from + i, 8);
        std::memcpy(&pattern, kPattern.bytes + (i % kScramblePeriod), 8);
        word ^= pattern;
        std::memcpy(to + i, &word, 8);
    }
    for (; i < length; ++i) {
        to[i] = static_cast<char>(from[i] ^ static_cast<char>(kPattern.bytes[i % kScramblePeriod]));
    }
}

// Fills `text` (empty) with `length` bytes of the file unscrambled. A text that fits the string's
// own room is unscrambled into it byte by byte; a longer one goes into a string made
// at its length, which holds no more than it needs (growing the empty one would round its room
// up to twice the short-string size).
inline void UnscrambleInto(std::string& text, const char* from, size_t length) {
    if (length <= text.capacity()) {
        text.assign(from, length);
    } else {
        text = std::string(from, length);
    }
    // In place, byte by byte for short texts: each byte read back lies within one of the copy's
    // stores, which a wider read would straddle and stall on.
    char* bytes = text.data();
    if (length <= 32) {
        for (size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<char>(bytes[i] ^ static_cast<char>(i % kScramblePeriod));
        }
    } else {
        Scramble(bytes, bytes, length);
    }
}

// A string's bytes as the file holds them (scrambled) and their length; nullptr when the string
// cannot be read whole (its length field or its bytes run past the end), the reader then back
// where the string began. The length is checked against what is left before anything is made.
inline const char* ReadScrambled(ByteReader& in, uint32_t& length) {
    const size_t start = in.Offset();
    const char* from = in.ReadU32(length) ? in.ReadBytes(length) : nullptr;
    if (!from) in.Rewind(start);
    return from;
}

// UnscrambleString, inline for the decoder, which reads each page's title and URL with it.
inline bool ReadString(ByteReader& in, std::string& text) {
    text.clear();
    uint32_t length = 0;
    const char* from = ReadScrambled(in, length);
    if (!from) return false;
    UnscrambleInto(text, from, length);
    return true;
}

// The image, written straight into one buffer sized ahead; a value sealed on the way may grow it.
class ImageWriter {
public:
    explicit ImageWriter(size_t size) { out_.resize(size); }

    void U32(uint32_t value) { StoreU32(Room(4), value); }
    void String(std::string_view text) {
        char* at = Room(4 + text.size());
        StoreU32(at, static_cast<uint32_t>(text.size()));
        Scramble(at + 4, text.data(), text.size());
    }
    std::string Take() {
        out_.resize(used_);
        return std::move(out_);
    }

private:
    char* Room(size_t bytes) {
        if (out_.size() - used_ < bytes) out_.resize(std::max(out_.size() * 2, used_ + bytes));
        char* at = out_.data() + used_;
        used_ += bytes;
        return at;
    }
    std::string out_;
    size_t used_ = 0;
};

bool HasSealPrefix(std::string_view value) {
    return value.substr(0, kSealPrefixLength) == std::string_view(kSealPrefix, kSealPrefixLength);
}

// Reads the entries one by one and notes the first that cannot be read whole.
class Decoder {
public:
    Decoder(std::string_view bytes, DataProtection* protection, DecodeResult& result)
        : in_(bytes), protection_(protection), result_(result) {}

    void Run() {
        if (!Read(result_.version, "version")) return;
        if (result_.version > kFormatVersion) {
            result_.status = DecodeResult::Status::Newer;
            return;
        }
        uint32_t pageCount = 0;
        if (!Read(pageCount, "page count")) return;
        // Every page takes at least twelve bytes: what is reserved is bounded by what the rest
        // of the file could hold, so that a count it cannot fill costs nothing.
        result_.pages.reserve(std::min<size_t>(pageCount, in_.Remaining() / kMinPageBytes));
        // Each page is read aside and joins the list only whole: the list never grows for a
        // page that the file cuts short, which would double its room when it is full.
        for (uint64_t page = 1; page <= pageCount; ++page) {
            PageRecord record;
            if (!ReadPage(record, page)) return;
            result_.pages.push_back(std::move(record));
        }
        // A page count made too low (one flipped bit) would leave pages behind it unread, and
        // the next save would drop them: bytes after the last page make the file damaged.
        if (in_.Remaining() > 0) {
            result_.status = DecodeResult::Status::Damaged;
            result_.damageOffset = in_.Offset();
            result_.damage = TrailingBytesDamage(in_.Remaining());
        }
    }

private:
    static constexpr size_t kMinPageBytes = 12;   // title, URL and field count, all empty
    static constexpr size_t kMinFieldBytes = 16;  // key, value, type and checked

    bool ReadPage(PageRecord& record, uint64_t page) {
        page_ = page;
        field_ = 0;
        uint32_t fieldCount = 0;
        if (!Read(record.title, "title") || !Read(record.url, "URL") ||
            !Read(fieldCount, "field count")) {
            return false;
        }
        // The fields and their texts in one go each: the texts' bytes are counted ahead.
        record.fields.reserve(std::min<size_t>(fieldCount, in_.Remaining() / kMinFieldBytes),
                              TextBytesAhead(fieldCount));
        for (uint64_t field = 1; field <= fieldCount; ++field) {
            field_ = field;
            FieldRecord& f = record.fields.emplace_back();
            uint32_t checked = 0;
            if (!Read(record.fields, f.key, "key") || !Read(record.fields, f.value, "value") ||
                !Read(record.fields, f.type, "type") || !Read(checked, "checked")) {
                return false;
            }
            f.checked = static_cast<int32_t>(checked);
            if (HasSealPrefix(f.value) && IsPasswordType(f.type)) Unseal(record.fields, f);
        }
        return true;
    }

    // The bytes of the texts of the next `fieldCount` fields, as far as the file holds them
    // whole: the room their list needs. Only the lengths are looked at.
    size_t TextBytesAhead(uint32_t fieldCount) const {
        ByteReader ahead = in_;
        size_t bytes = 0;
        for (uint32_t field = 0; field < fieldCount; ++field) {
            for (int text = 0; text < 3; ++text) {
                uint32_t length = 0;
                if (!ReadScrambled(ahead, length)) return bytes;
                bytes += length;
            }
            uint32_t checked = 0;
            if (!ahead.ReadU32(checked)) return bytes;
        }
        return bytes;
    }

    // A password value with the seal prefix keeps its carried text whole, so that a save writes
    // it back as it came and only a restore that writes it into a page unseals it. Asked to
    // (the tool's dump), it is unsealed here when this machine can. A value without the prefix
    // was stored plain by an older writer and is taken as it is.
    void Unseal(Fields& fields, FieldRecord& field) {
        std::optional<std::string> plain;
        if (protection_) plain = UnsealValue(field.value, *protection_);
        if (plain) {
            field.value = fields.Keep(*plain);
        } else {
            field.sealed = true;
        }
    }

    bool Read(uint32_t& value, const char* what) {
        if (in_.ReadU32(value)) return true;
        return Damage(what);
    }

    // A field's text, unscrambled into its list's texts.
    bool Read(Fields& fields, Text& text, const char* what) {
        uint32_t length = 0;
        const char* from = ReadScrambled(in_, length);
        if (!from) return TextDamage(what);
        text = fields.Make(length, [from, length](char* to) { Scramble(to, from, length); });
        return true;
    }

    bool Read(std::string& text, const char* what) {
        if (ReadString(in_, text)) return true;
        return TextDamage(what);
    }

    bool TextDamage(const char* what) {
        // The reader is back at the string's length field; say what the length asked for.
        ByteReader probe = in_;
        uint32_t length = 0;
        if (!probe.ReadU32(length)) return Damage(what);
        return Damage(what, ": length " + std::to_string(length) + ", " +
                                std::to_string(probe.Remaining()) + " bytes left");
    }

    // Names the entry being read ("value of field 2 of page 3") only once it is damaged, so
    // that a whole file reads without building a single description.
    bool Damage(const char* what, const std::string& detail = ": the file ends") {
        std::string where = what;
        if (field_ != 0) where += " of field " + std::to_string(field_);
        if (page_ != 0) where += " of page " + std::to_string(page_);
        where += detail;
        result_.status = DecodeResult::Status::Damaged;
        result_.damageOffset = in_.Offset();
        result_.damage = std::move(where);
        return false;
    }

    ByteReader in_;
    uint64_t page_ = 0;   // the page being read, from 1; 0 in the header
    uint64_t field_ = 0;  // the field being read, from 1; 0 outside the fields
    DataProtection* protection_;
    DecodeResult& result_;
};

}  // namespace

std::string TrailingBytesDamage(uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " after the last page";
}

bool IsPasswordType(std::string_view type) {
    // Pages report the type as written in their markup; the browser itself ignores letter case
    // and the blanks around it, and so must the seal. Asked of every field on every save: most
    // types are told apart by their length alone.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t first = 0;
    size_t last = type.size();
    while (first < last && blank(type[first])) ++first;
    while (last > first && blank(type[last - 1])) --last;
    return last - first == 8 && EqualsIgnoringAsciiCase(type.substr(first, 8), "password");
}

void ScrambleString(std::string& out, std::string_view text) {
    const size_t start = out.size();
    out.resize(start + 4 + text.size());
    StoreU32(&out[start], static_cast<uint32_t>(text.size()));
    Scramble(&out[start + 4], text.data(), text.size());
}

bool UnscrambleString(ByteReader& in, std::string& text) { return ReadString(in, text); }

DecodeResult DecodeStore(std::string_view bytes, DataProtection* protection) {
    DecodeResult result;
    Decoder(bytes, protection, result).Run();
    return result;
}

std::optional<std::string> UnsealValue(std::string_view carried, DataProtection& protection) {
    if (!HasSealPrefix(carried)) return std::nullopt;
    return protection.Unprotect(carried.substr(kSealPrefixLength));
}

namespace {

// An empty password carries no secret and stays empty, which any reader takes as a plain value;
// every other password value not yet sealed must be.
bool MustBeSealed(const FieldRecord& field) {
    return !field.sealed && !field.value.empty() && IsPasswordType(field.type);
}

std::optional<std::string> Seal(std::string_view plain, DataProtection* protection) {
    std::optional<std::string> blob;
    if (protection) blob = protection->Protect(plain);
    if (!blob) return std::nullopt;
    blob->insert(0, kSealPrefix, kSealPrefixLength);
    return blob;
}

}  // namespace

bool SealPasswords(std::vector<PageRecord>& pages, DataProtection* protection) {
    for (PageRecord& page : pages) {
        for (FieldRecord& field : page.fields) {
            if (!MustBeSealed(field)) continue;
            std::optional<std::string> sealed = Seal(field.value, protection);
            if (!sealed) return false;
            field.value = page.fields.Keep(*sealed);
            field.sealed = true;
        }
    }
    return true;
}

std::optional<std::string> EncodeStore(const std::vector<PageRecord>& pages,
                                       DataProtection* protection, bool plainPasswords) {
    // The whole image in one buffer of its exact size, computed first.
    size_t size = 8;
    for (const PageRecord& page : pages) {
        size += 12 + page.title.size() + page.url.size();
        for (const FieldRecord& field : page.fields) {
            size += 16 + field.key.size() + field.value.size() + field.type.size();
        }
    }
    ImageWriter out(size);
    out.U32(kFormatVersion);
    out.U32(static_cast<uint32_t>(pages.size()));
    for (const PageRecord& page : pages) {
        out.String(page.title);
        out.String(page.url);
        out.U32(static_cast<uint32_t>(page.fields.size()));
        for (const FieldRecord& field : page.fields) {
            out.String(field.key);
            if (MustBeSealed(field)) {
                std::optional<std::string> sealed = Seal(field.value, protection);
                if (sealed) {
                    out.String(*sealed);
                } else if (plainPasswords) {
                    out.String(field.value);
                } else {
                    return std::nullopt;
                }
            } else {
                out.String(field.value);
            }
            out.String(field.type);
            out.U32(static_cast<uint32_t>(field.checked));
        }
    }
    return out.Take();
}

}  // namespace ew::store
