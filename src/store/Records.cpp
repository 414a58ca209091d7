#include "store/Records.h"

#include <algorithm>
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
    other.more_.clear();
    return *this;
}

Fields& Fields::operator=(std::initializer_list<FieldInit> fields) {
    Fields made(fields);
    *this = std::move(made);
    return *this;
}

void Fields::reserve(size_t count, size_t textBytes) {
    records_.reserve(count);
    if (static_cast<size_t>(limit_ - free_) >= textBytes) return;
    AddBlock(textBytes);
}

void Fields::clear() {
    records_.clear();
    first_.reset();
    more_.clear();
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
        more_.push_back(std::move(block));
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
    const Text typeText = Keep(type);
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
