// build: a data file written from the JSON that dump writes.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "EwdatInternal.h"
#include "JsonTexts.h"
#include "TextCodePage.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/StoreFile.h"

namespace ew::ewdat::detail {

namespace {

// The value of an integer member when it lies in [min, max]; nullopt for any other value.
std::optional<int64_t> Integer(const Json& value, int64_t min, int64_t max) {
    if (value.is_number_unsigned()) {
        const uint64_t n = value.get<uint64_t>();
        if (max < 0 || n > static_cast<uint64_t>(max)) return std::nullopt;
        return static_cast<int64_t>(n);
    }
    if (!value.is_number_integer()) return std::nullopt;
    const int64_t n = value.get<int64_t>();
    if (n < min || n > max) return std::nullopt;
    return n;
}

class JsonReader {
public:
    JsonReader(const Command& c, const std::string& path) : c_(c), path_(path) {}

    std::vector<store::PageRecord> Pages(const Json& document) {
        Object(document, "the document", {"version", "pages"});
        // Every version the plugin reads is accepted (a dump gives the file's own); the file
        // written is always the current one.
        if (document.contains("version") &&
            !Integer(document["version"], 0, store::kFormatVersion)) {
            Fail("\"version\" must be a whole number from 0 to " +
                 std::to_string(store::kFormatVersion));
        }
        if (!document.contains("pages") || !document["pages"].is_array()) {
            Fail("\"pages\" must be an array");
        }
        std::vector<store::PageRecord> pages;
        const Json& list = document["pages"];
        pages.reserve(list.size());
        for (size_t p = 0; p < list.size(); ++p) {
            const std::string where = "pages[" + std::to_string(p) + "]";
            const Json& entry = list[p];
            Object(entry, where, {"title", "url", "exact", "fields", "frames"});
            store::PageRecord page = Document(entry, where);
            if (entry.contains("frames")) {
                const Json& frames = entry["frames"];
                if (!frames.is_array()) Fail(where + ".frames must be an array");
                auto read = std::make_shared<store::PageFrames>();
                for (size_t f = 0; f < frames.size(); ++f) {
                    const std::string at = where + ".frames[" + std::to_string(f) + "]";
                    Object(frames[f], at, {"path", "title", "url", "exact", "fields"});
                    const std::string path = ExactText(frames[f], "path", at);
                    if (!FramePath(path))
                        Fail(at + ".path must be indexes joined by /, as \"0/2\"");
                    read->push_back(store::FrameRecord{path, Document(frames[f], at)});
                }
                if (!read->empty()) page.frames = std::move(read);
            }
            pages.push_back(std::move(page));
        }
        return pages;
    }

private:
    // "0", "0/2": indexes from 0, no leading zero, joined by slashes.
    static bool FramePath(const std::string& path) {
        if (path.empty()) return false;
        size_t digits = 0;
        for (size_t i = 0; i <= path.size(); ++i) {
            if (i == path.size() || path[i] == '/') {
                if (digits == 0 || (digits > 1 && path[i - digits] == '0')) return false;
                digits = 0;
            } else if (path[i] >= '0' && path[i] <= '9' && digits < 9) {
                ++digits;
            } else {
                return false;
            }
        }
        return true;
    }

    // A page's, or a frame's, title, URL, exact texts and fields.
    store::PageRecord Document(const Json& entry, const std::string& where) {
        store::PageRecord page;
        page.title = Text(entry, "title", where);
        page.url = Text(entry, "url", where);
        auto exact = std::make_shared<store::ExactTexts>();
        if (entry.contains("exact")) {
            const Json& texts = entry["exact"];
            const std::string at = where + ".exact";
            Object(texts, at, {"title", "url"});
            exact->title = ExactText(texts, "title", at);
            exact->url = ExactText(texts, "url", at);
        }
        if (entry.contains("fields")) {
            const Json& fields = entry["fields"];
            if (!fields.is_array()) Fail(where + ".fields must be an array");
            page.fields.reserve(fields.size());
            for (size_t f = 0; f < fields.size(); ++f) {
                page.fields.push_back(Field(fields[f], where + ".fields[" + std::to_string(f) + "]",
                                            static_cast<uint32_t>(f), *exact));
            }
        }
        if (!exact->Empty()) page.exact = std::move(exact);
        return page;
    }

    // A field, the `index`-th of its page; its exact texts go to the page's.
    store::FieldInit Field(const Json& entry, const std::string& where, uint32_t index,
                           store::ExactTexts& exact) {
        Object(entry, where, {"key", "type", "value", "sealed", "checked", "exact"});
        store::FieldInit field;
        field.key = Text(entry, "key", where);
        field.type = Text(entry, "type", where);
        const auto value = [&](const Json& object, const std::string& at, bool exactly,
                               bool& sealed) {
            if (object.contains("value") && object.contains("sealed"))
                Fail(at + " has both \"value\" and \"sealed\"");
            const auto text = [&](const char* key) {
                return exactly ? ExactText(object, key, at) : Text(object, key, at);
            };
            sealed = object.contains("sealed");
            if (sealed) {
                if (!store::IsPasswordType(field.type))
                    Fail(at + ".sealed is only for a password field");
                return std::string(store::kSealPrefixText) + text("sealed");
            }
            return object.contains("value") ? text("value") : std::string();
        };
        field.value = value(entry, where, false, field.sealed);
        if (entry.contains("exact")) {
            const Json& texts = entry["exact"];
            const std::string at = where + ".exact";
            Object(texts, at, {"key", "type", "value", "sealed"});
            store::ExactFieldInit exactField;
            exactField.field = index;
            exactField.key = ExactText(texts, "key", at);
            exactField.type = ExactText(texts, "type", at);
            exactField.value = value(texts, at, true, exactField.valueSealed);
            if (!exactField.key.empty() || !exactField.type.empty() || !exactField.value.empty())
                exact.fields.push_back(std::move(exactField));
        }
        if (entry.contains("checked")) {
            const std::optional<int64_t> checked =
                Integer(entry["checked"], std::numeric_limits<int32_t>::min(),
                        std::numeric_limits<int32_t>::max());
            if (!checked) Fail(where + ".checked must be a 32-bit integer");
            field.checked = static_cast<int32_t>(*checked);
        }
        return field;
    }

    void Object(const Json& value, const std::string& where,
                std::initializer_list<const char*> keys) {
        if (!value.is_object()) Fail(where + " must be an object");
        for (const auto& item : value.items()) {
            bool known = false;
            for (const char* key : keys) known = known || item.key() == key;
            if (!known) {
                Fail(where + " has an unknown member " + Quoted(item.key()));
            }
        }
    }

    // A text of the page in the file's code page.
    std::string Text(const Json& object, const char* key, const std::string& where) {
        const std::string name = where + "." + key;
        if (!object.contains(key) || !object[key].is_string()) Fail(name + " must be a string");
        const std::string& utf8 = object[key].get_ref<const std::string&>();
        if (utf8.find('\0') != std::string::npos) {
            // A lone surrogate came from the parse as a null character and its digits.
            const bool lone = ExactFromJson(utf8).find('\0') == std::string::npos;
            Fail(name + (lone ? " holds a lone surrogate" : " holds a zero character"));
        }
        std::optional<std::string> bytes = c_.codePage->FromUtf8(utf8);
        if (!bytes) Fail(name + " cannot be written in " + CodePageName(c_));
        return *bytes;
    }

    // An exact text, as the page gave it (generalized UTF-8: UTF-8, as the parser has checked,
    // and its lone surrogates; null characters kept); "" when there is none, as for a text that
    // the code page carries.
    std::string ExactText(const Json& object, const char* key, const std::string& where) {
        if (!object.contains(key)) return std::string();
        const std::string name = where + "." + key;
        if (!object[key].is_string()) Fail(name + " must be a string");
        return ExactFromJson(object[key].get_ref<const std::string&>());
    }

    [[noreturn]] void Fail(const std::string& what) { FailAt(path_, what); }

    const Command& c_;
    const std::string& path_;
};

}  // namespace

int Build(const Command& c, Environment& env) {
    const std::string& jsonPath = c.operands[0];
    const std::string& path = c.operands[1];
    if (SameFile(env, jsonPath, path))
        FailAt(path, "is the JSON file itself; build writes the data file into another file");
    std::vector<store::PageRecord> pages;
    {
        JsonDocument document;
        ParseJson(ReadFile(env, jsonPath), jsonPath, document);
        pages = JsonReader(c, jsonPath).Pages(document.root);
    }

    // Sealed before the lock is taken: a seal can take its time.
    std::optional<std::string> image = store::EncodeStore(pages, &env.protection, c.plainPasswords);
    if (!image) {
        FailAt(jsonPath,
               "a password \"value\" cannot be sealed here; give --plain-passwords to write "
               "it unsealed, as older files hold it");
    }
    CheckWritable(env, path);
    const std::unique_ptr<store::FileLock> lock = LockFor(env, path);
    RefuseToReplaceNewer(env, path);
    RefuseToReplaceReadOnly(env, path);
    WriteFile(env, path, *image);
    return kOk;
}

}  // namespace ew::ewdat::detail
