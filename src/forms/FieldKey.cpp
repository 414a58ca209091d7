#include <string>

#include "forms/Page.h"

namespace ew::forms {

std::string FieldKey(int32_t ordinal, std::string_view name) {
    std::string key = std::to_string(ordinal);
    key += '_';
    key += name;
    return key;
}

}  // namespace ew::forms
