#include "store/Records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <utility>

#include "store/Layout.h"

namespace ew::store {

std::ostream& operator<<(std::ostream& out, Text text) { return out << text.View(); }

std::ostream& WriteText(std::ostream& out, std::string_view text) { return out << text; }

const ExactField* ExactTexts::Field(uint32_t index) const {
    const auto it = std::lower_bound(
        fields.begin(), fields.end(), index,
        [](const ExactField& field, uint32_t wanted) { return field.field < wanted; });
    return it != fields.end() && it->field == index ? &*it : nullptr;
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
    "text",   "password", "checkbox",   "radio",           "hidden",
    "submit", "textarea", "select-one", "email",           "search",
    "tel",    "url",      "number",     "button",          "reset",
    "image",  "file",     "date",       "select-multiple", "datetime-local",
    "month",  "week",     "time",       "color",           "range",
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

// The known types by length, so that a lookup compares with the few of its own length only;
// each by its words as they are, or as the data file carries them (scrambled).
struct SameLength {
    KnownTypeText types[8];
    size_t count = 0;
};
using KnownTypes = std::array<SameLength, 17>;

KnownTypes MakeKnownTypes(bool scrambled) {
    KnownTypes byLength{};
    size_t at = 0;
    for (std::string_view type : kKnownTypes) {
        const char* bytes = kKeptTypes.data() + at + 1;
        char words[16];
        if (scrambled) {
            layout::Scramble(words, bytes, type.size());
        } else {
            std::memcpy(words, bytes, type.size());
        }
        SameLength& same = byLength.at(type.size());
        same.types[same.count++] = {bytes, WordsOf(words, type.size())};
        at += 1 + type.size();
    }
    return byLength;
}

// The kept bytes of the type whose words are those of `type`, or nullptr. A table not yet made
// (asked before this file's statics are) finds none, which only costs the type's keeping.
const char* Lookup(const KnownTypes& known, std::string_view type) {
    if (type.empty() || type.size() >= known.size()) return nullptr;
    const ShortWords words = WordsOf(type.data(), type.size());
    const SameLength& same = known[type.size()];
    for (size_t i = 0; i < same.count; ++i) {
        if (same.types[i].words.first == words.first && same.types[i].words.last == words.last)
            return same.types[i].text;
    }
    return nullptr;
}

const KnownTypes kPlainTypes = MakeKnownTypes(false);
const KnownTypes kScrambledTypes = MakeKnownTypes(true);

}  // namespace

Text Fields::KnownType(std::string_view type) {
    const char* known = Lookup(kPlainTypes, type);
    return known ? Text(known) : Text();
}

Text Fields::KnownScrambledType(std::string_view scrambled) {
    const char* known = Lookup(kScrambledTypes, scrambled);
    return known ? Text(known) : Text();
}

TextStore& TextStore::operator=(TextStore&& other) noexcept {
    if (this == &other) return *this;
    first_ = std::move(other.first_);
    more_ = std::move(other.more_);
    lastSize_ = std::exchange(other.lastSize_, 0);
    free_ = std::exchange(other.free_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
    return *this;
}

void TextStore::Reserve(size_t bytes) {
    if (static_cast<size_t>(limit_ - free_) >= bytes) return;
    AddBlock(bytes);
}

char* TextStore::ReserveAfterHead(size_t headBytes, size_t textBytes) {
    if (textBytes > std::numeric_limits<size_t>::max() - headBytes) throw std::bad_alloc();
    AddBlock(headBytes + textBytes);
    char* const head = free_;
    free_ += headBytes;
    return head;
}

void TextStore::AddBlock(size_t size) {
    Block block(new char[size], WipedDelete{size});
    char* const bytes = block.get();
    // Taken for use only once it is held: a failing push_back leaves the store as it was.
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

char* TextStore::RoomInNewBlock(size_t length) {
    // Each new block at least doubles what the store holds, so that a list built text by text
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
    FieldRecord& field = AddRecord();
    field.key = keyText;
    field.type = typeText;
    field.value = valueText;
    field.checked = checked;
    field.sealed = sealed;
    return field;
}

ExactField& ExactFields::emplace_back(uint32_t field, std::string_view key, std::string_view type,
                                      std::string_view value, bool valueSealed) {
    // The texts first, as for Fields: they may be this list's own.
    const Text keyText = Keep(key);
    const Text typeText = Keep(type);
    const Text valueText = Keep(value);
    ExactField& added = emplace_back(field);
    added.key = keyText;
    added.type = typeText;
    added.value = valueText;
    added.valueSealed = valueSealed;
    return added;
}

Fields& Fields::operator=(Fields&& other) {
    if (this == &other) return *this;
    // The fields of `other` with its store; this page's texts kept into that store before this
    // list's own goes.
    Fields taken(std::move(other));
    taken.KeepPageTexts(*this);
    TakeAll(std::move(taken));
    return *this;
}

void Fields::clear() noexcept {
    for (const FieldRecord& field : *this) Wipe(field.value);
    DropRecords();
}

bool Fields::operator==(const Fields& other) const {
    return std::equal(begin(), end(), other.begin(), other.end(),
                      [](const FieldRecord& a, const FieldRecord& b) {
                          return a.key == b.key && a.type == b.type && a.value == b.value &&
                                 a.checked == b.checked && a.sealed == b.sealed;
                      });
}

}  // namespace ew::store
