// The records of the page store: plain values, copied whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ew::store {

// The stored state of one INPUT element. Texts are ANSI bytes, never holding a zero byte.
struct FieldRecord {
    std::string key;      // FieldKey: "<ordinal>_<name>"
    std::string type;     // as the document reports it, e.g. "checkbox"
    std::string value;    // as the document reports it (plain, also for passwords)
    int32_t checked = 0;  // -1 when checked, 0 when not

    // True when `value` is a sealed password value that could not be unsealed on this machine
    // (another user's, or damaged): `value` then holds the value string exactly as the file
    // carries it (seal prefix included), which is written back unchanged and never written into
    // a page.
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
