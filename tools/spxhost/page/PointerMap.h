// A table from pointers to values that makes no allocation per entry: open addressing, linear
// probing, in a table that doubles when it is half full. The host keeps one of the BSTRs that
// oleaut32 made for the plugin and one of the plugin's heap blocks: a restore of a page of
// 100,000 inputs adds and removes an entry of each for every value the plugin writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spxhost {

template <class Value>
class PointerMap {
public:
    PointerMap() : slots_(kFirstSize) {}

    // Sets the value of `p` (not null), which may be there already.
    void Put(const void* p, Value value) {
        if (!p) return;
        if (2 * (size_ + 1) > slots_.size()) Grow();
        size_t i = Home(p);
        for (; slots_[i].key; i = Next(i)) {
            if (slots_[i].key == p) {
                slots_[i].value = value;
                return;
            }
        }
        slots_[i] = Slot{p, value};
        ++size_;
    }

    // Removes `p`, its value through `value` when that is not null; false when `p` was not
    // there.
    bool Take(const void* p, Value* value = nullptr) {
        if (!p) return false;
        size_t i = Home(p);
        for (; slots_[i].key != p; i = Next(i)) {
            if (!slots_[i].key) return false;
        }
        if (value) *value = slots_[i].value;
        // Moves back every entry of the run after the hole that may stand in it, so that a
        // search never stops at the hole before its entry.
        for (size_t j = Next(i); slots_[j].key; j = Next(j)) {
            const size_t home = Home(slots_[j].key);
            const bool staysAfterHole = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (staysAfterHole) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = Slot{};
        --size_;
        return true;
    }

    size_t Size() const { return size_; }

private:
    struct Slot {
        const void* key = nullptr;
        Value value{};
    };
    static constexpr size_t kFirstSize = 1024;

    size_t Home(const void* p) const {
        // Fibonacci hashing: the high bits of the product spread pointers that differ only in
        // their low bits, as blocks of one heap do.
        const uint64_t product =
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(product >> (64 - bits_));
    }
    size_t Next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        ++bits_;
        size_ = 0;
        for (const Slot& slot : old) {
            if (slot.key) Put(slot.key, slot.value);
        }
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
    int bits_ = 10;  // slots_.size() is 2^bits_
};

}  // namespace spxhost
