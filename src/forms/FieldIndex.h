// The fields of one stored record by key, built once per restore, so that each element of the
// page finds its fields without a look at every other field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "store/Records.h"

namespace ew::forms {

class FieldIndex {
public:
    // Indexes `fields`, which must outlive the index and stay unchanged while it is used.
    explicit FieldIndex(const store::Fields& fields);
    // It points into its own keys.
    FieldIndex(const FieldIndex&) = delete;
    FieldIndex& operator=(const FieldIndex&) = delete;

    // Calls `visit(field)` for each field whose key equals FieldKey(ordinal, name) and whose type
    // equals `type` (byte for byte), in stored order: the fields, and their order, that
    // comparing the element with every field in turn would give.
    template <typename Visit>
    void ForEachMatch(int32_t ordinal, std::string_view name, std::string_view type,
                      Visit&& visit) const {
        if (ascending_) {
            const Key* at = Seek(ordinal);
            for (; at != End() && at->ordinal == ordinal; ++at) {
                if (Same(at->name, name)) Offer(*at, type, visit);
            }
            // The next element's fields begin where this one's end, nearly always.
            cursor_ = at;
        } else {
            for (uint32_t at = First(ordinal, name); at != kNone; at = next_[at]) {
                Offer(keys_[at], type, visit);
            }
        }
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // A field's key split into the ordinal and the name that FieldKey joined.
    struct Key {
        std::string_view name;
        int32_t ordinal = 0;
        uint32_t field = 0;  // its place in the record
    };
    // One distinct key, in the table used when the ordinals do not ascend: its first field.
    struct Slot {
        uint32_t hash = 0;
        uint32_t first = kNone;
    };

    template <typename Visit>
    void Offer(const Key& key, std::string_view type, Visit& visit) const {
        const store::FieldRecord& field = fields_[key.field];
        if (Same(field.type, type)) visit(field);
    }

    // Byte equality, inline: the texts compared are mostly a few bytes long, compared here in
    // at most two loads of each (overlapping in the middle) rather than by a call.
    static bool Same(std::string_view a, std::string_view b) {
        const size_t n = a.size();
        if (n != b.size()) return false;
        if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
        if (n >= 8)
            return Load<uint64_t>(a, 0) == Load<uint64_t>(b, 0) &&
                   Load<uint64_t>(a, n - 8) == Load<uint64_t>(b, n - 8);
        if (n >= 4)
            return Load<uint32_t>(a, 0) == Load<uint32_t>(b, 0) &&
                   Load<uint32_t>(a, n - 4) == Load<uint32_t>(b, n - 4);
        for (size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }
    template <typename Word>
    static Word Load(std::string_view text, size_t at) {
        Word word;
        std::memcpy(&word, text.data() + at, sizeof word);
        return word;
    }

    // Where the fields of `ordinal` begin (or would). Elements come in document order, as the
    // fields of their capture did: the end of the last element's fields is nearly always where
    // this element's begin, and only a walk out of that order searches.
    const Key* Seek(int32_t ordinal) const {
        return StartsAt(cursor_, ordinal) ? cursor_ : Search(ordinal);
    }
    bool StartsAt(const Key* at, int32_t ordinal) const {
        return (at == Begin() || at[-1].ordinal < ordinal) &&
               (at == End() || at->ordinal >= ordinal);
    }
    const Key* Search(int32_t ordinal) const;
    const Key* Begin() const { return keys_.data(); }
    const Key* End() const { return keys_.data() + keys_.size(); }
    static uint32_t Hash(int32_t ordinal, std::string_view name);
    uint32_t First(int32_t ordinal, std::string_view name) const;

    const store::Fields& fields_;
    // The fields whose key FieldKey can give, in stored order. A capture stores its fields in
    // document order, so their ordinals ascend: then the fields of one ordinal lie together and
    // are found by position. Otherwise a hash table finds each key's first field, and `next_`
    // the one after it with the same key.
    std::vector<Key> keys_;
    bool ascending_ = true;
    mutable const Key* cursor_ = nullptr;  // where the last ordinal's fields ended
    std::vector<Slot> slots_;     // open addressing, at most half full; a power of two long
    std::vector<uint32_t> next_;  // for each key, the next one equal to it, or kNone
};

}  // namespace ew::forms
