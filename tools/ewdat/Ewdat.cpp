#include "Ewdat.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>

#include "CodePage.h"
#include "store/DataFile.h"
#include "store/PageStore.h"

namespace ew::ewdat {

namespace {

using Json = nlohmann::ordered_json;
using Status = store::DecodeResult::Status;

constexpr size_t kSealPrefixLength = sizeof(store::kSealPrefix) - 1;
constexpr char kUsage[] =
    "usage: ewdat dump [--codepage N] FILE | check [--codepage N] FILE"
    " | build [--codepage N] [--plain-passwords] JSON FILE | remove [--codepage N] FILE URL";

// Ends the command with one line on stderr.
struct Failure {
    int code;
    std::string message;
};

[[noreturn]] void Fail(int code, std::string message) { throw Failure{code, std::move(message)}; }

[[noreturn]] void FailAt(const std::string& file, std::string what, int code = kError) {
    Fail(code, file + ": " + what);
}

struct Command {
    std::string name;
    unsigned codePageNumber = 0;
    std::unique_ptr<CodePage> codePage;
    bool plainPasswords = false;
    std::vector<std::string> operands;
};

Command Parse(const std::vector<std::string>& args) {
    if (args.empty()) Fail(kError, kUsage);
    Command command;
    command.name = args[0];
    size_t operandCount = 0;
    if (command.name == "dump" || command.name == "check") {
        operandCount = 1;
    } else if (command.name == "build" || command.name == "remove") {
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
        if (option == "--codepage") {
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
    command.codePage = OpenCodePage(command.codePageNumber);
    if (!command.codePage) {
        Fail(kError, "code page " + std::to_string(command.codePageNumber) + " is not known here");
    }
    return command;
}

std::string ReadFile(Environment& env, const std::string& path) {
    store::FileRead file = env.files.ReadAll(env.nativePath(path));
    if (file.status == store::FileRead::Status::NotFound)
        FailAt(path, "cannot be read: no such file");
    if (!file.Ok()) FailAt(path, "cannot be read: " + file.reason);
    return std::move(file.bytes);
}

std::string NewerMessage(uint32_t version) {
    return "version " + std::to_string(version) + " is newer than " +
           std::to_string(store::kFormatVersion) + "; not read";
}

std::string DamageMessage(const store::DecodeResult& r) {
    return "damaged at byte " + std::to_string(r.damageOffset) + ": " + r.damage + "; " +
           std::to_string(r.pages.size()) + " complete pages before it";
}

std::string CodePageName(const Command& c) {
    return "code page " + std::to_string(c.codePageNumber);
}

// ---- dump

int Dump(const Command& c, Environment& env, std::ostream& out, std::ostream& err) {
    const std::string& path = c.operands[0];
    const store::DecodeResult file = store::DecodeStore(ReadFile(env, path), &env.protection);
    if (file.status == Status::Newer) FailAt(path, NewerMessage(file.version), kNewer);

    auto text = [&](const std::string& bytes, const std::string& what) {
        std::optional<std::string> utf8 = c.codePage->ToUtf8(bytes);
        if (!utf8) FailAt(path, "the " + what + " is no text of " + CodePageName(c));
        return *utf8;
    };
    Json pages = Json::array();
    for (size_t p = 0; p < file.pages.size(); ++p) {
        const store::PageRecord& page = file.pages[p];
        const std::string where = " of page " + std::to_string(p + 1);
        Json fields = Json::array();
        for (size_t f = 0; f < page.fields.size(); ++f) {
            const store::FieldRecord& field = page.fields[f];
            const std::string fieldWhere = " of field " + std::to_string(f + 1) + where;
            Json entry;
            entry["key"] = text(field.key, "key" + fieldWhere);
            entry["type"] = text(field.type, "type" + fieldWhere);
            if (field.sealed) {
                entry["sealed"] = text(field.value.substr(kSealPrefixLength), "value" + fieldWhere);
            } else {
                entry["value"] = text(field.value, "value" + fieldWhere);
            }
            entry["checked"] = field.checked;
            fields.push_back(std::move(entry));
        }
        Json entry;
        entry["title"] = text(page.title, "title" + where);
        entry["url"] = text(page.url, "URL" + where);
        entry["fields"] = std::move(fields);
        pages.push_back(std::move(entry));
    }
    Json document;
    document["version"] = file.version;
    document["pages"] = std::move(pages);
    out << document.dump() << "\n";
    if (file.status == Status::Damaged) {
        err << "ewdat: " << path << ": " << DamageMessage(file) << "\n";
        return kDamagedOrMissing;
    }
    return kOk;
}

// ---- check

int Check(const Command& c, Environment& env, std::ostream& out) {
    // Nothing is unsealed for a check: the layout alone decides.
    const store::DecodeResult file = store::DecodeStore(ReadFile(env, c.operands[0]), nullptr);
    switch (file.status) {
        case Status::Newer:
            out << NewerMessage(file.version) << "\n";
            return kNewer;
        case Status::Damaged:
            out << DamageMessage(file) << "\n";
            return kDamagedOrMissing;
        case Status::Complete:
            break;
    }
    size_t fields = 0;
    for (const store::PageRecord& page : file.pages) fields += page.fields.size();
    out << "ok: " << file.pages.size() << " pages, " << fields << " fields\n";
    return kOk;
}

// ---- build

class JsonReader {
public:
    JsonReader(const Command& c, const std::string& path) : c_(c), path_(path) {}

    std::vector<store::PageRecord> Pages(const Json& document) {
        Object(document, "the document", {"version", "pages"});
        if (document.contains("version")) {
            const Json& version = document["version"];
            if (!version.is_number_integer() || version.get<int64_t>() != store::kFormatVersion) {
                Fail("\"version\" must be " + std::to_string(store::kFormatVersion));
            }
        }
        if (!document.contains("pages") || !document["pages"].is_array()) {
            Fail("\"pages\" must be an array");
        }
        std::vector<store::PageRecord> pages;
        const Json& list = document["pages"];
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
    store::FieldRecord Field(const Json& entry, const std::string& where) {
        Object(entry, where, {"key", "type", "value", "sealed", "checked"});
        store::FieldRecord field;
        field.key = Text(entry, "key", where);
        field.type = Text(entry, "type", where);
        if (entry.contains("value") && entry.contains("sealed")) {
            Fail(where + " has both \"value\" and \"sealed\"");
        }
        if (entry.contains("sealed")) {
            if (!store::IsPasswordType(field.type))
                Fail(where + ".sealed is only for a password field");
            field.value = std::string(store::kSealPrefix) + Text(entry, "sealed", where);
            field.sealed = true;
        } else if (entry.contains("value")) {
            field.value = Text(entry, "value", where);
        }
        if (entry.contains("checked")) {
            const Json& checked = entry["checked"];
            if (!checked.is_number_integer() ||
                checked.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                checked.get<int64_t>() > std::numeric_limits<int32_t>::max()) {
                Fail(where + ".checked must be a 32-bit integer");
            }
            field.checked = static_cast<int32_t>(checked.get<int64_t>());
        }
        return field;
    }

    void Object(const Json& value, const std::string& where,
                std::initializer_list<const char*> keys) {
        if (!value.is_object()) Fail(where + " must be an object");
        for (const auto& item : value.items()) {
            bool known = false;
            for (const char* key : keys) known = known || item.key() == key;
            if (!known) Fail(where + " has an unknown member \"" + item.key() + "\"");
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

int Build(const Command& c, Environment& env) {
    const std::string& jsonPath = c.operands[0];
    const std::string& path = c.operands[1];
    Json document;
    try {
        document = Json::parse(ReadFile(env, jsonPath));
    } catch (const Json::parse_error& e) {
        FailAt(jsonPath, "not valid JSON at byte " + std::to_string(e.byte));
    }
    std::vector<store::PageRecord> pages = JsonReader(c, jsonPath).Pages(document);

    // Like the plugin, never replace a file of a newer version.
    const store::FileRead existing = env.files.ReadAll(env.nativePath(path));
    if (existing.status == store::FileRead::Status::Failed) {
        FailAt(path, "cannot be read: " + existing.reason + "; not replaced");
    }
    if (existing.Ok()) {
        const store::DecodeResult old = store::DecodeStore(existing.bytes, nullptr);
        if (old.status == Status::Newer) {
            FailAt(path,
                   "version " + std::to_string(old.version) + " is newer than " +
                       std::to_string(store::kFormatVersion) + "; not replaced",
                   kNewer);
        }
    }
    std::optional<std::string> image = store::EncodeStore(pages, &env.protection, c.plainPasswords);
    if (!image) {
        FailAt(jsonPath,
               "a password \"value\" cannot be sealed here; give --plain-passwords to write "
               "it unsealed, as older files hold it");
    }
    if (!store::ReplaceFileAtomically(env.files, env.nativePath(path), *image)) {
        FailAt(path, "cannot be written");
    }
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
        FailAt(path,
               "version " + std::to_string(file.version) + " is newer than " +
                   std::to_string(store::kFormatVersion) + "; not changed",
               kNewer);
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
    if (!image || !store::ReplaceFileAtomically(env.files, env.nativePath(path), *image)) {
        FailAt(path, "cannot be written");
    }
    out << "removed \"" << *title << "\" " << *foundUrl << "\n";
    return kOk;
}

}  // namespace

int Run(const std::vector<std::string>& args, Environment& env, std::ostream& out,
        std::ostream& err) {
    try {
        Command command = Parse(args);
        if (command.name == "dump") return Dump(command, env, out, err);
        if (command.name == "check") return Check(command, env, out);
        if (command.name == "build") return Build(command, env);
        return Remove(command, env, out);
    } catch (const Failure& failure) {
        err << "ewdat: " << failure.message << "\n";
        return failure.code;
    } catch (const std::exception& e) {
        err << "ewdat: " << e.what() << "\n";
        return kError;
    }
}

}  // namespace ew::ewdat
