// Builders for the store's records, shared by every test folder: one argument order everywhere,
// the page's URL before its title, a field's key, type and value before its flags.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/Records.h"

namespace ew::test {

inline store::FieldRecord Field(std::string key, std::string type, std::string value,
                                int32_t checked = 0, bool sealed = false) {
    store::FieldRecord f;
    f.key = std::move(key);
    f.type = std::move(type);
    f.value = std::move(value);
    f.checked = checked;
    f.sealed = sealed;
    return f;
}

inline store::PageRecord Page(std::string url, std::string title = "",
                              std::vector<store::FieldRecord> fields = {}) {
    store::PageRecord r;
    r.url = std::move(url);
    r.title = std::move(title);
    r.fields = std::move(fields);
    return r;
}

}  // namespace ew::test
