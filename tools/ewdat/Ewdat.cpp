#include "Ewdat.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "JsonTexts.h"
#include "TextCodePage.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/Salvage.h"
#include "store/StoreFile.h"
#include "store/Validate.h"

namespace ew::ewdat {

namespace {

using Json = nlohmann::ordered_json;
using Status = store::DecodeResult::Status;
using Kind = Environment::Kind;

// A later writer may count the version up, but never this far: the first four bytes of a text,
// an image or an archive read as a number beyond it.
constexpr uint32_t kLastPlausibleVersion = 0xFFFF;

// The file is read through one buffer of this size, which stays in the processor's cache while
// the reader looks at it.
constexpr size_t kPieceBytes = 256 * 1024;

// As long as the plugin's save waits for another's to end: a save of a very large store takes
// well under a second, and a build of one no longer.
constexpr unsigned kLockWaitMilliseconds = 10000;

// The form of each command: its operands, and which options it takes.
struct Form {
    const char* name;
    const char* operands[2];
    size_t count;
    bool codePage;
    bool plainPasswords;
};

constexpr Form kForms[] = {
    {"dump", {"FILE"}, 1, true, false},
    {"check", {"FILE"}, 1, true, false},
    {"build", {"JSON", "FILE"}, 2, true, true},
    {"remove", {"FILE", "URL"}, 2, true, false},
    {"salvage", {"DAMAGED", "OUT"}, 2, false, false},
};

// "dump [--codepage N] FILE".
std::string Synopsis(const Form& form) {
    std::string text = form.name;
    if (form.codePage) text += " [--codepage N]";
    if (form.plainPasswords) text += " [--plain-passwords]";
    for (size_t i = 0; i < form.count; ++i) text += std::string(" ") + form.operands[i];
    return text;
}

std::string Usage() {
    std::string text = "usage: ewdat";
    for (const Form& form : kForms) text += (&form == kForms ? " " : " | ") + Synopsis(form);
    return text + " | help";
}

std::string UsageOf(const Form& form) { return "usage: ewdat " + Synopsis(form); }

// Numbers, rising, with each run of more than two consecutive ones as one: "874", "1250 to 1258".
std::vector<std::string> NumberRuns(const std::vector<unsigned>& numbers) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < numbers.size();) {
        size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
        if (last == i + 1) last = i;  // two are named each
        runs.push_back(std::to_string(numbers[i]));
        if (last > i) runs.back() += " to " + std::to_string(numbers[last]);
        i = last + 1;
    }
    return runs;
}

// What comes after the r-th of `count` items of a list: ", ", " and " or nothing.
const char* ListSeparator(size_t r, size_t count) {
    return r + 2 < count ? ", " : r + 2 == count ? " and " : "";
}

// "874, 932, 936 and 1250 to 1258".
std::string NumberList(const std::vector<unsigned>& numbers) {
    const std::vector<std::string> runs = NumberRuns(numbers);
    std::string text;
    for (size_t r = 0; r < runs.size(); ++r) text += runs[r] + ListSeparator(r, runs.size());
    return text;
}

// What a message about a code page that cannot be had says of those that can: the ANSI code
// pages of Windows' systems (in which the plugin writes its texts) that convert here.
std::string KnownCodePagesText() {
    constexpr unsigned kAnsi[] = {874,  932,  936,  949,  950,  1250, 1251,
                                  1252, 1253, 1254, 1255, 1256, 1257, 1258};
    const std::vector<unsigned> known = KnownCodePages();
    std::vector<unsigned> ansi;
    for (const unsigned number : kAnsi) {
        if (std::binary_search(known.begin(), known.end(), number)) ansi.push_back(number);
    }
    return "the ANSI code pages known here are " + NumberList(ansi) + "; ewdat --help lists all " +
           std::to_string(known.size()) + " known here";
}

// Every code page known here as a list, in lines of at most 80 columns, each indented.
std::string KnownCodePagesWrapped(const std::string& indent) {
    const std::vector<std::string> runs = NumberRuns(KnownCodePages());
    std::string text, line = indent;
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::string item =
            runs[r] + (r + 1 == runs.size() ? "." : ListSeparator(r, runs.size()));
        const std::string shown = item.substr(0, item.find_last_not_of(' ') + 1);
        if (line.size() + shown.size() > 80 && line.size() > indent.size()) {
            text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
            line = indent;
        }
        line += item;
    }
    return text + line + "\n";
}

std::string HelpText() {
    return "ewdat reads, checks, writes, edits and salvages Entrywarden's data file,\n"
           "Entrywarden.dat.\n"
           "\n"
           "  ewdat dump [--codepage N] FILE        the file as JSON (UTF-8) on standard output\n"
           "  ewdat check [--codepage N] FILE       whether the file reads whole: its pages and\n"
           "                                        fields, or where it is damaged\n"
           "  ewdat build [--codepage N] [--plain-passwords] JSON FILE\n"
           "                                        writes FILE anew from JSON in dump's format\n"
           "  ewdat remove [--codepage N] FILE URL  drops the first page of that URL as the page\n"
           "                                        gave it (letters A to Z in either case)\n"
           "  ewdat salvage DAMAGED OUT             writes every complete page found in DAMAGED,\n"
           "                                        also those after the damage, into OUT (a new\n"
           "                                        file), and says how many and from where\n"
           "  ewdat help, ewdat --help, ewdat -h    this text (also after any command)\n"
           "\n"
           "  --codepage N       the code page of the file's texts: the plugin writes them in\n"
           "                     its system's ANSI code page (950 for Traditional Chinese).\n"
           "                     Here the default is " +
           std::to_string(DefaultCodePage()) +
           ".\n"
           "                     The code pages known here:\n" +
           KnownCodePagesWrapped("                     ") +
           "  --plain-passwords  build: a password's \"value\" that cannot be sealed here (off\n"
           "                     Windows none can) is written unsealed, as older files hold it,\n"
           "                     instead of stopping the build; \"sealed\" values are always\n"
           "                     carried as they are.\n"
           "\n"
           "A text with characters that the code page lacks is also kept as the page gave it:\n"
           "dump shows it as \"exact\" beside its form in the code page, and build writes it\n"
           "back. A page's frames and inline frames are shown in its \"frames\", each with its\n"
           "\"path\" (its index in each frames collection from the top, as \"0/2\"), its URL,\n"
           "title and fields; check counts them, and remove drops them with their page.\n"
           "build, remove and salvage write FILE (OUT) under the lock file FILE.lock, as\n"
           "the plugin's save does, so a running host and ewdat never write it at once.\n"
           "\n"
           "Exit status: 0 done; 1 a damaged file, no page for that URL, or no complete page to\n"
           "salvage (OUT not written); 2 an error (usage, I/O, not enough memory, a text the code\n"
           "page cannot carry), the file untouched; 3 a file of a newer version or no data file "
           "at\n"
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

bool IsHelpOption(std::string_view arg) { return arg == "--help" || arg == "-h"; }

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

// "JSON and FILE".
std::string Joined(const Form& form, size_t from) {
    std::string names;
    for (size_t i = from; i < form.count; ++i)
        names += std::string(i == from ? "" : " and ") + form.operands[i];
    return names;
}

Command Parse(const std::vector<std::string>& args) {
    if (args.empty()) Fail(kError, "no command given; " + Usage());
    Command command;
    command.name = args[0];
    // Help is asked for anywhere before "--", also after a command and its operands.
    bool help = command.name == "help" || IsHelpOption(command.name);
    for (size_t i = 1; i < args.size() && args[i] != "--" && !help; ++i)
        help = IsHelpOption(args[i]);
    if (help) {
        command.name = "help";
        return command;
    }
    const Form* form = nullptr;
    for (const Form& f : kForms) form = command.name == f.name ? &f : form;
    if (!form) Fail(kError, "unknown command '" + command.name + "'; " + Usage());
    command.codePageNumber = DefaultCodePage();
    size_t i = 1;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& option = args[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (TakesValue(option) && form->codePage) {
            if (i + 1 == args.size())
                Fail(kError, "--codepage needs a number after it; " + UsageOf(*form));
            const std::string& number = args[++i];
            unsigned long value = 0;
            bool valid = !number.empty() && number.size() <= 5 &&
                         number.find_first_not_of("0123456789") == std::string::npos;
            if (valid) value = std::stoul(number);
            if (!valid || value == 0 || value > 65535) {
                Fail(kError, "--codepage needs a code page number, not '" + number +
                                 "': " + KnownCodePagesText());
            }
            command.codePageNumber = static_cast<unsigned>(value);
        } else if (option == "--plain-passwords" && form->plainPasswords) {
            command.plainPasswords = true;
        } else {
            Fail(kError,
                 "unknown option '" + option + "' for " + command.name + "; " + UsageOf(*form));
        }
    }
    command.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    const size_t given = command.operands.size();
    if (given < form->count) {
        Fail(kError, command.name + ": " + Joined(*form, given) +
                         (form->count - given == 1 ? " is" : " are") + " missing; " +
                         UsageOf(*form));
    }
    if (given > form->count) {
        Fail(kError, command.name + " takes " + Count(form->count, "operand") + ", not " +
                         std::to_string(given) + " ('" + command.operands[form->count] +
                         "' is one too many); " + UsageOf(*form));
    }
    if (!form->codePage) return command;
    command.codePage = OpenCodePage(command.codePageNumber);
    if (!command.codePage) {
        Fail(kError, "code page " + std::to_string(command.codePageNumber) +
                         " is not known here: " + KnownCodePagesText());
    }
    return command;
}

// Why a file that is there could not be read, in one line.
std::string ReadFailure(Environment& env, const std::string& path, const store::FileRead& file) {
    if (env.kindOf(path) == Kind::Folder) return "cannot be read: it is a folder";
    if (file.status == store::FileRead::Status::NotFound) return "cannot be read: no such file";
    const std::string reason = env.systemText(file.reason);
    return "cannot be read" + (reason.empty() ? std::string() : ": " + reason);
}

std::string ReadFile(Environment& env, const std::string& path) {
    store::FileRead file = env.files.ReadAll(env.nativePath(path));
    if (!file.Ok()) FailAt(path, ReadFailure(env, path, file));
    return std::move(file.bytes);
}

[[noreturn]] void FailToWrite(Environment& env, const std::string& path, const std::string& why) {
    const std::string reason = env.systemText(why);
    FailAt(path, "cannot be written" + (reason.empty() ? "" : ": " + reason));
}

void WriteFile(Environment& env, const std::string& path, std::string_view image) {
    const store::FileDone done =
        store::ReplaceFileAtomically(env.files, env.nativePath(path), image);
    if (!done) FailToWrite(env, path, done.reason);
}

// The folder that holds `path` as the command line gives it.
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
    const size_t at = path.find_last_of("/\\:");
#else
    const size_t at = path.find_last_of('/');
#endif
    if (at == std::string::npos) return ".";
    return path.substr(0, at == 0 || path[at] == ':' ? at + 1 : at);
}

// What stops a file from being written at `path` before anything is tried: a folder there, or
// no folder to hold it.
void CheckWritable(Environment& env, const std::string& path) {
    if (env.kindOf(path) == Kind::Folder) FailAt(path, "cannot be written: it is a folder");
    const Kind folder = env.kindOf(FolderOf(path));
    if (folder == Kind::Missing || folder == Kind::File)
        FailAt(path, "cannot be written: no such folder");
}

// The lock file that the plugin's save holds while it judges and replaces the data file: held
// from the first look at the file to be replaced until it is replaced, so that a running host
// and ewdat never write it at the same time, and the host's next save finds the file changed
// and makes only its own change to it.
std::unique_ptr<store::FileLock> LockFor(Environment& env, const std::string& path) {
    store::FileDone done;
    std::unique_ptr<store::FileLock> lock =
        env.files.Lock(store::LockPathOf(env.nativePath(path)), kLockWaitMilliseconds, done);
    if (!lock) {
        const std::string reason = env.systemText(done.reason);
        FailAt(path, "cannot be written: its lock file " + store::LockPathOf(path) +
                         " cannot be had" + (reason.empty() ? "" : ": " + reason));
    }
    return lock;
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

// Like the plugin, never replace a file of a newer version (nor what is no data file); asked
// under the file's lock.
void RefuseToReplaceNewer(Environment& env, const std::string& path) {
    const store::FileRead head = env.files.ReadStart(env.nativePath(path), 4);
    if (head.status == store::FileRead::Status::Failed)
        FailAt(path, ReadFailure(env, path, head) + "; not replaced");
    if (head.Ok() && head.bytes.size() == 4) {
        const uint32_t version = store::layout::LoadU32(head.bytes.data());
        if (version > store::kFormatVersion)
            FailAt(path, UnreadableVersion(version, "not replaced"), kNewer);
    }
}

// Like the plugin's save on Windows, whose replace of a read-only file fails, never write over
// one: its mode says that it is not to be changed. Asked under the file's lock.
void RefuseToReplaceReadOnly(Environment& env, const std::string& path) {
    if (env.readOnly(path)) FailAt(path, "cannot be written: it is read-only");
}

// Whether `a` and `b` name one file, however each spells it.
bool SameFile(Environment& env, const std::string& a, const std::string& b) {
    if (env.sameFile) return env.sameFile(a, b);
    return env.nativePath(a) == env.nativePath(b);
}

std::string CodePageName(const Command& c) {
    return "code page " + std::to_string(c.codePageNumber);
}

[[noreturn]] void FailChanged(const std::string& path) {
    FailAt(path, "changed while it was read; run the command again");
}

// ---- the file read as the plugin reads it, a piece at a time

// The file on the disk as the sections' judge and the exact texts' reader ask for it, a window
// at a time, so that the exact texts of a large store are never held whole: it must stay as
// `stamp` says it was when it was first read.
class FileWindow : public store::ByteSource {
public:
    FileWindow(Environment& env, const std::string& path, const store::FileStamp& stamp,
               uint64_t size)
        : env_(env), path_(path), native_(env.nativePath(path)), stamp_(stamp), size_(size) {}

    uint64_t Size() const override { return size_; }
    // Two windows, each a piece or more: the reader goes back and forth between the pages and
    // the exact texts that follow them, each in file order, and each has a window of its own.
    std::string_view Read(uint64_t offset, size_t count) override {
        if (offset >= size_) return {};
        count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
        for (Window& window : windows_) {
            if (offset >= window.at && offset + count <= window.at + window.bytes.size()) {
                last_ = &window;
                return std::string_view(window.bytes)
                    .substr(static_cast<size_t>(offset - window.at), count);
            }
        }
        Window& window = last_ == &windows_[0] ? windows_[1] : windows_[0];
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(std::max(count, kPieceBytes), size_ - offset));
        store::FileRead read = env_.files.ReadAt(native_, offset, want);
        if (!read.Ok()) FailAt(path_, ReadFailure(env_, path_, read));
        if (read.stamp != stamp_ || read.bytes.size() != want) FailChanged(path_);
        window.at = offset;
        window.bytes = std::move(read.bytes);
        last_ = &window;
        return std::string_view(window.bytes).substr(0, count);
    }

private:
    struct Window {
        uint64_t at = 0;
        std::string bytes;
    };
    Environment& env_;
    const std::string& path_;
    const std::string native_;
    const store::FileStamp stamp_;
    const uint64_t size_;
    Window windows_[2];
    const Window* last_ = nullptr;
};

// What a first reading of the file found, without building a record: the store's verdict.
struct Scan {
    store::FileVerdict verdict;
    store::FileStamp stamp;
    uint64_t size = 0;
};

Scan ScanFile(Environment& env, const std::string& path) {
    Scan scan;
    store::PieceValidator validator;
    const store::FileRead read =
        env.files.ReadInPieces(env.nativePath(path), kPieceBytes, [&](std::string_view piece) {
            scan.size += piece.size();
            validator.Take(piece);
        });
    if (!read.Ok()) FailAt(path, ReadFailure(env, path, read));
    scan.stamp = read.stamp;
    FileWindow file(env, path, scan.stamp, scan.size);
    scan.verdict = validator.Finish(file);
    return scan;
}

// Reads the file again, up to `end`, into `decoder`; it must still be the file that was scanned.
void ReadAgain(Environment& env, const std::string& path, const Scan& scan, uint64_t end,
               store::PieceDecoder& decoder) {
    uint64_t at = 0;
    const store::FileRead read =
        env.files.ReadInPieces(env.nativePath(path), kPieceBytes, [&](std::string_view piece) {
            if (at >= end) return;
            piece =
                piece.substr(0, static_cast<size_t>(std::min<uint64_t>(piece.size(), end - at)));
            at += piece.size();
            decoder.Take(piece);
        });
    if (!read.Ok()) FailAt(path, ReadFailure(env, path, read));
    if (read.stamp != scan.stamp || at != end) FailChanged(path);
}

std::string DamageMessage(const store::FileVerdict& file) {
    std::string text = "damaged at byte " + std::to_string(file.damageOffset) + ": " + file.damage +
                       "; " + Count(file.pages, "complete page") + " before it";
    // After the last page: the pages all read as they are.
    if (file.pagesWhole) text += ", no page lost";
    return text;
}

// ---- dump

// Printable ASCII that JSON writes as it is.
bool PlainJson(std::string_view text) {
    for (const char ch : text) {
        if (ch < 0x20 || ch > 0x7E || ch == '"' || ch == '\\') return false;
    }
    return true;
}

// Well-formed UTF-8 (as Unicode defines it: no overlong form, no surrogate, nothing above
// U+10FFFF) that JSON writes as it is: no control character, no quote, no backslash. Most exact
// texts are so, and go out without the library's escaping, which would take longer than all the
// rest of the dump; any other text is left to the library.
bool PlainUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    const auto follows = [&](size_t n, unsigned char low, unsigned char high) {
        if (static_cast<size_t>(end - p) <= n || p[1] < low || p[1] > high) return false;
        for (size_t i = 2; i <= n; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += n + 1;
        return true;
    };
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            if (lead < 0x20 || lead == '"' || lead == '\\') return false;
            ++p;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (!follows(1, 0x80, 0xBF)) return false;
        } else if (lead == 0xE0) {
            if (!follows(2, 0xA0, 0xBF)) return false;
        } else if (lead == 0xED) {
            if (!follows(2, 0x80, 0x9F)) return false;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            if (!follows(2, 0x80, 0xBF)) return false;
        } else if (lead == 0xF0) {
            if (!follows(3, 0x90, 0xBF)) return false;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            if (!follows(3, 0x80, 0xBF)) return false;
        } else if (lead == 0xF4) {
            if (!follows(3, 0x80, 0x8F)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Whether the code page reads printable ASCII as ASCII, every character alone and after every
// other: then such a text needs no conversion. (A code page that shifts on some of them does not.)
bool KeepsAscii(CodePage& codePage) {
    std::string pairs;
    pairs.reserve(95 * 95 * 2);
    for (char a = 0x20; a < 0x7F; ++a) {
        for (char b = 0x20; b < 0x7F; ++b) {
            pairs += a;
            pairs += b;
        }
    }
    return codePage.ToUtf8(pairs) == pairs;
}

// Writes the pages as JSON as they come. Each page is made whole in one buffer (the largest
// page's JSON is the most it holds) before it is written, so that the first text of a page that
// cannot be shown (its title before its URL, and both before its fields) stops the dump before
// anything of that page goes out; what went out before is then no whole JSON.
class PageWriter {
public:
    PageWriter(const Command& c, const std::string& path, std::ostream& out, uint32_t version)
        : c_(c), path_(path), out_(out), version_(version), keepsAscii_(KeepsAscii(*c.codePage)) {}

    void Page(const store::PageRecord& page) {
        json_.clear();
        if (pages_ == 0) {
            Header();
        } else {
            json_ += ',';
        }
        ++pages_;
        json_ += '{';
        Document(page);
        if (page.frames && !page.frames->empty()) {
            json_ += ",\"frames\":[";
            for (size_t i = 0; i < page.frames->size(); ++i) {
                const store::FrameRecord& frame = (*page.frames)[i];
                frame_ = i + 1;
                json_ += i == 0 ? "{\"path\":" : ",{\"path\":";
                Exact(frame.path, "path");
                json_ += ',';
                Document(frame.page);
                json_ += '}';
            }
            frame_ = 0;
            json_ += ']';
        }
        json_ += '}';
        Write();
    }

    void End() {
        json_.clear();
        if (pages_ == 0) Header();
        json_ += "]}\n";
        Write();
    }

private:
    void Header() { json_ += "{\"version\":" + std::to_string(version_) + ",\"pages\":["; }

    // A page's, or a frame's, title, URL, exact texts and fields.
    void Document(const store::PageRecord& page) {
        json_ += "\"title\":";
        Ansi(page.title, "title");
        json_ += ",\"url\":";
        Ansi(page.url, "URL");
        const store::ExactTexts* exact = page.exact.get();
        if (exact && (!exact->title.empty() || !exact->url.empty())) {
            json_ += ",\"exact\":{";
            const char* comma = "";
            if (!exact->title.empty()) {
                json_ += "\"title\":";
                Exact(exact->title, "title");
                comma = ",";
            }
            if (!exact->url.empty()) {
                json_ += comma;
                json_ += "\"url\":";
                Exact(exact->url, "URL");
            }
            json_ += '}';
        }
        json_ += ",\"fields\":[";
        size_t nextExact = 0;
        for (size_t f = 0; f < page.fields.size(); ++f) {
            field_ = f + 1;
            const store::FieldRecord& field = page.fields[f];
            json_ += f == 0 ? "{\"key\":" : ",{\"key\":";
            Ansi(field.key, "key");
            json_ += ",\"type\":";
            Ansi(field.type, "type");
            if (field.sealed) {
                json_ += ",\"sealed\":";
                Ansi(field.value.substr(store::kSealPrefixText.size()), "value");
            } else {
                json_ += ",\"value\":";
                Ansi(field.value, "value");
            }
            json_ += ",\"checked\":";
            char number[16];
            json_.append(number, std::to_chars(number, number + sizeof number, field.checked).ptr);
            // The exact texts come by rising field index.
            while (exact && nextExact < exact->fields.size() && exact->fields[nextExact].field < f)
                ++nextExact;
            if (exact && nextExact < exact->fields.size() && exact->fields[nextExact].field == f)
                ExactField(exact->fields[nextExact]);
            json_ += '}';
        }
        field_ = 0;
        json_ += ']';
    }

    void ExactField(const store::ExactField& exact) {
        if (exact.key.empty() && exact.type.empty() && exact.value.empty()) return;
        json_ += ",\"exact\":{";
        const char* comma = "";
        if (!exact.key.empty()) {
            json_ += "\"key\":";
            Exact(exact.key, "key");
            comma = ",";
        }
        if (!exact.type.empty()) {
            json_ += comma;
            json_ += "\"type\":";
            Exact(exact.type, "type");
            comma = ",";
        }
        if (!exact.value.empty()) {
            json_ += comma;
            if (exact.valueSealed) {
                json_ += "\"sealed\":";
                const std::string_view value = exact.value;
                Exact(store::HasSealPrefix(value) ? value.substr(store::kSealPrefixText.size())
                                                  : value,
                      "value");
            } else {
                json_ += "\"value\":";
                Exact(exact.value, "value");
            }
        }
        json_ += '}';
    }

    // A text in the file's code page, as a JSON string.
    void Ansi(std::string_view text, const char* what) {
        if (keepsAscii_ && PlainJson(text)) return Plain(text);
        std::optional<std::string> utf8 = c_.codePage->ToUtf8(text);
        if (!utf8) Bad(std::string("the ") + what, "no text of " + CodePageName(c_));
        if (PlainUtf8(*utf8)) return Plain(*utf8);
        json_ += Json(std::move(*utf8)).dump();
    }

    // An exact text (generalized UTF-8, as the page gave it), as a JSON string.
    void Exact(std::string_view text, const char* what) {
        if (PlainUtf8(text)) return Plain(text);
        std::optional<std::string> shown = ExactJson(text);
        if (!shown) Bad(std::string("the exact ") + what, "no UTF-8 text");
        json_ += *shown;
    }

    void Plain(std::string_view text) {
        json_ += '"';
        json_ += text;
        json_ += '"';
    }

    [[noreturn]] void Bad(const std::string& what, const std::string& why) {
        std::string where = what;
        if (field_ != 0) where += " of field " + std::to_string(field_);
        if (frame_ != 0) where += " of frame " + std::to_string(frame_);
        FailAt(path_, where + " of page " + std::to_string(pages_) + " is " + why);
    }

    void Write() {
        out_.write(json_.data(), static_cast<std::streamsize>(json_.size()));
        // A dump cut short by a full disk must not pass for a whole one.
        if (!out_) Fail(kError, "the standard output cannot be written");
    }

    const Command& c_;
    const std::string& path_;
    std::ostream& out_;
    const uint32_t version_;
    const bool keepsAscii_;
    std::string json_;
    size_t pages_ = 0;  // begun
    size_t field_ = 0;  // the field being written, from 1; 0 outside the fields
    size_t frame_ = 0;  // the frame being written, from 1; 0 outside the frames
};

// The frames of the page at `index` (of a scanned file) read from their section through
// `window`, the verdict's entries taken in order from `next` on; null when the page has none.
std::shared_ptr<const store::PageFrames> FramesOf(const store::FileVerdict& file, size_t index,
                                                  size_t& next, store::ByteSource& window,
                                                  store::PasswordSeal* protection) {
    while (next < file.frameEntries.size() && file.frameEntries[next].page < index) ++next;
    if (next == file.frameEntries.size() || file.frameEntries[next].page != index) return nullptr;
    const store::ExactEntrySpan& span = file.frameEntries[next++];
    return store::ReadFrames(std::string(window.Read(span.at, span.size)), protection);
}

int Dump(const Command& c, Environment& env, std::ostream& out, std::ostream& err) {
    const std::string& path = c.operands[0];
    // Read once to judge it and to find where its pages end, then page by page as JSON, with
    // each page's exact texts read from the sections as the page comes: neither the file nor
    // its records nor the JSON are ever held whole.
    const Scan scan = ScanFile(env, path);
    const store::FileVerdict& file = scan.verdict;
    if (file.status == Status::Newer)
        FailAt(path, UnreadableVersion(file.version, "not read"), kNewer);
    // Without its version a file holds nothing to show.
    if (file.status == Status::Damaged && scan.size < store::layout::kNumberBytes)
        FailAt(path, DamageMessage(file), kDamagedOrMissing);

    PageWriter writer(c, path, out, file.version);
    // Each page's exact texts are read from the file as the page comes, the entries the verdict
    // found bound to their pages, in their order.
    FileWindow window(env, path, scan.stamp, scan.size);
    size_t next = 0;
    store::PieceDecoder::ExactFor exact = [&](uint32_t index, store::ExactEntry& entry) {
        if (next == file.entries.size() || file.entries[next].page != index) return false;
        const store::ExactEntrySpan& span = file.entries[next++];
        store::ByteReader in(window.Read(span.at, span.size));
        return store::ReadExactEntry(in, entry);
    };
    // Each page's frames, likewise, as the page comes.
    size_t nextFrames = 0;
    size_t index = 0;
    store::PieceDecoder decoder(
        &env.protection, file.pagesEnd,
        [&](store::PageRecord& page) {
            page.frames = FramesOf(file, index++, nextFrames, window, &env.protection);
            writer.Page(page);
        },
        std::move(exact));
    ReadAgain(env, path, scan, file.pagesEnd, decoder);
    decoder.Finish();
    writer.End();
    if (file.status == Status::Damaged) {
        err << "ewdat: " << path << ": " << DamageMessage(file) << "\n";
        return kDamagedOrMissing;
    }
    return kOk;
}

// ---- check

int Check(const Command& c, Environment& env, std::ostream& out) {
    // The layout alone decides: nothing is unsealed, converted or kept, and the file is looked
    // at a piece at a time as it is read, never held whole.
    const Scan scan = ScanFile(env, c.operands[0]);
    const store::FileVerdict& file = scan.verdict;
    switch (file.status) {
        case Status::Newer:
            out << UnreadableVersion(file.version, "not read") << "\n";
            return kNewer;
        case Status::Damaged:
            out << DamageMessage(file) << "\n";
            return kDamagedOrMissing;
        case Status::Complete:
            break;
    }
    out << "ok: " << Count(file.pages, "page") << ", " << Count(file.fields, "field");
    // The frames' pages are counted as the section's entries hold them, each read on its own.
    if (!file.frameEntries.empty()) {
        FileWindow window(env, c.operands[0], scan.stamp, scan.size);
        uint64_t frames = 0;
        uint64_t frameFields = 0;
        size_t next = 0;
        for (const store::ExactEntrySpan& span : file.frameEntries) {
            if (auto read = FramesOf(file, span.page, next, window, nullptr)) {
                frames += read->size();
                for (const store::FrameRecord& f : *read) frameFields += f.page.fields.size();
            }
        }
        out << ", " << Count(frames, "frame") << " with " << Count(frameFields, "field");
    }
    if (file.exact == store::ExactState::Bound)
        out << ", exact texts: " << Count(file.exactBytes, "byte");
    if (file.exact == store::ExactState::Stale) {
        out << "; " << Count(file.exactBytes, "byte")
            << " of exact texts after them, written for other pages, not used";
    }
    if (file.unboundEntries > 0) {
        out << "; the exact texts of " << Count(file.unboundEntries, "page")
            << " written for other bytes of them, not used";
    }
    if (file.unboundFrameEntries > 0) {
        out << "; the frames of " << Count(file.unboundFrameEntries, "page")
            << " written for other bytes of them, not used";
    }
    if (file.unknownBytes > 0)
        out << "; " << Count(file.unknownBytes, "byte") << " of sections not known here";
    out << "\n";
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

void ParseJson(const std::string& text, const std::string& path, JsonDocument& document) {
    // Lone surrogates, which exact texts may hold, in a form the library reads (ExactText).
    const std::string readable = ReadableSurrogates(text);
    DocumentBuilder builder(document, path, readable.size());
    Json::sax_parse(readable, &builder);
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

// ---- remove

// The text of a page that `remove` names: its exact form where it has one, else its text in the
// file's code page.
std::string Shown(const Command& c, const std::string& path, std::string_view exact,
                  std::string_view ansi) {
    if (!exact.empty()) return std::string(exact);
    std::optional<std::string> utf8 = c.codePage->ToUtf8(ansi);
    if (!utf8) FailAt(path, "the page's texts are no text of " + CodePageName(c));
    return *utf8;
}

int Remove(const Command& c, Environment& env, std::ostream& out) {
    const std::string& path = c.operands[0];
    const std::string& urlUtf8 = c.operands[1];
    // The address as the page gave it: a page's exact URL where it has one (A to Z in either
    // case), else its URL in the code page, which one that the code page cannot carry is not.
    const std::optional<std::string> url = c.codePage->FromUtf8(urlUtf8);
    auto isAt = [&](const store::PageRecord& page) {
        const std::string_view exact = page.ExactUrl();
        if (!exact.empty()) return store::EqualsIgnoringAsciiCase(exact, urlUtf8);
        return url && store::EqualsIgnoringAsciiCase(page.url, *url);
    };

    // Judged, read and replaced under the lock, so that no save of a running host comes between.
    const store::FileRead there = env.files.Stat(env.nativePath(path));
    if (!there.Ok()) FailAt(path, ReadFailure(env, path, there));
    const std::unique_ptr<store::FileLock> lock = LockFor(env, path);
    RefuseToReplaceReadOnly(env, path);
    // Nothing is unsealed: every other page goes back byte for byte, sealed values and older
    // plain ones alike, and the exact texts of those that remain are written anew for them.
    store::DecodeResult file = store::DecodeStore(ReadFile(env, path), nullptr);
    if (file.status == Status::Newer) {
        FailAt(path, UnreadableVersion(file.version, "not changed"), kNewer);
    }
    if (file.status == Status::Damaged) {
        FailAt(path,
               "damaged at byte " + std::to_string(file.damageOffset) +
                   "; not rewritten (see ewdat check)",
               kDamagedOrMissing);
    }
    auto found = std::find_if(file.pages.begin(), file.pages.end(), isAt);
    if (found == file.pages.end()) {
        out << "no page for " << urlUtf8 << "\n";
        return kDamagedOrMissing;
    }
    const std::string title = Shown(c, path, found->exact ? found->exact->title : "", found->title);
    const std::string foundUrl = Shown(c, path, found->ExactUrl(), found->url);
    file.pages.erase(found);
    const store::FileDone done = store::ReplaceFileAtomically(
        env.files, env.nativePath(path),
        [&file](store::NewFile& to) { return store::WriteStore(file.pages, to); });
    if (!done) FailToWrite(env, path, done.reason);
    out << "removed \"" << title << "\" " << foundUrl << "\n";
    return kOk;
}

// ---- salvage

int Salvage(const Command& c, Environment& env, std::ostream& out) {
    const std::string& path = c.operands[0];
    const std::string& outPath = c.operands[1];
    // The damaged file may be the only copy of what cannot be found in it: OUT must be another
    // file, not another name of it.
    if (SameFile(env, path, outPath)) {
        FailAt(outPath, "is the damaged file itself; salvage writes the pages into a new file");
    }
    const store::Salvaged found = store::SalvagePages(ReadFile(env, path));
    if (found.status == Status::Newer) {
        FailAt(path, UnreadableVersion(found.version, "not read"), kNewer);
    }
    const std::string state =
        found.status == Status::Complete
            ? "the file is not damaged"
            : "the file is damaged at byte " + std::to_string(found.damageOffset);
    if (found.pages.empty() && found.status == Status::Damaged) {
        out << "no complete page found (" << state << "); " << outPath << " not written\n";
        return kDamagedOrMissing;
    }
    // Every page as the file carried it, sealed passwords and older plain ones alike.
    std::optional<std::string> image = store::EncodeStore(found.pages, nullptr, true);
    if (!image) FailAt(outPath, "cannot be written");
    // OUT may be the data file of a running host (salvaged from its backup).
    CheckWritable(env, outPath);
    const std::unique_ptr<store::FileLock> lock = LockFor(env, outPath);
    RefuseToReplaceNewer(env, outPath);
    RefuseToReplaceReadOnly(env, outPath);
    WriteFile(env, outPath, *image);

    // "from bytes 8 to 186 (1 page) and 245 to 1029 (3 pages)": the last byte of each run.
    std::string from;
    for (size_t r = 0; r < found.runs.size(); ++r) {
        const store::SalvagedRun& run = found.runs[r];
        from += r == 0 ? " from bytes " : r + 1 == found.runs.size() ? " and " : ", ";
        from += std::to_string(run.from) + " to " + std::to_string(run.to - 1) + " (" +
                Count(run.pages, "page") + ")";
    }
    size_t framed = 0;
    for (const store::PageRecord& page : found.pages) framed += page.frames ? 1 : 0;
    std::string frames;
    if (framed > 0) {
        frames = "; kept the frames of " + Count(framed, "page");
    } else if (found.framesBytes > 0) {
        frames = "; the frames after the pages could not be kept";
    }
    out << "recovered " << Count(found.pages.size(), "page") << " into " << outPath << from << "; "
        << state << frames << "\n";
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
        // Output cut short by a full disk must not pass for a whole one.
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
