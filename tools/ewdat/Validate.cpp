/*
 * Walks a data file once, front to back: version, page count, then each page's title, URL, field
 * count and fields. ReadU32 and SkipString move pos_ only on success; the first failure records
 * the damage and its false return ends Run, leaving the totals of the pages completed before it.
 */
#include "Validate.h"

namespace ew::ewdat {

namespace {

// Walks the layout as the reader does, skipping over every string's bytes. The damage is named
// exactly as the reader names it, so that check and the plugin never disagree about a file.
class Validator {
public:
    Validator(std::string_view bytes, Validation& result) : bytes_(bytes), result_(result) {}

    void Run() {
        if (!ReadU32(result_.version, "version")) return;
        if (result_.version > store::kFormatVersion) {
            result_.status = store::DecodeResult::Status::Newer;
            return;
        }
        uint32_t pageCount = 0;
        if (!ReadU32(pageCount, "page count")) return;
        // A 64-bit counter: at a count of 4294967295 a 32-bit one would wrap to 0 and loop
        // forever.
        for (uint64_t page = 1; page <= pageCount; ++page) {
            page_ = page;
            // Cleared so that damage in this page's title is not blamed on the previous page's
            // last field.
            field_ = 0;
            uint32_t fieldCount = 0;
            if (!SkipString("title") || !SkipString("URL") || !ReadU32(fieldCount, "field count"))
                return;
            for (uint64_t field = 1; field <= fieldCount; ++field) {
                field_ = field;
                uint32_t checked = 0;
                if (!SkipString("key") || !SkipString("value") || !SkipString("type") ||
                    !ReadU32(checked, "checked")) {
                    return;
                }
            }
            ++result_.pages;
            result_.fields += fieldCount;
        }
    }

private:
    size_t Remaining() const { return bytes_.size() - pos_; }

    // Needs four bytes at pos_, which both callers check first. Low byte first: 01 02 00 00 reads
    // as 513.
    uint32_t PeekU32() const {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    bool ReadU32(uint32_t& value, const char* what) {
        if (Remaining() < 4) return Damage(what, ": the file ends");
        value = PeekU32();
        pos_ += 4;
        return true;
    }

    bool SkipString(const char* what) {
        if (Remaining() < 4) return Damage(what, ": the file ends");
        const uint32_t length = PeekU32();
        const size_t left = Remaining() - 4;
        // Compared with what is left, not added to pos_, so a huge length cannot overflow. With 10
        // bytes remaining, 6 passes and 7 is damage.
        if (length > left) {
            return Damage(what, ": length " + std::to_string(length) + ", " + std::to_string(left) +
                                    " bytes left");
        }
        pos_ += 4 + size_t{length};
        return true;
    }

    // Returns false for the readers to pass on. pos_ still marks the start of the failed item, as
    // in "value of field 2 of page 1: the file ends".
    bool Damage(const char* what, const std::string& detail) {
        std::string where = what;
        if (field_ != 0) where += " of field " + std::to_string(field_);
        if (page_ != 0) where += " of page " + std::to_string(page_);
        result_.status = store::DecodeResult::Status::Damaged;
        result_.damageOffset = pos_;
        result_.damage = where + detail;
        return false;
    }

    std::string_view bytes_;
    size_t pos_ = 0;
    uint64_t page_ = 0;   // the page being read, from 1; 0 in the header
    uint64_t field_ = 0;  // the field being read, from 1; 0 outside the fields
    Validation& result_;
};

}  // namespace

Validation ValidateDataFile(std::string_view bytes) {
    Validation result;
    Validator(bytes, result).Run();
    return result;
}

}  // namespace ew::ewdat
