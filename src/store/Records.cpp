#include "store/Records.h"

#include <algorithm>

namespace ew::store {

const ExactField* ExactTexts::Field(uint32_t index) const {
    const auto it = std::lower_bound(
        fields.begin(), fields.end(), index,
        [](const ExactField& field, uint32_t wanted) { return field.field < wanted; });
    return it != fields.end() && it->field == index ? &*it : nullptr;
}

}  // namespace ew::store
