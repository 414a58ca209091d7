// Builders for the store's records, shared by every test folder: one argument order everywhere,
// the page's URL before its title, a field's key, type and value before its flags.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/DataFile.h"
#include "store/PasswordSeal.h"
#include "store/Records.h"

namespace ew::test {

inline store::FieldInit Field(std::string key, std::string type, std::string value,
                              int32_t checked = 0, bool sealed = false) {
    return {std::move(key), std::move(type), std::move(value), checked, sealed};
}

// `plain` sealed by `by` as a save carries it: the seal prefix, then the sealed text.
inline std::string Sealed(std::string_view plain, store::PasswordSeal& by) {
    return std::string(store::kSealPrefixText) + by.Seal(plain).value();
}

inline store::PageRecord Page(std::string url, std::string title = "", store::Fields fields = {}) {
    store::PageRecord r;
    r.url = std::move(url);
    r.title = std::move(title);
    r.fields = std::move(fields);
    return r;
}

}  // namespace ew::test
