#include "store/DataFile.h"

#include "store/PageStore.h"

namespace ew::store {

namespace {

constexpr size_t kSealPrefixLength = sizeof(kSealPrefix) - 1;

void AppendU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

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
        // Every page takes at least twelve bytes, so a count the file cannot fill ends in
        // damage after at most a twelfth of the file's size; nothing is reserved from it.
        for (uint64_t page = 1; page <= pageCount; ++page) {
            PageRecord record;
            if (!ReadPage(record, page)) return;
            result_.pages.push_back(std::move(record));
        }
    }

private:
    bool ReadPage(PageRecord& record, uint64_t page) {
        page_ = page;
        field_ = 0;
        uint32_t fieldCount = 0;
        if (!Read(record.title, "title") || !Read(record.url, "URL") ||
            !Read(fieldCount, "field count")) {
            return false;
        }
        // As with pages: a field takes at least sixteen bytes, and none is reserved ahead.
        for (uint64_t field = 1; field <= fieldCount; ++field) {
            field_ = field;
            FieldRecord f;
            uint32_t checked = 0;
            if (!Read(f.key, "key") || !Read(f.value, "value") || !Read(f.type, "type") ||
                !Read(checked, "checked")) {
                return false;
            }
            f.checked = static_cast<int32_t>(checked);
            if (IsPasswordType(f.type)) Unseal(f);
            record.fields.push_back(std::move(f));
        }
        return true;
    }

    // A password value with the seal prefix is unsealed when this machine can; otherwise it
    // keeps its carried text whole, so that a save writes it back as it came. A value without
    // the prefix was stored plain by an older writer and is taken as it is.
    void Unseal(FieldRecord& field) {
        if (!HasSealPrefix(field.value)) return;
        std::optional<std::string> plain;
        if (protection_) {
            plain = protection_->Unprotect(std::string_view(field.value).substr(kSealPrefixLength));
        }
        if (plain) {
            field.value = std::move(*plain);
        } else {
            field.sealed = true;
        }
    }

    bool Read(uint32_t& value, const char* what) {
        if (in_.ReadU32(value)) return true;
        return Damage(what);
    }

    bool Read(std::string& text, const char* what) {
        if (UnscrambleString(in_, text)) return true;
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

bool IsPasswordType(std::string_view type) {
    // Pages report the type as written in their markup; the browser itself ignores letter case
    // and the blanks around it, and so must the seal.
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    const size_t first = type.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return false;
    const size_t last = type.find_last_not_of(kBlanks);
    return EqualsIgnoringAsciiCase(type.substr(first, last - first + 1), "password");
}

void ScrambleString(std::string& out, std::string_view text) {
    AppendU32(out, static_cast<uint32_t>(text.size()));
    const size_t start = out.size();
    out.append(text.data(), text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out[start + i] = static_cast<char>(out[start + i] ^ static_cast<char>(i % kScramblePeriod));
    }
}

bool ByteReader::ReadU32(uint32_t& value) {
    if (Remaining() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
    value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    pos_ += 4;
    return true;
}

bool UnscrambleString(ByteReader& in, std::string& text) {
    text.clear();
    const size_t start = in.pos_;
    uint32_t length = 0;
    if (!in.ReadU32(length)) return false;
    // The length is checked against what is left before a single byte is allocated.
    if (length > in.Remaining()) {
        in.pos_ = start;
        return false;
    }
    text.assign(in.bytes_.data() + in.pos_, length);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(text[i] ^ static_cast<char>(i % kScramblePeriod));
    }
    in.pos_ += length;
    return true;
}

DecodeResult DecodeStore(std::string_view bytes, DataProtection* protection) {
    DecodeResult result;
    Decoder(bytes, protection, result).Run();
    return result;
}

std::optional<std::string> EncodeStore(const std::vector<PageRecord>& pages,
                                       DataProtection* protection, bool plainPasswords) {
    // One allocation for the whole image (sealed passwords may still grow it a little).
    size_t size = 8;
    for (const PageRecord& page : pages) {
        size += 12 + page.title.size() + page.url.size();
        for (const FieldRecord& field : page.fields) {
            size += 16 + field.key.size() + field.value.size() + field.type.size();
        }
    }
    std::string out;
    out.reserve(size);
    AppendU32(out, kFormatVersion);
    AppendU32(out, static_cast<uint32_t>(pages.size()));
    std::string sealed;
    for (const PageRecord& page : pages) {
        ScrambleString(out, page.title);
        ScrambleString(out, page.url);
        AppendU32(out, static_cast<uint32_t>(page.fields.size()));
        for (const FieldRecord& field : page.fields) {
            ScrambleString(out, field.key);
            // An empty password carries no secret and stays empty, which any reader takes as a
            // plain value; every other password value is sealed or the whole save fails.
            if (!field.sealed && IsPasswordType(field.type) && !field.value.empty()) {
                std::optional<std::string> blob;
                if (protection) blob = protection->Protect(field.value);
                if (blob) {
                    sealed.assign(kSealPrefix, kSealPrefixLength);
                    sealed += *blob;
                    ScrambleString(out, sealed);
                } else if (plainPasswords) {
                    ScrambleString(out, field.value);
                } else {
                    return std::nullopt;
                }
            } else {
                ScrambleString(out, field.value);
            }
            ScrambleString(out, field.type);
            AppendU32(out, static_cast<uint32_t>(field.checked));
        }
    }
    return out;
}

}  // namespace ew::store
