#include "forms/FieldIndex.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "store/DataFile.h"
#include "store/PlainText.h"

namespace ew::forms {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits at the start of a key of at least eight bytes, which most pages' keys are, and
// their value: found and read all at once from the key's first eight bytes, rather than one by
// one. False where no digit starts the key or the digits do not end within those bytes (Split
// then reads them byte by byte).
bool LeadingDigits(std::string_view key, size_t& digits, int64_t& value) {
    if (key.size() < 8) return false;
    uint64_t word;
    std::memcpy(&word, key.data(), sizeof word);
    // Each byte of a digit becomes its value, 0 to 9; the high bit of `other` marks every byte
    // that was no digit (a carry out of such a byte may mark the ones after it, but the first
    // mark is the first byte that is no digit).
    const uint64_t values = word ^ 0x3030303030303030ull;
    const uint64_t other = (values | (values + 0x7676767676767676ull)) & 0x8080808080808080ull;
    if (other == 0) return false;
    digits = static_cast<size_t>(__builtin_ctzll(other) / 8);
    if (digits == 0) return false;
    // The digits moved to the word's end, zeros before them, then joined two by two, four by
    // four and eight by eight (the first digit is the lowest byte).
    uint64_t v = values << (8 * (8 - digits));
    v = ((v & 0x0F0F0F0F0F0F0F0Full) * (10 * 256 + 1)) >> 8;
    v = ((v & 0x00FF00FF00FF00FFull) * (100 * 65536 + 1)) >> 16;
    v = ((v & 0x0000FFFF0000FFFFull) * (10000 * (uint64_t{1} << 32) + 1)) >> 32;
    value = static_cast<int64_t>(v);
    return true;
}

// Whether the digits from `first` to `at` of `key` are an ordinal as to_string spells it, followed
// by the underscore: at least one digit, and no leading zero (nor "-0").
bool SpelledOrdinal(std::string_view key, size_t first, size_t at, bool negative) {
    const size_t digits = at - first;
    if (digits == 0 || at == key.size() || key[at] != '_') return false;
    return !(key[first] == '0' && (digits > 1 || negative));
}

// Splits a stored key into the ordinal and name that FieldKey would have joined into it. A key
// that FieldKey cannot give equals no element's key: no ordinal in to_string's own spelling
// before the first underscore ("007_x", "+7_x", "-0_x", "x", one beyond 32 bits).
bool Split(std::string_view key, int32_t& ordinal, std::string_view& name) {
    int64_t value = 0;
    size_t at = 0;
    if (LeadingDigits(key, at, value)) {
        // At most seven digits and no sign: within 32 bits.
        if (!SpelledOrdinal(key, 0, at, false)) return false;
    } else {
        const bool negative = !key.empty() && key[0] == '-';
        const size_t first = negative ? 1 : 0;
        at = first;
        // Eleven digits are more than any 32-bit ordinal has; the value cannot overflow before.
        while (at < key.size() && IsDigit(key[at]) && at - first < 11) {
            value = value * 10 + (key[at] - '0');
            ++at;
        }
        if (!SpelledOrdinal(key, first, at, negative)) return false;
        if (negative) value = -value;
        if (value < INT32_MIN || value > INT32_MAX) return false;
    }
    ordinal = static_cast<int32_t>(value);
    name = key.substr(at + 1);
    return true;
}

}  // namespace

FieldIndex::FieldIndex(const store::Fields& fields, Wanted wanted) {
    // A record of four billion fields cannot come from a page; refuse it rather than mix up
    // places.
    if (fields.size() >= kNone / 2) throw std::length_error("too many fields to index");
    const uint32_t count = static_cast<uint32_t>(fields.size());
    keys_.reserve(count);
    // Room for the texts of most forms' fields at once; more is made as it is needed.
    bytesRoom_ = 48 * static_cast<size_t>(count) + 64;
    bytes_.reset(new char[bytesRoom_]);
    int32_t previous = INT32_MIN;  // the ordinal of the key before
    // Most fields' types are the same few texts, kept once for all lists: each run of one is
    // judged and copied once.
    const char* lastType = nullptr;
    uint32_t lastTypeAt = 0;
    bool lastWanted = true;
    for (uint32_t i = 0; i < count; ++i) {
        const store::FieldRecord& field = fields[i];
        if (field.type.data() != lastType) {
            lastType = field.type.data();
            lastWanted = !wanted || wanted(field.type);
            lastTypeAt = lastWanted ? Copy(field.type.data(), field.type.size()) : 0;
            if (lastWanted && !holdsPassword_) holdsPassword_ = store::IsPasswordType(field.type);
        }
        if (!lastWanted) continue;
        // Filled in place: a key built aside and copied in costs a stall on each copy.
        Key& key = keys_.emplace_back();
        std::string_view name;
        if (!Split(field.key, key.ordinal, name)) {
            keys_.pop_back();
            continue;
        }
        key.place = field.sealed ? i | kSealed : i;
        key.nameSize = static_cast<uint32_t>(name.size());
        key.nameAt = Copy(name.data(), name.size());
        key.valueSize = static_cast<uint32_t>(field.value.size());
        Copy(field.value.data(), field.value.size());
        key.typeSize = static_cast<uint32_t>(field.type.size());
        key.typeAt = lastTypeAt;
        if (key.ordinal < previous) ascending_ = false;
        previous = key.ordinal;
    }
    cursor_ = keys_.data();
    if (ascending_) return;

    size_t capacity = 8;
    while (capacity < 2 * keys_.size()) capacity *= 2;
    slots_.resize(capacity);
    next_.assign(keys_.size(), kNone);
    std::vector<uint32_t> last(capacity, kNone);  // the last key of each slot so far
    const size_t mask = capacity - 1;
    for (uint32_t i = 0; i < keys_.size(); ++i) {
        const Key& key = keys_[i];
        const uint32_t hash = Hash(key.ordinal, Name(key));
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.first == kNone) {
                slot = Slot{hash, i};
                last[at] = i;
                break;
            }
            const Key& other = keys_[slot.first];
            if (slot.hash == hash && other.ordinal == key.ordinal &&
                Same(Name(other), Name(key))) {
                next_[last[at]] = i;
                last[at] = i;
                break;
            }
        }
    }
}

FieldIndex::~FieldIndex() {
    if (holdsPassword_) store::WipeBytes(bytes_.get(), bytesUsed_);
}

void FieldIndex::MakeRoom(size_t size) {
    // Offsets, not pointers, name the copies: they stay right when the bytes move.
    const size_t room = std::max(2 * bytesRoom_, bytesUsed_ + size);
    if (room >= kNone) throw std::length_error("too many bytes to index");
    std::unique_ptr<char[]> more(new char[room]);
    std::memcpy(more.get(), bytes_.get(), bytesUsed_);
    if (holdsPassword_) store::WipeBytes(bytes_.get(), bytesUsed_);
    bytes_ = std::move(more);
    bytesRoom_ = room;
}

const FieldIndex::Key* FieldIndex::Search(int32_t ordinal) const {
    return std::lower_bound(Begin(), End(), ordinal,
                            [](const Key& key, int32_t o) { return key.ordinal < o; });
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
        if (slot.hash == hash && key.ordinal == ordinal && Same(Name(key), name)) return slot.first;
    }
}

}  // namespace ew::forms
