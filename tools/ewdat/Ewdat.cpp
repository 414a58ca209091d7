#include "Ewdat.h"

#include <cstdint>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "CodePage.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/Salvage.h"
#include "store/Validate.h"

namespace ew::ewdat {

namespace {

using Json = nlohmann::ordered_json;
using Status = store::DecodeResult::Status;

// A later writer may count the version up, but never this far: the first four bytes of a text,
// an image or an archive read as a number beyond it.
constexpr uint32_t kLastPlausibleVersion = 0xFFFF;

constexpr char kUsage[] =
    "usage: ewdat dump [--codepage N] FILE | check [--codepage N] FILE"
    " | build [--codepage N] [--plain-passwords] JSON FILE | remove [--codepage N] FILE URL"
    " | salvage DAMAGED OUT | help";

std::string HelpText() {
    return "ewdat reads, checks, writes, edits and salvages Entrywarden's data file,\n"
           "Entrywarden.dat.\n"
           "\n"
           "  ewdat dump [--codepage N] FILE        the file as JSON (UTF-8) on standard output\n"
           "  ewdat check [--codepage N] FILE       whether the file reads whole: its pages and\n"
           "                                        fields, or where it is damaged\n"
           "  ewdat build [--codepage N] [--plain-passwords] JSON FILE\n"
           "                                        writes FILE anew from JSON in dump's format\n"
           "  ewdat remove [--codepage N] FILE URL  drops the first page of that URL (letters\n"
           "                                        A to Z in either case)\n"
           "  ewdat salvage DAMAGED OUT             writes every complete page found in DAMAGED,\n"
           "                                        also those after the damage, into OUT (a new\n"
           "                                        file), and says how many and from where\n"
           "  ewdat help, ewdat --help              this text\n"
           "\n"
           "  --codepage N       the code page of the file's texts: the plugin writes them in\n"
           "                     its system's ANSI code page (950 for Traditional Chinese).\n"
           "                     Here the default is " +
           std::to_string(DefaultCodePage()) +
           ".\n"
           "  --plain-passwords  build: a password's \"value\" that cannot be sealed here (off\n"
           "                     Windows none can) is written unsealed, as older files hold it,\n"
           "                     instead of stopping the build; \"sealed\" values are always\n"
           "                     carried as they are.\n"
           "\n"
           "Exit status: 0 done; 1 a damaged file, no page for that URL, or no complete page to\n"
           "salvage (OUT not written); 2 an error (usage, I/O, not enough memory, a text the code\n"
           "page cannot carry), the file untouched; 3 a file of a newer version or no data file at\n"
           "all, neither read nor replaced.\n";
}

// Ends the command with one line on stderr.
struct Failure {
    int code;
    std::string message;
};

[[noreturn]] void Fail(int code, std::string message) { throw Failure{code, std::move(message)}; }

[[noreturn]] void FailAt(const std::string& file, std::string what, int code = kError) {
    Fail(code, file + ": " + what);
}

// "1 page", "2 pages".
std::string Count(uint64_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

struct Command {
    std::string name;
    unsigned codePageNumber = 0;
    std::unique_ptr<CodePage> codePage;
    bool plainPasswords = false;
    std::vector<std::string> operands;
};

bool IsHelp(const std::string& arg) { return arg == "help" || arg == "--help" || arg == "-h"; }

// The options that take the argument after them.
bool TakesValue(std::string_view option) { return option == "--codepage"; }

// Where the first operand lies among the arguments after the command, read as Parse reads them;
// found without allocating, for the message that must be written when no memory is left.
template <typename Args>
size_t FirstOperandAt(const Args& args, size_t count) {
    size_t i = 1;
    for (; i < count && std::string_view(args[i]).rfind("--", 0) == 0; ++i) {
        if (std::string_view(args[i]) == "--") return i + 1;
        if (TakesValue(args[i])) ++i;
    }
    return i;
}

Command Parse(const std::vector<std::string>& args) {
    if (args.empty()) Fail(kError, kUsage);
    Command command;
    command.name = args[0];
    if (IsHelp(command.name)) {
        command.name = "help";
        return command;
    }
    size_t operandCount = 0;
    if (command.name == "dump" || command.name == "check") {
        operandCount = 1;
    } else if (command.name == "build" || command.name == "remove" || command.name == "salvage") {
        operandCount = 2;
    } else {
        Fail(kError, "unknown command '" + command.name + "'; " + kUsage);
    }
    command.codePageNumber = DefaultCodePage();
    size_t i = 1;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& option = args[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option == "--help") {
            command.name = "help";
            return command;
        }
        // Salvage shows no text of the file: it has no code page to read them in.
        if (TakesValue(option) && command.name != "salvage") {
            if (i + 1 == args.size())
                Fail(kError, "--codepage needs a number; " + std::string(kUsage));
            const std::string& number = args[++i];
            unsigned long value = 0;
            bool valid = !number.empty() && number.size() <= 5 &&
                         number.find_first_not_of("0123456789") == std::string::npos;
            if (valid) value = std::stoul(number);
            if (!valid || value == 0 || value > 65535) {
                Fail(kError, "--codepage needs a code page number, not '" + number + "'");
            }
            command.codePageNumber = static_cast<unsigned>(value);
        } else if (option == "--plain-passwords" && command.name == "build") {
            command.plainPasswords = true;
        } else {
            Fail(kError, "unknown option '" + option + "' for " + command.name + "; " + kUsage);
        }
    }
    command.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (command.operands.size() != operandCount) Fail(kError, kUsage);
    if (command.name == "salvage") return command;
    command.codePage = OpenCodePage(command.codePageNumber);
    if (!command.codePage) {
        Fail(kError, "code page " + std::to_string(command.codePageNumber) + " is not known here");
    }
    return command;
}

// Why a file that is there could not be read, in one line.
std::string ReadFailure(Environment& env, const std::string& path, const store::FileRead& file) {
    if (env.isDirectory(path)) return "cannot be read: it is a directory";
    if (file.status == store::FileRead::Status::NotFound) return "cannot be read: no such file";
    const std::string reason = env.systemText(file.reason);
    return "cannot be read" + (reason.empty() ? std::string() : ": " + reason);
}

std::string ReadFile(Environment& env, const std::string& path) {
    store::FileRead file = env.files.ReadAll(env.nativePath(path));
    if (!file.Ok()) FailAt(path, ReadFailure(env, path, file));
    return std::move(file.bytes);
}

void WriteFile(Environment& env, const std::string& path, std::string_view image) {
    const store::FileDone done = store::ReplaceFileAtomically(env.files, env.nativePath(path), image);
    if (!done) {
        const std::string reason = env.systemText(done.reason);
        FailAt(path, "cannot be written" + (reason.empty() ? "" : ": " + reason));
    }
}

// Why a file of this version is not read; `outcome` says what is not done with it.
std::string UnreadableVersion(uint32_t version, const char* outcome) {
    if (version > kLastPlausibleVersion) {
        return "not an Entrywarden data file (its first four bytes would be version " +
               std::to_string(version) + "); " + outcome;
    }
    return "version " + std::to_string(version) + " is newer than " +
           std::to_string(store::kFormatVersion) + ", or the file is no Entrywarden data file; " +
           outcome;
}

std::string DamageMessage(size_t offset, const std::string& damage, uint64_t completePages) {
    return "damaged at byte " + std::to_string(offset) + ": " + damage + "; " +
           Count(completePages, "complete page") + " before it";
}

std::string CodePageName(const Command& c) {
    return "code page " + std::to_string(c.codePageNumber);
}

// ---- dump

int Dump(const Command& c, Environment& env, std::ostream& out, std::ostream& err) {
    const std::string& path = c.operands[0];
    const std::string bytes = ReadFile(env, path);
    const store::DecodeResult file = store::DecodeStore(bytes, &env.protection);
    if (file.status == Status::Newer)
        FailAt(path, UnreadableVersion(file.version, "not read"), kNewer);
    // Without its version a file holds nothing to show.
    if (file.status == Status::Damaged && bytes.size() < 4) {
        FailAt(path, DamageMessage(file.damageOffset, file.damage, 0), kDamagedOrMissing);
    }

    // The JSON is written out as text, not built as a tree of values: taking such a tree apart
    // allocates, which throws again while the first std::bad_alloc unwinds and ends the program.
    // A text is written as the JSON library writes a string value.
    auto text = [&](std::string& json, std::string_view raw, const std::string& what) {
        std::optional<std::string> utf8 = c.codePage->ToUtf8(raw);
        if (!utf8) FailAt(path, "the " + what + " is no text of " + CodePageName(c));
        json += Json(std::move(*utf8)).dump();
    };
    std::string json = "{\"version\":" + std::to_string(file.version) + ",\"pages\":[";
    std::string fields;
    for (size_t p = 0; p < file.pages.size(); ++p) {
        const store::PageRecord& page = file.pages[p];
        const std::string where = " of page " + std::to_string(p + 1);
        // A page's fields are converted before its title and URL, which they follow.
        fields.clear();
        for (size_t f = 0; f < page.fields.size(); ++f) {
            const store::FieldRecord& field = page.fields[f];
            const std::string fieldWhere = " of field " + std::to_string(f + 1) + where;
            fields += f == 0 ? "{\"key\":" : ",{\"key\":";
            text(fields, field.key, "key" + fieldWhere);
            fields += ",\"type\":";
            text(fields, field.type, "type" + fieldWhere);
            if (field.sealed) {
                fields += ",\"sealed\":";
                text(fields, field.value.substr(store::kSealPrefixText.size()), "value" + fieldWhere);
            } else {
                fields += ",\"value\":";
                text(fields, field.value, "value" + fieldWhere);
            }
            fields += ",\"checked\":" + std::to_string(field.checked) + "}";
        }
        json += p == 0 ? "{\"title\":" : ",{\"title\":";
        text(json, page.title, "title" + where);
        json += ",\"url\":";
        text(json, page.url, "URL" + where);
        json += ",\"fields\":[";
        json += fields;
        json += "]}";
    }
    json += "]}\n";
    out << json;
    if (file.status == Status::Damaged) {
        err << "ewdat: " << path << ": "
            << DamageMessage(file.damageOffset, file.damage, file.pages.size()) << "\n";
        return kDamagedOrMissing;
    }
    return kOk;
}

// ---- check

int Check(const Command& c, Environment& env, std::ostream& out) {
    // The layout alone decides: nothing is unsealed, converted or even copied, and the file is
    // looked at a piece at a time as it is read, never held whole.
    const std::string& path = c.operands[0];
    constexpr size_t kPieceBytes = 256 * 1024;
    store::PieceValidator validator;
    const store::FileRead read =
        env.files.ReadInPieces(env.nativePath(path), kPieceBytes,
                               [&validator](std::string_view piece) { validator.Take(piece); });
    if (!read.Ok()) FailAt(path, ReadFailure(env, path, read));
    const store::Validation file = validator.Finish();
    switch (file.status) {
        case Status::Newer:
            out << UnreadableVersion(file.version, "not read") << "\n";
            return kNewer;
        case Status::Damaged:
            out << DamageMessage(file.damageOffset, file.damage, file.pages) << "\n";
            return kDamagedOrMissing;
        case Status::Complete:
            break;
    }
    out << "ok: " << Count(file.pages, "page") << ", " << Count(file.fields, "field") << "\n";
    return kOk;
}

// ---- build

// A text quoted and escaped as JSON writes it, so that a control character cannot break a
// message's one line; a long one cut short.
std::string Quoted(const std::string& text) {
    constexpr size_t kShown = 60;
    // A character cut in two shows as U+FFFD.
    const std::string shown = text.size() <= kShown ? text : text.substr(0, kShown) + "...";
    return Json(shown).dump(-1, ' ', false, Json::error_handler_t::replace);
}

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

// A parsed JSON document, taken apart without allocating however it ends.
struct JsonDocument {
    Json root;
    JsonDocument() = default;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;
    ~JsonDocument() { TakeApart(root); }
};

// Builds the document from the parser's events, and names the member whose number cannot be
// held when that is what stops it ("pages[0].fields[2].checked"). Only the values that the
// reader looks at are kept: those down to a field's members, a container there kept empty (its
// kind is all that is asked of it), so that TakeApart goes no deeper than that, whatever the
// text's nesting.
class DocumentBuilder {
public:
    DocumentBuilder(JsonDocument& document, const std::string& path)
        : document_(document), path_(path) {}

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
            FailAt(path_, "not valid JSON at byte " + std::to_string(parse->byte));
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
    // The document, its pages, a page, its fields, a field: a field's members are the deepest
    // values the reader looks at.
    static constexpr size_t kKeptLevels = 5;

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
    std::vector<Level> levels_;
    std::vector<Json*> kept_;  // the containers open that are kept, outermost first
};

void ParseJson(const std::string& text, const std::string& path, JsonDocument& document) {
    DocumentBuilder builder(document, path);
    Json::sax_parse(text, &builder);
}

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
            Object(entry, where, {"title", "url", "fields"});
            store::PageRecord page;
            page.title = Text(entry, "title", where);
            page.url = Text(entry, "url", where);
            if (entry.contains("fields")) {
                const Json& fields = entry["fields"];
                if (!fields.is_array()) Fail(where + ".fields must be an array");
                page.fields.reserve(fields.size());
                for (size_t f = 0; f < fields.size(); ++f) {
                    page.fields.push_back(
                        Field(fields[f], where + ".fields[" + std::to_string(f) + "]"));
                }
            }
            pages.push_back(std::move(page));
        }
        return pages;
    }

private:
    store::FieldInit Field(const Json& entry, const std::string& where) {
        Object(entry, where, {"key", "type", "value", "sealed", "checked"});
        store::FieldInit field;
        field.key = Text(entry, "key", where);
        field.type = Text(entry, "type", where);
        if (entry.contains("value") && entry.contains("sealed")) {
            Fail(where + " has both \"value\" and \"sealed\"");
        }
        if (entry.contains("sealed")) {
            if (!store::IsPasswordType(field.type))
                Fail(where + ".sealed is only for a password field");
            field.value = std::string(store::kSealPrefixText) + Text(entry, "sealed", where);
            field.sealed = true;
        } else if (entry.contains("value")) {
            field.value = Text(entry, "value", where);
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

    std::string Text(const Json& object, const char* key, const std::string& where) {
        const std::string name = where + "." + key;
        if (!object.contains(key) || !object[key].is_string()) Fail(name + " must be a string");
        const std::string& utf8 = object[key].get_ref<const std::string&>();
        if (utf8.find('\0') != std::string::npos) Fail(name + " holds a zero character");
        std::optional<std::string> bytes = c_.codePage->FromUtf8(utf8);
        if (!bytes) Fail(name + " cannot be written in " + CodePageName(c_));
        return *bytes;
    }

    [[noreturn]] void Fail(const std::string& what) { FailAt(path_, what); }

    const Command& c_;
    const std::string& path_;
};

// Like the plugin, never replace a file of a newer version (nor what is no data file).
void RefuseToReplaceNewer(Environment& env, const std::string& path) {
    const store::FileRead existing = env.files.ReadAll(env.nativePath(path));
    if (existing.status == store::FileRead::Status::Failed) {
        FailAt(path, ReadFailure(env, path, existing) + "; not replaced");
    }
    if (existing.Ok()) {
        const store::Validation old = store::ValidateDataFile(existing.bytes);
        if (old.status == Status::Newer) {
            FailAt(path, UnreadableVersion(old.version, "not replaced"), kNewer);
        }
    }
}

int Build(const Command& c, Environment& env) {
    const std::string& jsonPath = c.operands[0];
    const std::string& path = c.operands[1];
    std::vector<store::PageRecord> pages;
    {
        JsonDocument document;
        ParseJson(ReadFile(env, jsonPath), jsonPath, document);
        pages = JsonReader(c, jsonPath).Pages(document.root);
    }

    RefuseToReplaceNewer(env, path);
    std::optional<std::string> image = store::EncodeStore(pages, &env.protection, c.plainPasswords);
    if (!image) {
        FailAt(jsonPath,
               "a password \"value\" cannot be sealed here; give --plain-passwords to write "
               "it unsealed, as older files hold it");
    }
    WriteFile(env, path, *image);
    return kOk;
}

// ---- remove

int Remove(const Command& c, Environment& env, std::ostream& out) {
    const std::string& path = c.operands[0];
    const std::string& urlUtf8 = c.operands[1];
    std::optional<std::string> url = c.codePage->FromUtf8(urlUtf8);
    if (!url) FailAt(path, "the URL cannot be written in " + CodePageName(c));

    // Nothing is unsealed: every other page goes back byte for byte, sealed values and older
    // plain ones alike.
    const store::DecodeResult file = store::DecodeStore(ReadFile(env, path), nullptr);
    if (file.status == Status::Newer) {
        FailAt(path, UnreadableVersion(file.version, "not changed"), kNewer);
    }
    if (file.status == Status::Damaged) {
        FailAt(path,
               "damaged at byte " + std::to_string(file.damageOffset) +
                   "; not rewritten (see ewdat check)",
               kDamagedOrMissing);
    }
    store::PageStore store;
    for (const store::PageRecord& page : file.pages) store.AppendPage(page);
    const store::PageRecord* found = store.FindPageByUrl(*url);
    if (!found) {
        out << "no page for " << urlUtf8 << "\n";
        return kDamagedOrMissing;
    }
    const store::PageRecord removed = *found;
    std::optional<std::string> title = c.codePage->ToUtf8(removed.title);
    std::optional<std::string> foundUrl = c.codePage->ToUtf8(removed.url);
    if (!title || !foundUrl) FailAt(path, "the page's texts are no text of " + CodePageName(c));
    store.RemovePage(removed);
    std::optional<std::string> image = store::EncodeStore(store.Pages(), nullptr, true);
    if (!image) FailAt(path, "cannot be written");
    WriteFile(env, path, *image);
    out << "removed \"" << *title << "\" " << *foundUrl << "\n";
    return kOk;
}

// ---- salvage

int Salvage(const Command& c, Environment& env, std::ostream& out) {
    const std::string& path = c.operands[0];
    const std::string& outPath = c.operands[1];
    // The damaged file may be the only copy of what cannot be found in it.
    if (env.nativePath(outPath) == env.nativePath(path)) {
        FailAt(outPath, "is the damaged file itself; salvage writes the pages into a new file");
    }
    const store::Salvaged found = store::SalvagePages(ReadFile(env, path));
    if (found.status == Status::Newer) {
        FailAt(path, UnreadableVersion(found.version, "not read"), kNewer);
    }
    const std::string state = found.status == Status::Complete
                                  ? "the file is not damaged"
                                  : "the file is damaged at byte " +
                                        std::to_string(found.damageOffset);
    if (found.pages.empty() && found.status == Status::Damaged) {
        out << "no complete page found (" << state << "); " << outPath << " not written\n";
        return kDamagedOrMissing;
    }
    RefuseToReplaceNewer(env, outPath);
    // Every page as the file carried it, sealed passwords and older plain ones alike.
    std::optional<std::string> image = store::EncodeStore(found.pages, nullptr, true);
    if (!image) FailAt(outPath, "cannot be written");
    WriteFile(env, outPath, *image);

    // "from bytes 8 to 186 (1 page) and 245 to 1029 (3 pages)": the last byte of each run.
    std::string from;
    for (size_t r = 0; r < found.runs.size(); ++r) {
        const store::SalvagedRun& run = found.runs[r];
        from += r == 0 ? " from bytes " : r + 1 == found.runs.size() ? " and " : ", ";
        from += std::to_string(run.from) + " to " + std::to_string(run.to - 1) + " (" +
                Count(run.pages, "page") + ")";
    }
    out << "recovered " << Count(found.pages.size(), "page") << " into " << outPath << from << "; "
        << state << "\n";
    return kOk;
}

}  // namespace

const char* FirstFile(int count, const char* const* args) {
    const size_t at = FirstOperandAt(args, static_cast<size_t>(count));
    return at < static_cast<size_t>(count) ? args[at] : "";
}

int NotEnoughMemory(std::ostream& err, std::string_view file) {
    // Written piece by piece: joining the pieces would need memory.
    err << "ewdat: ";
    if (!file.empty()) err << file << ": ";
    err << "not enough memory\n";
    return kError;
}

int Run(const std::vector<std::string>& args, Environment& env, std::ostream& out,
        std::ostream& err) {
    // The file a failure that names none is about: the first one the command reads.
    const size_t fileAt = FirstOperandAt(args, args.size());
    const std::string_view file = fileAt < args.size() ? args[fileAt] : std::string_view();
    try {
        Command command = Parse(args);
        int code = kOk;
        if (command.name == "help") {
            out << HelpText();
        } else {
            if (command.name == "dump") {
                code = Dump(command, env, out, err);
            } else if (command.name == "check") {
                code = Check(command, env, out);
            } else if (command.name == "build") {
                code = Build(command, env);
            } else if (command.name == "salvage") {
                code = Salvage(command, env, out);
            } else {
                code = Remove(command, env, out);
            }
        }
        // A dump cut short by a full disk must not pass for a whole one.
        if (!out.flush()) Fail(kError, "the standard output cannot be written");
        return code;
    } catch (const Failure& failure) {
        err << "ewdat: " << failure.message << "\n";
        return failure.code;
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory(err, file);
    } catch (const std::exception& e) {
        err << "ewdat: ";
        if (!file.empty()) err << file << ": ";
        err << e.what() << "\n";
        return kError;
    }
}

}  // namespace ew::ewdat
