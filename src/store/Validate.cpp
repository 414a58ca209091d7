#include "store/Validate.h"

#include <algorithm>

namespace ew::store {

// The layout is walked as the reader walks it, passing over every text's bytes. The damage is
// named exactly as the reader names it, so that check and the plugin never disagree about a
// file. A text cut by the file's end is only known as such at the end, where the bytes that were
// left after its length field are known too.

bool PieceValidator::IsText(Next next) {
    return next == Next::Title || next == Next::Url || next == Next::Key || next == Next::Value ||
           next == Next::Type;
}

const char* PieceValidator::NameOf(Next next) {
    switch (next) {
        case Next::Version:
            return "version";
        case Next::PageCount:
            return "page count";
        case Next::Title:
            return "title";
        case Next::Url:
            return "URL";
        case Next::FieldCount:
            return "field count";
        case Next::Key:
            return "key";
        case Next::Value:
            return "value";
        case Next::Type:
            return "type";
        case Next::Checked:
            return "checked";
        case Next::Done:
            break;
    }
    return "";
}

namespace {

uint32_t LoadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Passes over one text at `at` when its length field and its bytes lie within `left`.
bool SkipText(const unsigned char* p, size_t left, size_t& at) {
    if (left - at < 4) return false;
    const uint32_t length = LoadU32(p + at);
    if (left - at - 4 < length) return false;
    at += 4 + size_t{length};
    return true;
}

}  // namespace

size_t PieceValidator::WholeFields(const unsigned char* p, size_t left) {
    // The fields are nearly all of a file: those that lie whole within the piece are passed in
    // one go, and only one cut by the piece's end goes item by item.
    size_t used = 0;
    while (next_ == Next::Key && skip_ == 0 && numberHave_ == 0) {
        size_t at = used;
        if (!SkipText(p, left, at) || !SkipText(p, left, at) || !SkipText(p, left, at) ||
            left - at < 4) {
            break;
        }
        used = at + 4;
        AfterField();
    }
    pos_ += used;
    return used;
}

void PieceValidator::Take(std::string_view piece) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    size_t left = piece.size();
    while (left > 0 && next_ != Next::Done) {
        if (next_ == Next::Key) {
            const size_t used = WholeFields(p, left);
            p += used;
            left -= used;
            if (left == 0 || next_ == Next::Done) break;
        }
        if (skip_ > 0) {
            const size_t passed = static_cast<size_t>(std::min<uint64_t>(skip_, left));
            skip_ -= passed;
            p += passed;
            left -= passed;
            pos_ += passed;
            if (skip_ == 0) AfterItem();
            continue;
        }
        uint32_t value = 0;
        if (numberHave_ == 0 && left >= 4) {
            value =
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            p += 4;
            left -= 4;
            pos_ += 4;
        } else {
            number_[numberHave_++] = *p++;
            --left;
            ++pos_;
            if (numberHave_ < 4) continue;
            numberHave_ = 0;
            value = uint32_t(number_[0]) | uint32_t(number_[1]) << 8 | uint32_t(number_[2]) << 16 |
                    uint32_t(number_[3]) << 24;
        }
        OnNumber(value);
    }
    // Whatever follows the last page is counted, never walked.
    if (result_.status != DecodeResult::Status::Newer) trailing_ += left;
}

void PieceValidator::OnNumber(uint32_t value) {
    if (IsText(next_)) {
        textAt_ = pos_ - 4;
        textLength_ = value;
        skip_ = value;
        if (skip_ == 0) AfterItem();
        return;
    }
    switch (next_) {
        case Next::Version:
            result_.version = value;
            if (value > kFormatVersion) {
                result_.status = DecodeResult::Status::Newer;
                next_ = Next::Done;
                return;
            }
            next_ = Next::PageCount;
            return;
        case Next::PageCount:
            pageCount_ = value;
            page_ = 0;
            AfterPage();
            return;
        case Next::FieldCount:
            fieldCount_ = value;
            break;
        default:
            break;
    }
    AfterItem();
}

// What follows the item just passed: the next item of the page or field, the next field, the
// next page.
void PieceValidator::AfterItem() {
    switch (next_) {
        case Next::Title:
            next_ = Next::Url;
            return;
        case Next::Url:
            next_ = Next::FieldCount;
            return;
        case Next::Key:
            next_ = Next::Value;
            return;
        case Next::Value:
            next_ = Next::Type;
            return;
        case Next::Type:
            next_ = Next::Checked;
            return;
        case Next::FieldCount:
        case Next::Checked:
            AfterField();
            return;
        default:
            return;
    }
}

// After a page's field count or a field's last item: the next field, or the page is whole.
void PieceValidator::AfterField() {
    if (field_ < fieldCount_) {
        ++field_;
        next_ = Next::Key;
        return;
    }
    ++result_.pages;
    result_.fields += fieldCount_;
    AfterPage();
}

void PieceValidator::AfterPage() {
    if (page_ == pageCount_) {
        next_ = Next::Done;
        return;
    }
    ++page_;
    field_ = 0;
    next_ = Next::Title;
}

void PieceValidator::Damage(const std::string& detail) {
    std::string where = NameOf(next_);
    if (field_ != 0) where += " of field " + std::to_string(field_);
    if (page_ != 0) where += " of page " + std::to_string(page_);
    result_.status = DecodeResult::Status::Damaged;
    result_.damage = where + detail;
}

Validation PieceValidator::Finish() {
    if (next_ != Next::Done) {
        if (skip_ > 0) {
            // The text asked for more bytes than followed its length field.
            result_.damageOffset = textAt_;
            Damage(": length " + std::to_string(textLength_) + ", " +
                   std::to_string(pos_ - textAt_ - 4) + " bytes left");
        } else {
            result_.damageOffset = pos_ - numberHave_;
            Damage(": the file ends");
        }
        next_ = Next::Done;
    }
    if (trailing_ > 0 && result_.status == DecodeResult::Status::Complete) {
        result_.status = DecodeResult::Status::Damaged;
        result_.damageOffset = pos_;
        result_.damage = TrailingBytesDamage(trailing_);
    }
    return result_;
}

Validation ValidateDataFile(std::string_view bytes) {
    PieceValidator validator;
    validator.Take(bytes);
    return validator.Finish();
}

}  // namespace ew::store
