// The records of the page store: plain values, copied whole. A page's records and texts (its
// title, URL and fields' texts) live in one store that the page's field list owns, so that a
// loaded page of twenty fields costs one allocation rather than one for every text. It pays where
// pages are read and copied whole: with a string for every text and a vector of records, reading
// a page of 2,000 inputs (capture) takes 1.5 times as long, past twice the bare walk of the page
// that bench/ holds it to, and the load and restore of a stored page of 2,000 fields 1.7 times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/PlainText.h"

namespace ew::store {

class Fields;
class TextStore;
template <int Which>
class RecordText;

// A text of a field: a view of bytes kept by the field list that holds the field. It is read
// like a std::string_view and stays valid as long as that list does (moving the list, or the
// page that holds it, keeps it valid). A text is set only through its list (Fields::Keep).
//
// A text is one pointer: its length is kept in the list's bytes just before its first byte (one
// byte for a length under 255, otherwise the byte 255 after the length as four bytes), so that a
// field of three texts costs three pointers, not three pointers and three lengths.
class Text {
public:
    Text() = default;

    operator std::string_view() const { return {data_, size()}; }
    std::string_view View() const { return {data_, size()}; }
    const char* data() const { return data_; }
    size_t size() const {
        const auto shortLength = static_cast<unsigned char>(data_[-1]);
        if (shortLength != kLongLength) return shortLength;
        uint32_t length;
        std::memcpy(&length, data_ - 1 - sizeof length, sizeof length);
        return length;
    }
    bool empty() const { return data_[-1] == 0; }
    const char* begin() const { return data_; }
    const char* end() const { return data_ + size(); }
    char operator[](size_t at) const { return data_[at]; }
    size_t find(std::string_view text, size_t from = 0) const { return View().find(text, from); }
    std::string_view substr(size_t from, size_t count = std::string_view::npos) const {
        return View().substr(from, count);
    }
    // A copy of its own.
    std::string Copy() const { return std::string(View()); }

    friend bool operator==(Text a, Text b) { return a.View() == b.View(); }
    friend bool operator==(Text a, std::string_view b) { return a.View() == b; }
    friend bool operator==(std::string_view a, Text b) { return a == b.View(); }
    friend bool operator==(Text a, const std::string& b) { return a.View() == b; }
    friend bool operator==(const std::string& a, Text b) { return a == b.View(); }
    friend bool operator==(Text a, const char* b) { return a.View() == b; }
    friend bool operator==(const char* a, Text b) { return a == b.View(); }
    template <typename T>
    friend bool operator!=(Text a, const T& b) {
        return !(a == b);
    }
    template <typename T>
    friend bool operator!=(const T& a, Text b) {
        return !(a == b);
    }
    friend bool operator!=(Text a, Text b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& out, Text text);

private:
    friend class TextStore;
    friend class Fields;
    static constexpr unsigned char kLongLength = 255;
    // The bytes a text of `length` bytes takes in its list, its length included.
    static constexpr size_t Room(size_t length) {
        return length == 0 ? 0 : length + (length < kLongLength ? 1 : 1 + sizeof(uint32_t));
    }
    // Writes the length of a text of `length` bytes (more than none) at the start of `room`,
    // Room(length) bytes; the text's bytes go where the returned pointer points.
    static char* PutLength(char* room, size_t length) {
        if (length < kLongLength) {
            room[0] = static_cast<char>(length);
            return room + 1;
        }
        const auto length32 = static_cast<uint32_t>(length);
        std::memcpy(room, &length32, sizeof length32);
        room[sizeof length32] = static_cast<char>(kLongLength);
        return room + 1 + sizeof length32;
    }
    explicit Text(const char* data) : data_(data) {}

    // The empty text: a length of 0 and nothing after it.
    static constexpr char kNone[2] = {0, 0};
    const char* data_ = kNone + 1;
};

// The stored state of one form field: an input, a text area or a list. Texts are ANSI bytes,
// never holding a zero byte.
struct FieldRecord {
    Text key;             // FieldKey: "<ordinal>_<name>"
    Text type;            // as the document reports it, e.g. "checkbox"
    Text value;           // as the document reports it; for passwords see `sealed`
    int32_t checked = 0;  // -1 when checked, 0 when not

    // True when `value` is a password value in its sealed form, exactly as the file carries it
    // (seal prefix included): loaded so, or sealed by a save. It is written back unchanged, never
    // sealed again, and unsealed only when a restore writes it into a page; one that cannot be
    // unsealed on this machine (another user's, damaged) is never written into a page.
    bool sealed = false;
};

// A field written down whole, for building a list ({key, type, value, checked}): it owns its
// texts, which the list copies in.
struct FieldInit {
    std::string key;
    std::string type;
    std::string value;
    int32_t checked = 0;
    bool sealed = false;
};

// Frees a block of texts, which may hold a password's plain ones: zeroed as it goes.
struct WipedDelete {
    size_t size = 0;
    void operator()(char* bytes) const noexcept {
        WipeBytes(bytes, size);
        delete[] bytes;
    }
};

// The bytes of a list's texts: blocks that never move, so that a text stays where it was put
// however many are added after it, and that move with the store (a text stays valid when its
// list moves). A copy of a store is never made: a list's copy keeps its texts anew.
class TextStore {
public:
    TextStore() = default;
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;
    TextStore(TextStore&& other) noexcept { *this = std::move(other); }
    TextStore& operator=(TextStore&& other) noexcept;
    ~TextStore() = default;

    // `text` copied into this store.
    Text Keep(std::string_view text) {
        Text kept;
        if (char* to = Place(text.size(), kept)) CopyBytes(to, text.data(), text.size());
        return kept;
    }

    // `length` bytes of this store, written by `fill(char* room)`.
    template <typename Fill>
    Text Make(size_t length, Fill&& fill) {
        Text made;
        if (char* to = Place(length, made)) fill(to);
        return made;
    }

    // Room for a text of `length` bytes, which the caller writes where the returned pointer
    // points before it reads `text`: for a text made where it is read, with no copy aside. A
    // text of none is the empty text, and its room is nowhere (nullptr).
    char* Place(size_t length, Text& text) {
        if (length == 0) {
            text = Text();
            return nullptr;
        }
        char* to = Text::PutLength(Room(Text::Room(length)), length);
        text = Text(to);
        return to;
    }

    // Room for texts that take `bytes` in all (TextRoom of each), so that keeping them
    // allocates nothing more.
    void Reserve(size_t bytes);
    // A new block: `headBytes` at its start for the caller's own use (aligned for any record),
    // then room for texts that take `textBytes`; one allocation for both.
    char* ReserveAfterHead(size_t headBytes, size_t textBytes);
    // The room left for texts before a new block is made.
    size_t Left() const { return static_cast<size_t>(limit_ - free_); }

    // The bytes of this store that a text of `length` bytes takes, for Reserve.
    static constexpr size_t TextRoom(size_t length) { return Text::Room(length); }
    // The bytes that the key, type and value of every field of `fields` take.
    template <typename List>
    static size_t RoomOfAll(const List& fields) {
        size_t bytes = 0;
        for (const auto& f : fields)
            bytes += TextRoom(f.key.size()) + TextRoom(f.type.size()) + TextRoom(f.value.size());
        return bytes;
    }

    // Copies `count` bytes; inline for the few bytes most texts of a form hold (two loads and
    // two stores, overlapping in the middle), where a call would cost more than the copy: with
    // std::memcpy, reading a page of 2,000 inputs takes 1.2 times as long and restoring one 1.15.
    static void CopyBytes(char* to, const char* from, size_t count) {
        if (count > 16) {
            std::memcpy(to, from, count);
        } else if (count >= 8) {
            CopyWord<uint64_t>(to, from, count);
        } else if (count >= 4) {
            CopyWord<uint32_t>(to, from, count);
        } else {
            for (size_t i = 0; i < count; ++i) to[i] = from[i];
        }
    }

private:
    template <typename Word>
    static void CopyWord(char* to, const char* from, size_t count) {
        Word first;
        Word last;
        std::memcpy(&first, from, sizeof(Word));
        std::memcpy(&last, from + count - sizeof(Word), sizeof(Word));
        std::memcpy(to, &first, sizeof(Word));
        std::memcpy(to + count - sizeof(Word), &last, sizeof(Word));
    }

    using Block = std::unique_ptr<char[], WipedDelete>;

    // `length` bytes (more than none) at the end of the last block, or of a new one.
    char* Room(size_t length) {
        if (static_cast<size_t>(limit_ - free_) < length) return RoomInNewBlock(length);
        char* room = free_;
        free_ += length;
        return room;
    }
    char* RoomInNewBlock(size_t length);
    void AddBlock(size_t size);

    // The first block is held here, so that a list whose texts fit one block (a loaded page's
    // always do) makes no list of blocks at all.
    Block first_;
    // Made only for a list that outgrows its first block (a page built text by text), so that a
    // loaded page pays one pointer for it.
    std::unique_ptr<std::vector<Block>> more_;
    size_t lastSize_ = 0;  // of the last block made
    // The unused end of the last block.
    char* free_ = nullptr;
    char* limit_ = nullptr;
};

// A list of records whose texts the list keeps (Fields, ExactFields): used like a vector of
// Record, each record's texts in the list's TextStore. `List` is the list itself, whose
// push_back copies one record of any list in.
//
// The records are plain bytes (texts, numbers, flags), kept in room the list manages: a list
// reserved with its texts' room (a loaded page's, a copy's) keeps them at the start of the
// texts' block, so that records and texts are one allocation; one that outgrows that room moves
// them to room of their own.
template <typename List, typename Record>
class TextList {
    static_assert(std::is_trivially_copyable_v<Record> && std::is_trivially_destructible_v<Record>,
                  "a list's records are moved as bytes and never destroyed one by one");
    static_assert(alignof(Record) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "a block's start is aligned for a record");

public:
    using value_type = Record;
    using iterator = Record*;
    using const_iterator = const Record*;

    size_t size() const { return size_; }
    // How many records the list holds room for.
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    Record& operator[](size_t at) { return records_[at]; }
    const Record& operator[](size_t at) const { return records_[at]; }
    Record& at(size_t at) { return records_[Checked(at)]; }
    const Record& at(size_t at) const { return records_[Checked(at)]; }
    const Record& back() const { return records_[size_ - 1]; }
    iterator begin() { return records_; }
    iterator end() { return records_ + size_; }
    const_iterator begin() const { return records_; }
    const_iterator end() const { return records_ + size_; }
    const Record* data() const { return records_; }

    // Room for `count` records whose texts take `textBytes` in all (TextRoom of each), so that
    // adding them allocates nothing more; where both need more room, one block holds both.
    void reserve(size_t count, size_t textBytes = 0) {
        const bool moreRecords = count > capacity_;
        if (moreRecords && textBytes > texts_.Left()) {
            char* head = texts_.ReserveAfterHead(RecordBytes(count), textBytes);
            MoveRecords(reinterpret_cast<Record*>(head), count, nullptr);
        } else if (moreRecords) {
            GrowRecords(count);
        } else {
            texts_.Reserve(textBytes);
        }
    }

    // `text` copied into this list's texts, for a record of this list only.
    Text Keep(std::string_view text) { return texts_.Keep(text); }
    // `length` bytes of this list's texts, written by `fill(char* room)`, for a record of this
    // list only.
    template <typename Fill>
    Text Make(size_t length, Fill&& fill) {
        return texts_.Make(length, std::forward<Fill>(fill));
    }
    // The bytes of this list's texts that a text of `length` bytes takes, for reserve.
    static constexpr size_t TextRoom(size_t length) { return TextStore::TextRoom(length); }
    // Zeroes the bytes of `text`, a text of this list's records: a password's plain value once
    // its sealed form has taken its place.
    void Wipe(Text text) noexcept { WipeBytes(const_cast<char*>(text.data()), text.size()); }
    // Room for a text of `length` bytes among this list's texts, for a record of this list only,
    // written where the returned pointer points before `text` is read (TextStore::Place).
    char* Place(size_t length, Text& text) { return texts_.Place(length, text); }

protected:
    TextList() = default;
    TextList(const TextList&) = delete;
    // The blocks move with their bytes, so the records' texts stay where they are, and so do the
    // records kept in a block; the list moved from is left empty.
    TextList(TextList&& other) noexcept
        : records_(std::exchange(other.records_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          ownRecords_(std::move(other.ownRecords_)),
          texts_(std::move(other.texts_)) {}
    TextList& operator=(const TextList&) = delete;
    TextList& operator=(TextList&& other) noexcept {
        if (this == &other) return *this;
        records_ = std::exchange(other.records_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        ownRecords_ = std::move(other.ownRecords_);
        texts_ = std::move(other.texts_);
        return *this;
    }
    ~TextList() = default;

    // Every record gone; their texts stay where they are until the list goes.
    void DropRecords() noexcept { size_ = 0; }

    // A record with no texts at the end; a full list's records move to room twice as large.
    Record& AddRecord() {
        if (size_ == capacity_) GrowRecords(capacity_ < 4 ? 4 : capacity_ * 2);
        Record* added = ::new (static_cast<void*>(records_ + size_)) Record();
        ++size_;
        return *added;
    }

    // This list made a copy of `records` (of any list, or written down whole).
    template <typename Records>
    List& AssignFrom(const Records& records, size_t moreTextBytes = 0) {
        List& self = *static_cast<List*>(this);
        if (static_cast<const void*>(&records) != this) {
            List made;
            made.AppendAll(records, moreTextBytes);
            self = std::move(made);
        }
        return self;
    }

    // Appends copies of `records` (of any list, or written down whole), all their texts, and
    // `moreTextBytes` for texts kept after them, in one block with the records.
    template <typename Records>
    void AppendAll(const Records& records, size_t moreTextBytes = 0) {
        reserve(size() + records.size(), TextStore::RoomOfAll(records) + moreTextBytes);
        for (const auto& record : records) static_cast<List*>(this)->push_back(record);
    }

private:
    size_t Checked(size_t at) const {
        if (at >= size_) throw std::out_of_range("no record at this index");
        return at;
    }
    static size_t RecordBytes(size_t count) {
        if (count > std::numeric_limits<size_t>::max() / 2 / sizeof(Record)) throw std::bad_alloc();
        return count * sizeof(Record);
    }
    void GrowRecords(size_t capacity) {
        std::unique_ptr<char[]> room(new char[RecordBytes(capacity)]);
        Record* const to = reinterpret_cast<Record*>(room.get());
        MoveRecords(to, capacity, std::move(room));
    }
    // The records to `to`, room for `capacity`; `own` is that room when it is the list's own,
    // and null when it lies in a block of the texts.
    void MoveRecords(Record* to, size_t capacity, std::unique_ptr<char[]> own) noexcept {
        if (size_ > 0) std::memcpy(static_cast<void*>(to), records_, size_ * sizeof(Record));
        records_ = to;
        capacity_ = capacity;
        ownRecords_ = std::move(own);
    }

    Record* records_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    // The records' room when it is not in a block of the texts.
    std::unique_ptr<char[]> ownRecords_;
    TextStore texts_;
};

// The fields of one page, in order, and the texts they hold. Used like a vector of FieldRecord;
// a field's texts are set through Keep (or the adding calls), which copy them into this list.
//
// The list of a page (PageRecord::fields) also keeps the page's own texts, its title and URL,
// among its texts, so that a loaded page's records and texts are one block. They belong to the
// page, not to the fields: assigning the list or clearing it replaces the fields alone and keeps
// them; a copy of the list holds copies of them (a copy of the page's list is the copy of the
// page's); a list moved from is left empty, its page's texts too, as they go with its store.
class Fields : public TextList<Fields, FieldRecord> {
public:
    Fields() = default;
    Fields(std::initializer_list<FieldInit> fields) { AppendAll(fields); }
    Fields(const Fields& other) : TextList() {
        AppendAll(other, PageTextsRoom(other));
        KeepPageTexts(other);
    }
    Fields(Fields&& other) noexcept
        : TextList(std::move(other)),
          pageTexts_{std::exchange(other.pageTexts_[0], kNoText),
                     std::exchange(other.pageTexts_[1], kNoText)} {}
    Fields& operator=(const Fields& other) { return AssignFrom(other, PageTextsRoom(*this)); }
    Fields& operator=(Fields&& other);
    Fields& operator=(std::initializer_list<FieldInit> fields) {
        return AssignFrom(fields, PageTextsRoom(*this));
    }
    ~Fields() = default;

    // Every field gone, each value's bytes zeroed (one may be a password's); the page's texts
    // stay. Nothing is allocated: the fields' room is kept until the list is assigned or goes.
    void clear() noexcept;

    // A field with no texts, to be filled in place.
    FieldRecord& emplace_back() { return AddRecord(); }
    FieldRecord& emplace_back(std::string_view key, std::string_view type, std::string_view value,
                              int32_t checked = 0, bool sealed = false);
    void push_back(const FieldInit& field) {
        emplace_back(field.key, field.type, field.value, field.checked, field.sealed);
    }
    // A copy of a field of any list, its texts copied into this one.
    void push_back(const FieldRecord& field) {
        emplace_back(field.key, field.type, field.value, field.checked, field.sealed);
    }

    // A type text: one of the types that forms have (text, password, checkbox...) is kept once
    // for all lists, as most fields' types are a few such words; any other is kept as Keep does.
    // Each page keeping its own copy of every type makes reading a page of 100,000 inputs 1.17
    // times as long, past twice its bare walk; a restore's index judges each run of one type
    // once by its address.
    Text KeepType(std::string_view type) {
        const Text known = KnownType(type);
        return known.empty() ? Keep(type) : known;
    }
    // The text kept for all lists of a type that forms have, or the empty text; and the same for
    // a type as the data file carries it (scrambled).
    static Text KnownType(std::string_view type);
    static Text KnownScrambledType(std::string_view scrambled);

    // Two lists are equal when their fields are, text for text.
    bool operator==(const Fields& other) const;
    bool operator!=(const Fields& other) const { return !(*this == other); }

private:
    friend class TextList<Fields, FieldRecord>;
    template <int Which>
    friend class RecordText;
    friend struct PageRecord;

    static size_t PageTextsRoom(const Fields& of) {
        return TextRoom(of.pageTexts_[0].size()) + TextRoom(of.pageTexts_[1].size());
    }
    // Copies of the page texts of `of` (another list) kept here.
    void KeepPageTexts(const Fields& of) {
        pageTexts_[0] = Keep(of.pageTexts_[0]).View();
        pageTexts_[1] = Keep(of.pageTexts_[1]).View();
    }
    // Everything of `other`, its page's texts included (a page moved or assigned whole).
    void TakeAll(Fields&& other) noexcept {
        TextList::operator=(std::move(other));
        pageTexts_[0] = std::exchange(other.pageTexts_[0], kNoText);
        pageTexts_[1] = std::exchange(other.pageTexts_[1], kNoText);
    }

    static constexpr std::string_view kNoText = "";
    // The title and the URL of the page whose fields these are, views of the list's texts. Their
    // lengths are at hand here, as a lookup by URL compares the lengths of every page's first.
    std::string_view pageTexts_[2] = {kNoText, kNoText};
};

// A field's texts exactly as the page gave them (generalized UTF-8, store/Wtf8.h: lone surrogates
// and null characters kept), where their ANSI forms lost something (a character the code page
// lacks, a lone surrogate, all from a null character on). An empty text is none: its ANSI form
// is exact. Its texts are kept by the list that holds it, as a FieldRecord's are.
struct ExactField {
    uint32_t field = 0;  // the field's index in its page's list
    Text key;            // "<ordinal>_<name>" with the exact name
    Text type;
    Text value;  // for a password: see `valueSealed`
    // As FieldRecord::sealed: the value is a password's in its sealed form (seal prefix, then
    // the sealed UTF-8 bytes), never its plain text.
    bool valueSealed = false;
};

// An exact field written down whole, for building a list: it owns its texts, which the list
// copies in.
struct ExactFieldInit {
    uint32_t field = 0;
    std::string key;
    std::string type;
    std::string value;
    bool valueSealed = false;
};

// The exact fields of one page, by rising field index, and the texts they hold. Used like a
// vector of ExactField; texts are set through Keep or the adding calls, as for Fields.
class ExactFields : public TextList<ExactFields, ExactField> {
public:
    ExactFields() = default;
    ExactFields(std::initializer_list<ExactFieldInit> fields) { AppendAll(fields); }
    ExactFields(const ExactFields& other) : TextList() { AppendAll(other); }
    ExactFields(ExactFields&& other) noexcept = default;
    ExactFields& operator=(const ExactFields& other) { return AssignFrom(other); }
    ExactFields& operator=(ExactFields&& other) noexcept = default;
    ExactFields& operator=(std::initializer_list<ExactFieldInit> fields) {
        return AssignFrom(fields);
    }
    ~ExactFields() = default;

    // A field with no texts, to be filled in place through Keep.
    ExactField& emplace_back(uint32_t field) {
        ExactField& added = AddRecord();
        added.field = field;
        return added;
    }
    ExactField& emplace_back(uint32_t field, std::string_view key, std::string_view type,
                             std::string_view value, bool valueSealed = false);
    void push_back(const ExactFieldInit& f) {
        emplace_back(f.field, f.key, f.type, f.value, f.valueSealed);
    }
    void push_back(const ExactField& f) {
        emplace_back(f.field, f.key, f.type, f.value, f.valueSealed);
    }

private:
    friend class TextList<ExactFields, ExactField>;
};

// A page's texts exactly as the page gave them, where their ANSI forms lost something.
struct ExactTexts {
    std::string title;
    std::string url;
    ExactFields fields;  // by rising field index

    // The page's exact texts were lost to damage in the file: its URL in the code page may stand
    // for an address that it cannot tell from another, so that it is found by no address that
    // has an exact form (IsPageAt), and a save writes it so again.
    bool lost = false;

    // The exact texts of the field at `index`, or nullptr.
    const ExactField* Field(uint32_t index) const;
    bool Empty() const { return !lost && title.empty() && url.empty() && fields.empty(); }
};

// Writes `text` to `out`, for the texts' operator<< (this header has no <ostream>).
std::ostream& WriteText(std::ostream& out, std::string_view text);

// The title (Which 0) or the URL (Which 1) of a page, PageRecord::title and ::url: read like a
// Text, set by assignment, which keeps the text given among the page's texts (in its field
// list, see Fields). It is part of its page and is never made apart from it.
template <int Which>
class RecordText {
public:
    RecordText(const RecordText&) = delete;
    // The text given copied into the page, which may be a text of this very page.
    RecordText& operator=(std::string_view text) {
        list_->pageTexts_[Which] = list_->Keep(text).View();
        return *this;
    }
    RecordText& operator=(const RecordText& other) { return *this = other.View(); }
    // `length` bytes written by `fill(char* room)`, kept in the page.
    template <typename Fill>
    void Make(size_t length, Fill&& fill) {
        list_->pageTexts_[Which] = list_->Make(length, std::forward<Fill>(fill)).View();
    }

    operator std::string_view() const { return View(); }
    std::string_view View() const { return list_->pageTexts_[Which]; }
    size_t size() const { return View().size(); }
    bool empty() const { return View().empty(); }
    size_t find(std::string_view text, size_t from = 0) const { return View().find(text, from); }
    // A copy of its own.
    std::string Copy() const { return std::string(View()); }

    friend bool operator==(const RecordText& a, const RecordText& b) {
        return a.View() == b.View();
    }
    friend bool operator==(const RecordText& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(std::string_view a, const RecordText& b) { return a == b.View(); }
    friend bool operator!=(const RecordText& a, const RecordText& b) { return !(a == b); }
    friend bool operator!=(const RecordText& a, std::string_view b) { return !(a == b); }
    friend bool operator!=(std::string_view a, const RecordText& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& out, const RecordText& text) {
        return WriteText(out, text.View());
    }

private:
    friend struct PageRecord;
    explicit RecordText(Fields& list) : list_(&list) {}

    Fields* list_;
};

struct FrameRecord;
// The frames of a page, by their place in the page, as a capture found them (depth first).
using PageFrames = std::vector<FrameRecord>;

// The snapshot of one page. Two records are equal when their URLs are identical byte for byte.
//
// Its title and URL are kept with its fields' texts, in one store with its records (a loaded
// page is one block): a copy holds copies of them, a page moved takes them along, and replacing
// or clearing its fields keeps them.
struct PageRecord {
    Fields fields;
    RecordText<0> title{fields};
    RecordText<1> url{fields};
    // The exact texts, shared between copies and never changed once made (a change makes new
    // ones); null when every text's ANSI form is exact, as in files of earlier versions.
    std::shared_ptr<const ExactTexts> exact;
    // The fields of the page's frames, each frame's with its place and address; shared between
    // copies and never changed once made, as the exact texts are; null for a page captured
    // without frames, as in files of earlier versions.
    std::shared_ptr<const PageFrames> frames;

    PageRecord() = default;
    PageRecord(const PageRecord& other)
        : fields(other.fields), exact(other.exact), frames(other.frames) {}
    PageRecord(PageRecord&& other) noexcept
        : fields(std::move(other.fields)),
          exact(std::move(other.exact)),
          frames(std::move(other.frames)) {}
    PageRecord& operator=(const PageRecord& other) {
        if (this != &other) {
            Fields made(other.fields);
            fields.TakeAll(std::move(made));
            exact = other.exact;
            frames = other.frames;
        }
        return *this;
    }
    PageRecord& operator=(PageRecord&& other) noexcept {
        if (this != &other) {
            fields.TakeAll(std::move(other.fields));
            exact = std::move(other.exact);
            frames = std::move(other.frames);
        }
        return *this;
    }
    ~PageRecord() = default;

    std::string_view ExactUrl() const { return exact ? std::string_view(exact->url) : ""; }

    bool operator==(const PageRecord& other) const { return url == other.url; }
    bool operator!=(const PageRecord& other) const { return !(*this == other); }
};

// The fields of one frame of a page: its index path from the top document down ("0/2": the
// third frame of the first frame), and its document's URL, title and fields as a page's, keyed
// by the ordinals of the frame's own document. A frame's record has no frames of its own: those
// within it are the page's, each at its own path.
struct FrameRecord {
    std::string path;
    PageRecord page;
};

// The count of the fields of a page's frames.
inline size_t FrameFieldCount(const PageRecord& page) {
    size_t count = 0;
    if (page.frames) {
        for (const FrameRecord& frame : *page.frames) count += frame.page.fields.size();
    }
    return count;
}

}  // namespace ew::store
