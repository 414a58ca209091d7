#include <charconv>
#include <cstring>
#include <string>

#include "forms/Page.h"

namespace ew::forms {

std::string FieldKey(int32_t ordinal, std::string_view name) {
    // A capture makes one key for every input of the page: it is spelled on the stack and made
    // in one step, which for most keys needs no allocation at all.
    char spelled[64];
    const std::to_chars_result end = std::to_chars(spelled, spelled + 12, ordinal);
    *end.ptr = '_';
    const size_t prefix = static_cast<size_t>(end.ptr - spelled) + 1;
    if (name.size() <= sizeof spelled - prefix) {
        std::memcpy(spelled + prefix, name.data(), name.size());
        return std::string(spelled, prefix + name.size());
    }
    std::string key;
    key.reserve(prefix + name.size());
    key.append(spelled, prefix);
    key += name;
    return key;
}

}  // namespace ew::forms
