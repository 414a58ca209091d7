// The records of the page store: plain values, copied whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/PlainText.h"

namespace ew::store {

// Zeroes every byte that `text` holds room for (its short form inside the object too), so that
// a password's plain text it held lingers nowhere once it goes.
inline void WipeString(std::string& text) noexcept { WipeBytes(text.data(), text.capacity() + 1); }

// Puts `replacement` in place of `text`, whose bytes may be a password's plain text: they are
// zeroed first, wherever the string kept them.
inline void ReplaceWiped(std::string& text, std::string replacement) noexcept {
    WipeString(text);
    text = std::move(replacement);
}

// The stored state of one form field: an input, a text area or a list. Texts are ANSI bytes,
// never holding a zero byte. A plain password may be its value: the value's bytes are zeroed
// when the record goes (and wherever a move left them), and a value that is replaced goes
// through ReplaceWiped.
struct FieldRecord {
    std::string key;      // FieldKey: "<ordinal>_<name>"
    std::string type;     // as the document reports it, e.g. "checkbox"
    std::string value;    // as the document reports it; for passwords see `sealed`
    int32_t checked = 0;  // -1 when checked, 0 when not

    // True when `value` is a password value in its sealed form, exactly as the file carries it
    // (seal prefix included): loaded so, or sealed by a save. It is written back unchanged, never
    // sealed again, and unsealed only when a restore writes it into a page; one that cannot be
    // unsealed on this machine (another user's, damaged) is never written into a page.
    bool sealed = false;

    FieldRecord() = default;
    FieldRecord(std::string_view key, std::string_view type, std::string_view value,
                int32_t checked = 0, bool sealed = false)
        : key(key), type(type), value(value), checked(checked), sealed(sealed) {}
    FieldRecord(const FieldRecord&) = default;
    FieldRecord(FieldRecord&&) noexcept = default;
    FieldRecord& operator=(const FieldRecord& other) {
        if (this != &other) {
            FieldRecord copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    FieldRecord& operator=(FieldRecord&& other) noexcept {
        key = std::move(other.key);
        type = std::move(other.type);
        ReplaceWiped(value, std::move(other.value));
        checked = other.checked;
        sealed = other.sealed;
        return *this;
    }
    ~FieldRecord() { WipeString(value); }

    bool operator==(const FieldRecord& other) const {
        return key == other.key && type == other.type && value == other.value &&
               checked == other.checked && sealed == other.sealed;
    }
    bool operator!=(const FieldRecord& other) const { return !(*this == other); }
};

// The fields of one page, in order.
using Fields = std::vector<FieldRecord>;

// A field's texts exactly as the page gave them (generalized UTF-8, store/Wtf8.h: lone surrogates
// and null characters kept), where their ANSI forms lost something (a character the code page
// lacks, a lone surrogate, all from a null character on). An empty text is none: its ANSI form
// is exact. Its value is zeroed as it goes, as a FieldRecord's is.
struct ExactField {
    uint32_t field = 0;  // the field's index in its page's list
    std::string key;     // "<ordinal>_<name>" with the exact name
    std::string type;
    std::string value;  // for a password: see `valueSealed`
    // As FieldRecord::sealed: the value is a password's in its sealed form (seal prefix, then
    // the sealed UTF-8 bytes), never its plain text.
    bool valueSealed = false;

    ExactField() = default;
    explicit ExactField(uint32_t field) : field(field) {}
    ExactField(uint32_t field, std::string_view key, std::string_view type, std::string_view value,
               bool valueSealed = false)
        : field(field), key(key), type(type), value(value), valueSealed(valueSealed) {}
    ExactField(const ExactField&) = default;
    ExactField(ExactField&&) noexcept = default;
    ExactField& operator=(const ExactField& other) {
        if (this != &other) {
            ExactField copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    ExactField& operator=(ExactField&& other) noexcept {
        field = other.field;
        key = std::move(other.key);
        type = std::move(other.type);
        ReplaceWiped(value, std::move(other.value));
        valueSealed = other.valueSealed;
        return *this;
    }
    ~ExactField() { WipeString(value); }
};

// The exact fields of one page, by rising field index.
using ExactFields = std::vector<ExactField>;

// A page's texts exactly as the page gave them, where their ANSI forms lost something.
struct ExactTexts {
    std::string title;
    std::string url;
    ExactFields fields;  // by rising field index

    // The page's exact texts were lost to damage in the file: its URL in the code page may stand
    // for an address that it cannot tell from another, so that it is found by no address that
    // has an exact form (IsPageAt), and a save writes it so again.
    bool lost = false;

    // The exact texts of the field at `index`, or nullptr.
    const ExactField* Field(uint32_t index) const;
    bool Empty() const { return !lost && title.empty() && url.empty() && fields.empty(); }
};

struct FrameRecord;
// The frames of a page, by their place in the page, as a capture found them (depth first).
using PageFrames = std::vector<FrameRecord>;

// The snapshot of one page. Two records are equal when their URLs are identical byte for byte.
struct PageRecord {
    std::string title;
    std::string url;
    Fields fields;
    // The exact texts, shared between copies and never changed once made (a change makes new
    // ones); null when every text's ANSI form is exact, as in files of earlier versions.
    std::shared_ptr<const ExactTexts> exact;
    // The fields of the page's frames, each frame's with its place and address; shared between
    // copies and never changed once made, as the exact texts are; null for a page captured
    // without frames, as in files of earlier versions.
    std::shared_ptr<const PageFrames> frames;

    std::string_view ExactUrl() const { return exact ? std::string_view(exact->url) : ""; }

    bool operator==(const PageRecord& other) const { return url == other.url; }
    bool operator!=(const PageRecord& other) const { return !(*this == other); }
};

// The fields of one frame of a page: its index path from the top document down ("0/2": the
// third frame of the first frame), and its document's URL, title and fields as a page's, keyed
// by the ordinals of the frame's own document. A frame's record has no frames of its own: those
// within it are the page's, each at its own path.
struct FrameRecord {
    std::string path;
    PageRecord page;
};

// The count of the fields of a page's frames.
inline size_t FrameFieldCount(const PageRecord& page) {
    size_t count = 0;
    if (page.frames) {
        for (const FrameRecord& frame : *page.frames) count += frame.page.fields.size();
    }
    return count;
}

}  // namespace ew::store
