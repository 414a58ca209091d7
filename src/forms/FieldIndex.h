// The fields of one stored record by key, built once per restore, so that each element of the
// page finds its fields without a look at every other field.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/Records.h"

namespace ew {

class FieldIndex {
public:
    // Indexes `fields`, which must outlive the index and stay unchanged while it is used.
    explicit FieldIndex(const std::vector<store::FieldRecord>& fields);

    // Calls `visit(field)` for each field whose key equals `key` and whose type equals `type`
    // (byte for byte), in stored order: the fields, and their order, that comparing the element
    // with every field in turn would give.
    template <typename Visit>
    void ForEachMatch(std::string_view key, std::string_view type, Visit&& visit) const {
        for (uint32_t i = First(key); i != kNone; i = next_[i]) {
            const store::FieldRecord& field = fields_[i];
            if (field.type == type) visit(field);
        }
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // One distinct key: the first and the last of its fields in stored order.
    struct Slot {
        uint32_t hash = 0;
        uint32_t first = kNone;
        uint32_t last = kNone;
    };

    static uint32_t Hash(std::string_view key);
    uint32_t First(std::string_view key) const;

    const std::vector<store::FieldRecord>& fields_;
    std::vector<Slot> slots_;     // open addressing, at most half full; a power of two long
    std::vector<uint32_t> next_;  // for each field, the next one with its key, or kNone
};

}  // namespace ew
