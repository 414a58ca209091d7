// The fields of one stored record by key, built once per restore, so that each element of the
// page finds its fields without a look at every other field. The index keeps copies of the texts
// it hands out: the page's script runs inside every call into the page and may change the store
// meanwhile (a capture, a clear, the store read again), so nothing of the record is read once
// the index is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "store/Records.h"

namespace ew::forms {

class FieldIndex {
public:
    // A stored field as the index hands it to a visit: its type and value are the index's own
    // copies, valid as long as the index.
    struct Field {
        std::string_view type;
        std::string_view value;
        uint32_t place = 0;  // its place in the record
        bool sealed = false;
    };
    // Whether a field of this type is indexed at all.
    using Wanted = bool (*)(std::string_view type);

    // Indexes the fields of `fields` whose type `wanted` accepts (every field when it is null),
    // copying what it hands out: `fields` may change or go as soon as the index is built.
    explicit FieldIndex(const store::Fields& fields, Wanted wanted = nullptr);
    // It points into its own keys.
    FieldIndex(const FieldIndex&) = delete;
    FieldIndex& operator=(const FieldIndex&) = delete;
    // A password's value may be plain (a file of a version that kept it so): its copy is zeroed.
    ~FieldIndex();

    // Calls `visit(field)` for each indexed field whose key equals FieldKey(ordinal, name) and
    // whose type equals `type` (byte for byte), in stored order: the fields, and their order,
    // that comparing the element with every field in turn would give.
    template <typename Visit>
    void ForEachMatch(int32_t ordinal, std::string_view name, std::string_view type,
                      Visit&& visit) const {
        if (ascending_) {
            const Key* at = Seek(ordinal);
            for (; at != End() && at->ordinal == ordinal; ++at) {
                if (Same(Name(*at), name)) Offer(*at, type, visit);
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
    // In a key's place: the field's value is sealed. Places stay below it (kNone / 2).
    static constexpr uint32_t kSealed = 0x80000000u;

    // A field's key split into the ordinal and the name that FieldKey joined, and the field's
    // texts: where they lie in the index's bytes.
    struct Key {
        uint32_t nameAt = 0;  // the value's bytes follow the name's
        uint32_t nameSize = 0;
        uint32_t valueSize = 0;
        int32_t ordinal = 0;
        uint32_t typeAt = 0;
        uint32_t typeSize = 0;
        uint32_t place = 0;  // its place in the record
    };
    // One distinct key, in the table used when the ordinals do not ascend: its first field.
    struct Slot {
        uint32_t hash = 0;
        uint32_t first = kNone;
    };

    template <typename Visit>
    void Offer(const Key& key, std::string_view type, Visit& visit) const {
        const std::string_view own = Bytes(key.typeAt, key.typeSize);
        if (Same(own, type)) {
            visit(Field{own, Bytes(key.nameAt + key.nameSize, key.valueSize), key.place & ~kSealed,
                        (key.place & kSealed) != 0});
        }
    }
    std::string_view Bytes(uint32_t at, uint32_t size) const { return {bytes_.get() + at, size}; }
    std::string_view Name(const Key& key) const { return Bytes(key.nameAt, key.nameSize); }
    // `size` bytes at `from` copied to the end of the index's bytes; where they went.
    uint32_t Copy(const char* from, size_t size) {
        if (bytesRoom_ - bytesUsed_ < size) MakeRoom(size);
        const uint32_t at = static_cast<uint32_t>(bytesUsed_);
        store::TextStore::CopyBytes(bytes_.get() + at, from, size);
        bytesUsed_ += size;
        return at;
    }
    void MakeRoom(size_t size);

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

    // The copies of the indexed fields' names, types and values, one after the other.
    std::unique_ptr<char[]> bytes_;
    size_t bytesUsed_ = 0;
    size_t bytesRoom_ = 0;
    // Whether a password's value is among the copies: then they are zeroed before they go.
    bool holdsPassword_ = false;
    // The indexed fields whose key FieldKey can give, in stored order. A capture stores its fields in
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
