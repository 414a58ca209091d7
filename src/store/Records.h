// The records of the page store: plain values, copied whole.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ew::store {

// The stored state of one INPUT element. Texts are ANSI bytes, never holding a zero byte.
struct FieldRecord {
    // Made member by member, never zero-filled first: the decoder makes one for every field.
    FieldRecord() {}
    FieldRecord(std::string key, std::string type, std::string value, int32_t checked = 0)
        : key(std::move(key)), type(std::move(type)), value(std::move(value)), checked(checked) {}

    std::string key;      // FieldKey: "<ordinal>_<name>"
    std::string type;     // as the document reports it, e.g. "checkbox"
    std::string value;    // as the document reports it; for passwords see `sealed`
    int32_t checked = 0;  // -1 when checked, 0 when not

    // True when `value` is a password value in its sealed form, exactly as the file carries it
    // (seal prefix included): loaded so, or sealed by a save. It is written back unchanged, never
    // sealed again, and unsealed only when a restore writes it into a page; one that cannot be
    // unsealed on this machine (another user's, damaged) is never written into a page.
    bool sealed = false;
};

// The snapshot of one page. Two records are equal when their URLs are identical byte for byte.
struct PageRecord {
    std::vector<FieldRecord> fields;
    std::string title;
    std::string url;

    bool operator==(const PageRecord& other) const { return url == other.url; }
    bool operator!=(const PageRecord& other) const { return !(*this == other); }
};

}  // namespace ew::store
