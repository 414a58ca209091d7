#include "store/Records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <utility>

namespace ew::store {

std::ostream& operator<<(std::ostream& out, Text text) { return out << text.View(); }

const ExactField* ExactTexts::Field(uint32_t index) const {
    const auto it = std::lower_bound(
        fields.begin(), fields.end(), index,
        [](const ExactField& field, uint32_t wanted) { return field.field < wanted; });
    return it != fields.end() && it->field == index ? &*it : nullptr;
}

Fields& Fields::operator=(const Fields& other) {
    if (this != &other) {
        Fields copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Fields& Fields::operator=(Fields&& other) noexcept {
    // The blocks move with their bytes, so the texts of the fields stay where they are; the
    // list moved from is left empty.
    if (this == &other) return *this;
    records_ = std::move(other.records_);
    first_ = std::move(other.first_);
    more_ = std::move(other.more_);
    lastSize_ = std::exchange(other.lastSize_, 0);
    free_ = std::exchange(other.free_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
    other.records_.clear();
    return *this;
}

Fields& Fields::operator=(std::initializer_list<FieldInit> fields) {
    Fields made(fields);
    *this = std::move(made);
    return *this;
}

namespace {

// The bytes of a text of up to 16 bytes as two words, for a comparison without a call: two
// texts of the same length are equal when their words are (the words overlap in the middle).
struct ShortWords {
    uint64_t first = 0;
    uint64_t last = 0;
};

ShortWords WordsOf(const char* bytes, size_t length) {
    ShortWords words;
    if (length >= 8) {
        std::memcpy(&words.first, bytes, 8);
        std::memcpy(&words.last, bytes + length - 8, 8);
    } else if (length >= 4) {
        uint32_t first;
        uint32_t last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + length - 4, 4);
        words.first = first;
        words.last = last;
    } else {
        for (size_t i = 0; i < length; ++i)
            words.first |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    return words;
}

struct KnownTypeText {
    const char* text;  // its length in the byte before it, as a kept text has
    ShortWords words;
};

// The types that forms have, the most common first.
constexpr std::string_view kKnownTypes[] = {
    "text",   "password", "checkbox", "radio", "hidden", "submit",          "textarea",
    "select-one",         "email",    "search", "tel",   "url",             "number",
    "button", "reset",    "image",    "file",  "date",   "select-multiple", "datetime-local",
    "month",  "week",     "time",     "color", "range",
};

constexpr size_t KeptTypesSize() {
    size_t size = 0;
    for (std::string_view type : kKnownTypes) size += 1 + type.size();
    return size;
}

// Each type with its length in the byte before it, as a kept text has, in bytes that are never
// freed: a field's type may point here for as long as any list lives.
constexpr std::array<char, KeptTypesSize()> kKeptTypes = [] {
    std::array<char, KeptTypesSize()> kept{};
    size_t at = 0;
    for (std::string_view type : kKnownTypes) {
        kept[at++] = static_cast<char>(type.size());
        for (char c : type) kept[at++] = c;
    }
    return kept;
}();

}  // namespace

Text Fields::KnownType(std::string_view type) {
    // By length, so that a lookup compares with the few of its own length only.
    struct SameLength {
        KnownTypeText types[8];
        size_t count = 0;
    };
    static const auto known = [] {
        std::array<SameLength, 17> byLength{};
        size_t at = 0;
        for (std::string_view type : kKnownTypes) {
            const char* bytes = kKeptTypes.data() + at + 1;
            SameLength& same = byLength.at(type.size());
            same.types[same.count++] = {bytes, WordsOf(bytes, type.size())};
            at += 1 + type.size();
        }
        return byLength;
    }();
    if (type.empty() || type.size() >= known.size()) return Text();
    const ShortWords words = WordsOf(type.data(), type.size());
    const SameLength& same = known[type.size()];
    for (size_t i = 0; i < same.count; ++i) {
        if (same.types[i].words.first == words.first && same.types[i].words.last == words.last)
            return Text(same.types[i].text);
    }
    return Text();
}

void Fields::reserve(size_t count, size_t textBytes) {
    records_.reserve(count);
    if (static_cast<size_t>(limit_ - free_) >= textBytes) return;
    AddBlock(textBytes);
}

void Fields::clear() {
    records_.clear();
    first_.reset();
    more_.reset();
    lastSize_ = 0;
    free_ = limit_ = nullptr;
}

void Fields::AddBlock(size_t size) {
    Block block(new char[size]);
    char* const bytes = block.get();
    // Taken for use only once it is held: a failing push_back leaves the list as it was.
    if (!first_) {
        first_ = std::move(block);
    } else {
        if (!more_) more_ = std::make_unique<std::vector<Block>>();
        more_->push_back(std::move(block));
    }
    free_ = bytes;
    limit_ = bytes + size;
    lastSize_ = size;
}

char* Fields::RoomInNewBlock(size_t length) {
    // Each new block at least doubles what the list holds, so that a page built text by text
    // makes few of them.
    AddBlock(std::max({length, lastSize_ * 2, size_t{256}}));
    char* room = free_;
    free_ += length;
    return room;
}

FieldRecord& Fields::emplace_back(std::string_view key, std::string_view type,
                                  std::string_view value, int32_t checked, bool sealed) {
    // The texts are copied before the field is added: a text of this list's own fields may be
    // among them, and the records may move as the list grows (the texts never do).
    const Text keyText = Keep(key);
    const Text typeText = KeepType(type);
    const Text valueText = Keep(value);
    FieldRecord& field = records_.emplace_back();
    field.key = keyText;
    field.type = typeText;
    field.value = valueText;
    field.checked = checked;
    field.sealed = sealed;
    return field;
}

bool Fields::operator==(const Fields& other) const {
    return std::equal(records_.begin(), records_.end(), other.records_.begin(),
                      other.records_.end(), [](const FieldRecord& a, const FieldRecord& b) {
                          return a.key == b.key && a.type == b.type && a.value == b.value &&
                                 a.checked == b.checked && a.sealed == b.sealed;
                      });
}

}  // namespace ew::store
