#include "forms/FieldIndex.h"

#include <functional>
#include <stdexcept>

namespace ew {

FieldIndex::FieldIndex(const std::vector<store::FieldRecord>& fields) : fields_(fields) {
    // A record of four billion fields cannot come from a page; refuse it rather than mix up
    // indices.
    if (fields.size() >= kNone / 2) throw std::length_error("too many fields to index");
    size_t capacity = 8;
    while (capacity < 2 * fields.size()) capacity *= 2;
    slots_.resize(capacity);
    next_.assign(fields.size(), kNone);
    const size_t mask = capacity - 1;
    for (uint32_t i = 0; i < fields.size(); ++i) {
        const std::string_view key = fields[i].key;
        const uint32_t hash = Hash(key);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.first == kNone) {
                slot = Slot{hash, i, i};
                break;
            }
            if (slot.hash == hash && fields[slot.first].key == key) {
                next_[slot.last] = i;
                slot.last = i;
                break;
            }
        }
    }
}

uint32_t FieldIndex::Hash(std::string_view key) {
    return static_cast<uint32_t>(std::hash<std::string_view>()(key));
}

uint32_t FieldIndex::First(std::string_view key) const {
    const uint32_t hash = Hash(key);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.first == kNone) return kNone;
        if (slot.hash == hash && fields_[slot.first].key == key) return slot.first;
    }
}

}  // namespace ew
