#include "forms/FieldIndex.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace ew::forms {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits a stored key into the ordinal and name that FieldKey would have joined into it. A key
// that FieldKey cannot give equals no element's key: no ordinal in to_string's own spelling
// before the first underscore ("007_x", "+7_x", "-0_x", "x", one beyond 32 bits).
bool Split(std::string_view key, int32_t& ordinal, std::string_view& name) {
    const bool negative = !key.empty() && key[0] == '-';
    size_t at = negative ? 1 : 0;
    const size_t first = at;
    int64_t value = 0;
    // Eleven digits are more than any 32-bit ordinal has; the value cannot overflow before.
    while (at < key.size() && IsDigit(key[at]) && at - first < 11) {
        value = value * 10 + (key[at] - '0');
        ++at;
    }
    const size_t digits = at - first;
    if (digits == 0 || at == key.size() || key[at] != '_') return false;
    if (key[first] == '0' && (digits > 1 || negative)) return false;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    ordinal = static_cast<int32_t>(value);
    name = key.substr(at + 1);
    return true;
}

}  // namespace

FieldIndex::FieldIndex(const store::Fields& fields) : fields_(fields) {
    // A record of four billion fields cannot come from a page; refuse it rather than mix up
    // places.
    if (fields.size() >= kNone / 2) throw std::length_error("too many fields to index");
    const uint32_t count = static_cast<uint32_t>(fields.size());
    keys_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Filled in place: a key built aside and copied in costs a stall on each copy.
        Key& key = keys_.emplace_back();
        key.field = i;
        if (!Split(fields[i].key, key.ordinal, key.name)) {
            keys_.pop_back();
            continue;
        }
        if (keys_.size() > 1 && key.ordinal < keys_[keys_.size() - 2].ordinal) ascending_ = false;
    }
    if (ascending_) return;

    size_t capacity = 8;
    while (capacity < 2 * keys_.size()) capacity *= 2;
    slots_.resize(capacity);
    next_.assign(keys_.size(), kNone);
    std::vector<uint32_t> last(capacity, kNone);  // the last key of each slot so far
    const size_t mask = capacity - 1;
    for (uint32_t i = 0; i < keys_.size(); ++i) {
        const Key& key = keys_[i];
        const uint32_t hash = Hash(key.ordinal, key.name);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.first == kNone) {
                slot = Slot{hash, i};
                last[at] = i;
                break;
            }
            const Key& other = keys_[slot.first];
            if (slot.hash == hash && other.ordinal == key.ordinal && Same(other.name, key.name)) {
                next_[last[at]] = i;
                last[at] = i;
                break;
            }
        }
    }
}

size_t FieldIndex::Search(int32_t ordinal) const {
    return static_cast<size_t>(
        std::lower_bound(keys_.begin(), keys_.end(), ordinal,
                         [](const Key& key, int32_t o) { return key.ordinal < o; }) -
        keys_.begin());
}

uint32_t FieldIndex::Hash(int32_t ordinal, std::string_view name) {
    const uint64_t mixed =
        std::hash<std::string_view>()(name) ^
        (static_cast<uint64_t>(static_cast<uint32_t>(ordinal)) * 0x9E3779B97F4A7C15ull);
    return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

uint32_t FieldIndex::First(int32_t ordinal, std::string_view name) const {
    const uint32_t hash = Hash(ordinal, name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.first == kNone) return kNone;
        const Key& key = keys_[slot.first];
        if (slot.hash == hash && key.ordinal == ordinal && Same(key.name, name)) return slot.first;
    }
}

}  // namespace ew::forms
