#include "store/DataFile.h"

#include <algorithm>
#include <cstring>

#include "store/PageStore.h"

namespace ew::store {

namespace {

using layout::StoreU32;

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

}  // namespace

// Builds records from what the reader meets: each page aside until it is whole, each text
// unscrambled straight into its page.
class PieceDecoder::Sink {
public:
    static constexpr bool kTexts = true;

    Sink(DataProtection* protection, std::vector<PageRecord>& pages)
        : protection_(protection), pages_(pages) {}

    void Version(uint32_t) {}
    void PageCount(uint32_t count, uint64_t bytesLeft) {
        // What is reserved is bounded by what the rest of the file could hold, so that a count
        // it cannot fill costs nothing.
        pages_.reserve(static_cast<size_t>(
            std::min<uint64_t>(count, bytesLeft / layout::kMinPageBytes)));
    }
    void PageStart() { page_ = PageRecord(); }
    void Title(std::string_view scrambled) {
        UnscrambleInto(page_.title, scrambled.data(), scrambled.size());
    }
    void Url(std::string_view scrambled) {
        UnscrambleInto(page_.url, scrambled.data(), scrambled.size());
    }
    void FieldCount(uint32_t count, uint64_t bytesLeft, uint64_t textBytesAhead) {
        // The fields and their texts in one go each: the texts' bytes are counted ahead.
        page_.fields.reserve(
            static_cast<size_t>(std::min<uint64_t>(count, bytesLeft / layout::kMinFieldBytes)),
            static_cast<size_t>(textBytesAhead));
    }
    void Key(std::string_view scrambled) {
        field_ = &page_.fields.emplace_back();
        field_->key = Unscrambled(scrambled);
    }
    void Value(std::string_view scrambled) { field_->value = Unscrambled(scrambled); }
    void Type(std::string_view scrambled) { field_->type = Unscrambled(scrambled); }
    void Checked(uint32_t checked) {
        field_->checked = static_cast<int32_t>(checked);
        if (HasSealPrefix(field_->value) && IsPasswordType(field_->type)) Unseal(*field_);
    }
    void PageEnd() { pages_.push_back(std::move(page_)); }

private:
    Text Unscrambled(std::string_view scrambled) {
        return page_.fields.Make(scrambled.size(), [scrambled](char* to) {
            Scramble(to, scrambled.data(), scrambled.size());
        });
    }

    // A password value with the seal prefix keeps its carried text whole, so that a save writes
    // it back as it came and only a restore that writes it into a page unseals it. Asked to
    // (the tool's dump), it is unsealed here when this machine can. A value without the prefix
    // was stored plain by an older writer and is taken as it is.
    void Unseal(FieldRecord& field) {
        std::optional<std::string> plain;
        if (protection_) plain = UnsealValue(field.value, *protection_);
        if (plain) {
            field.value = page_.fields.Keep(*plain);
        } else {
            field.sealed = true;
        }
    }

    DataProtection* protection_;
    std::vector<PageRecord>& pages_;
    PageRecord page_;
    FieldRecord* field_ = nullptr;
};

PieceDecoder::PieceDecoder(DataProtection* protection, uint64_t totalBytes)
    : sink_(std::make_unique<Sink>(protection, pages_)),
      reader_(std::make_unique<LayoutReader<Sink>>(*sink_, totalBytes)) {}

PieceDecoder::~PieceDecoder() = default;

void PieceDecoder::Take(std::string_view piece) { reader_->Take(piece); }

DecodeResult PieceDecoder::Finish() {
    const LayoutVerdict verdict = reader_->Finish();
    DecodeResult result;
    result.status = verdict.status;
    result.version = verdict.version;
    result.pages = std::move(pages_);
    result.damageOffset = verdict.damageOffset;
    result.damage = verdict.damage;
    return result;
}

std::string TrailingBytesDamage(uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " after the last page";
}

std::string ItemDamage(const char* item, uint64_t field, uint64_t page, const std::string& why) {
    std::string where = item;
    if (field != 0) where += " of field " + std::to_string(field);
    if (page != 0) where += " of page " + std::to_string(page);
    return where + why;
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
    PieceDecoder decoder(protection, bytes.size());
    decoder.Take(bytes);
    return decoder.Finish();
}

std::optional<std::string> UnsealValue(std::string_view carried, DataProtection& protection) {
    if (!HasSealPrefix(carried)) return std::nullopt;
    return protection.Unprotect(carried.substr(kSealPrefixText.size()));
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
    blob->insert(0, kSealPrefixText);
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
