/*
 * Joins the prefix spelled by FieldKeyPrefix and the name into one string.
 */
#include <string>

#include "forms/Page.h"

namespace ew::forms {

std::string FieldKey(int32_t ordinal, std::string_view name) {
    char prefix[kFieldKeyPrefixRoom];
    const size_t length = FieldKeyPrefix(ordinal, prefix);
    std::string key;
    // Reserves both lengths (3 + 4 for "14_user"), so neither append reallocates.
    key.reserve(length + name.size());
    key.append(prefix, length);
    key += name;
    return key;
}

}  // namespace ew::forms
