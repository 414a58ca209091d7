// What the files of ewdat share: the parsed command, how a command fails, and the data file as
// the commands read it. Private to ewdat.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Ewdat.h"
#include "TextCodePage.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/StoreFile.h"
#include "store/Validate.h"

namespace ew::ewdat::detail {

using Json = nlohmann::ordered_json;
using Kind = Environment::Kind;

// The file is read through one buffer of this size, which stays in the processor's cache while
// the reader looks at it.
constexpr size_t kPieceBytes = 256 * 1024;

// Ends the command with one line on stderr.
struct Failure {
    int code;
    std::string message;
};

[[noreturn]] void Fail(int code, std::string message);
[[noreturn]] void FailAt(const std::string& file, std::string what, int code = kError);

// "1 page", "2 pages".
std::string Count(uint64_t n, const char* noun);

struct Command {
    std::string name;
    unsigned codePageNumber = 0;
    std::unique_ptr<CodePage> codePage;
    bool plainPasswords = false;
    std::vector<std::string> operands;
};

std::string HelpText();
Command Parse(const std::vector<std::string>& args);

// The options that take the argument after them.
bool TakesValue(std::string_view option);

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

// ---- the data file on the disk

std::string ReadFailure(Environment& env, const std::string& path, const store::FileRead& file);
std::string ReadFailure(Environment& env, const std::string& path, const store::FileStat& file);
std::string ReadFile(Environment& env, const std::string& path);
void WriteFile(Environment& env, const std::string& path, std::string_view image);
[[noreturn]] void FailToWrite(Environment& env, const std::string& path, const std::string& why);
void CheckWritable(Environment& env, const std::string& path);
std::unique_ptr<store::FileLock> LockFor(Environment& env, const std::string& path);
std::string UnreadableVersion(uint32_t version, const char* outcome);
void RefuseToReplaceNewer(Environment& env, const std::string& path);
void RefuseToReplaceReadOnly(Environment& env, const std::string& path);
bool SameFile(Environment& env, const std::string& a, const std::string& b);
std::string CodePageName(const Command& c);
[[noreturn]] void FailChanged(const std::string& path);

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

Scan ScanFile(Environment& env, const std::string& path);
void ReadAgain(Environment& env, const std::string& path, const Scan& scan, uint64_t end,
               store::PieceDecoder& decoder);
std::string DamageMessage(const store::FileVerdict& file);
std::shared_ptr<const store::PageFrames> FramesOf(const store::FileVerdict& file, size_t index,
                                                  size_t& next, store::ByteSource& window,
                                                  store::PasswordSeal* protection);

// ---- texts

bool PlainJson(std::string_view text);
bool PlainUtf8(std::string_view text);
bool KeepsAscii(CodePage& codePage);
std::string Quoted(const std::string& text);

// ---- the JSON that build reads

void TakeApart(Json& value) noexcept;
// A parsed JSON document, taken apart without allocating however it ends.
struct JsonDocument {
    Json root;
    JsonDocument() = default;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;
    ~JsonDocument() { TakeApart(root); }
};
void ParseJson(const std::string& text, const std::string& path, JsonDocument& document);

// ---- the commands

int Dump(const Command& c, Environment& env, std::ostream& out, std::ostream& err);
int Check(const Command& c, Environment& env, std::ostream& out);
int Build(const Command& c, Environment& env);
int Remove(const Command& c, Environment& env, std::ostream& out);
int Salvage(const Command& c, Environment& env, std::ostream& out);

}  // namespace ew::ewdat::detail
