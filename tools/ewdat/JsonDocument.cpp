// The JSON that build reads, parsed into a document that is taken apart without allocating.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "EwdatInternal.h"
#include "JsonTexts.h"

namespace ew::ewdat::detail {

namespace {

// A member's name as a message shows it: as it is when it is a plain word, else quoted.
std::string MemberName(const std::string& key) {
    bool word = !key.empty();
    for (char ch : key) {
        word = word && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= '0' && ch <= '9') || ch == '_');
    }
    if (word) return key;
    return Quoted(key);
}

// Builds the document from the parser's events, and names the member whose number cannot be
// held when that is what stops it ("pages[0].fields[2].checked"). Only the values that the
// reader looks at are kept: those down to a field's members, a container there kept empty (its
// kind is all that is asked of it), so that TakeApart goes no deeper than that, whatever the
// text's nesting.
class DocumentBuilder {
public:
    DocumentBuilder(JsonDocument& document, const std::string& path, size_t size)
        : document_(document), path_(path), size_(size) {}

    bool null() { return Add(Json(nullptr)); }
    bool boolean(bool value) { return Add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return Add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return Add(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        return Add(Json(value));
    }
    bool string(Json::string_t& value) { return Add(Json(std::move(value))); }
    bool binary(Json::binary_t&) { return Add(Json(nullptr)); }  // never in a JSON text
    bool start_object(size_t) { return Open(false); }
    bool start_array(size_t) { return Open(true); }
    bool key(Json::string_t& key) {
        levels_.back().key = key;
        return true;
    }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    bool parse_error(size_t, const std::string&, const Json::exception& error) {
        if (const auto* parse = dynamic_cast<const Json::parse_error*>(&error)) {
            // The parser counts the bytes from 1, and the end as one past the last.
            const size_t at = parse->byte == 0 ? 0 : parse->byte - 1;
            FailAt(path_, "not valid JSON at byte " + std::to_string(at) +
                              (at >= size_ ? " (its end)" : ""));
        }
        if (!dynamic_cast<const Json::out_of_range*>(&error)) FailAt(path_, "not valid JSON");
        // A number beyond what a double holds (1e999, or 400 digits).
        // The document's members lie four levels deep; a deeper path is not shown whole.
        constexpr size_t kShownLevels = 8;
        std::string where;
        for (size_t i = 0; i < levels_.size() && i < kShownLevels; ++i) {
            const Level& level = levels_[i];
            if (level.array) {
                where += "[" + std::to_string(level.index) + "]";
            } else {
                where += (where.empty() ? "" : ".") + MemberName(level.key);
            }
        }
        if (levels_.size() > kShownLevels) where += "...";
        if (where.empty()) FailAt(path_, "a number out of range");
        FailAt(path_, where + " is a number out of range");
    }

private:
    // The document, its pages, a page, its frames, a frame, its fields, a field, its exact
    // texts: those are the deepest values the reader looks at.
    static constexpr size_t kKeptLevels = 8;

    struct Level {
        bool array = false;
        std::string key;   // in an object: the member being read
        size_t index = 0;  // in an array: the element being read
    };

    // Whether a value that comes now is kept: every container open is, and it is no deeper
    // than a field's members.
    bool Keeping() const { return kept_.size() == levels_.size() && levels_.size() <= kKeptLevels; }

    // Puts a new value (a plain one, or a container still empty) in its place; null when it is
    // not kept.
    Json* Place(Json value) {
        if (!Keeping()) return nullptr;
        if (kept_.empty()) {
            document_.root = std::move(value);
            return &document_.root;
        }
        Json& container = *kept_.back();
        if (container.is_array()) {
            Json::array_t& elements = container.get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        // A name given twice keeps its first place and its last value, as the library's own
        // parser does.
        Json& member = container[levels_.back().key];
        TakeApart(member);
        member = std::move(value);
        return &member;
    }

    bool Add(Json value) {
        Place(std::move(value));
        Next();
        return true;
    }

    bool Open(bool array) {
        Json* placed = Place(array ? Json::array() : Json::object());
        levels_.push_back({array, {}, 0});
        if (placed) kept_.push_back(placed);
        return true;
    }

    bool Close() {
        if (kept_.size() == levels_.size()) kept_.pop_back();
        levels_.pop_back();
        Next();
        return true;
    }

    // A value of an array was read: the next one has the next index.
    void Next() {
        if (!levels_.empty() && levels_.back().array) ++levels_.back().index;
    }

    JsonDocument& document_;
    const std::string& path_;
    const size_t size_;
    std::vector<Level> levels_;
    std::vector<Json*> kept_;  // the containers open that are kept, outermost first
};

}  // namespace

// Empties a value's containers from the bottom up. The library takes a tree apart through a list
// of its values that it allocates, which throws again when memory has run out, and a destructor
// that throws while the first std::bad_alloc unwinds ends the program. Here each container is
// emptied only once its elements are, so that no value destroyed has anything left to take apart.
void TakeApart(Json& value) noexcept {
    if (value.is_array()) {
        Json::array_t& elements = value.get_ref<Json::array_t&>();
        for (Json& element : elements) TakeApart(element);
        elements.clear();
    } else if (value.is_object()) {
        Json::object_t& members = value.get_ref<Json::object_t&>();
        for (auto& member : members) TakeApart(member.second);
        members.clear();
    }
}

void ParseJson(const std::string& text, const std::string& path, JsonDocument& document) {
    // Lone surrogates, which exact texts may hold, in a form the library reads (ExactText).
    const std::string readable = ReadableSurrogates(text);
    DocumentBuilder builder(document, path, readable.size());
    Json::sax_parse(readable, &builder);
}

}  // namespace ew::ewdat::detail
