// The platforms' reads over a file whose system answers as a test sets: reads cut short, a file
// that grew or shrank after it was opened, a read that fails part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/FileReads.h"

namespace ew::store {
namespace {

// How a file answers: the size its stamp gave when it was opened (its bytes' size when none), and
// the most that one read gives.
struct Answers {
    const char* what;
    std::optional<uint64_t> sizeSeen;
    size_t most;
};

class ScriptedFile : public FileForReading {
public:
    ScriptedFile() = default;
    ScriptedFile(std::string file, const Answers& answers)
        : bytes(std::move(file)), sizeSeen(answers.sizeSeen), most(answers.most) {}

    bool missing = false;
    std::string bytes;                 // what the file holds by the time it is read
    std::optional<uint64_t> sizeSeen;  // the size its stamp gave when opened (bytes' by default)
    size_t most = SIZE_MAX;            // the most that one read gives
    std::optional<uint64_t> failFrom;  // a read that reaches this byte fails

    bool Open(const std::string&, FileStamp& stamp) override {
        if (missing) {
            error_ = "missing";
            return false;
        }
        stamp.size = sizeSeen.value_or(bytes.size());
        return true;
    }
    bool ReadAt(uint64_t offset, char* to, size_t count, size_t& read) override {
        if (failFrom && offset + count > *failFrom) {
            error_ = "I/O error";
            return false;
        }
        if (offset >= bytes.size()) {
            read = 0;
            return true;
        }
        const size_t at = static_cast<size_t>(offset);
        read = std::min({count, most, bytes.size() - at});
        std::copy_n(bytes.data() + at, read, to);
        return true;
    }
    void NoteNoRoom() override { error_ = "no room"; }
    FileRead Failure() const override {
        FileRead result;
        result.status = error_ == "missing" ? FileRead::Status::NotFound : FileRead::Status::Failed;
        result.reason = error_;
        return result;
    }

private:
    std::string error_;
};

std::string Bytes(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

TEST(FileReadsTest, APartIsWhatTheFileHoldsThereHoweverTheReadsComeAndWhateverItsSizeWas) {
    const std::string file = Bytes(10000);
    struct Case {
        Answers answers;
        uint64_t offset;
        size_t count;
        std::string expected;
    } cases[] = {
        {{"whole, in one read", std::nullopt, SIZE_MAX}, 0, SIZE_MAX, file},
        {{"whole, each read cut short", std::nullopt, 7}, 0, SIZE_MAX, file},
        {{"a part from an offset", std::nullopt, 7}, 5000, 100, file.substr(5000, 100)},
        {{"past its end", std::nullopt, SIZE_MAX}, 10001, 4, ""},
        {{"nothing asked for", std::nullopt, SIZE_MAX}, 0, 0, ""},
        {{"grew after it was opened", 10, 3}, 0, SIZE_MAX, file},
        {{"grew, empty when opened", 0, SIZE_MAX}, 0, SIZE_MAX, file},
        {{"grew, no more than asked", 10, SIZE_MAX}, 0, 6000, file.substr(0, 6000)},
        {{"shrank after it was opened", 20000, 1000}, 0, SIZE_MAX, file},
    };
    for (const Case& c : cases) {
        const char* what = c.answers.what;
        ScriptedFile scripted(file, c.answers);
        const FileRead read = ReadFilePart(scripted, "f", c.offset, c.count);
        EXPECT_EQ(read.status, FileRead::Status::Read) << what;
        EXPECT_EQ(read.bytes, c.expected) << what;
        EXPECT_EQ(read.stamp.size, c.answers.sizeSeen.value_or(file.size())) << what;
    }
}

TEST(FileReadsTest, PiecesAreTheWholeFileInOrderNoneLongerThanAsked) {
    const std::string file = Bytes(10000);
    struct Case {
        Answers answers;
        size_t pieceBytes;
    } cases[] = {
        {{"pieces of a size", std::nullopt, SIZE_MAX}, 4096},
        {{"reads cut short", std::nullopt, 999}, 4096},
        {{"a piece of no bytes asked for", std::nullopt, SIZE_MAX}, 0},
        {{"larger than the file", std::nullopt, SIZE_MAX}, size_t{1} << 20},
        {{"grew after it was opened", 100, SIZE_MAX}, size_t{1} << 20},
    };
    for (const Case& c : cases) {
        const char* what = c.answers.what;
        ScriptedFile scripted(file, c.answers);
        std::string joined;
        size_t longest = 0;
        const FileRead read =
            ReadFileInPieces(scripted, "f", c.pieceBytes, [&](std::string_view piece) {
                EXPECT_FALSE(piece.empty()) << what;
                longest = std::max(longest, piece.size());
                joined += piece;
            });
        EXPECT_EQ(read.status, FileRead::Status::Read) << what;
        EXPECT_TRUE(read.bytes.empty()) << what;
        EXPECT_EQ(joined, file) << what;
        EXPECT_LE(longest, std::max<size_t>(c.pieceBytes, 1)) << what;
    }
}

// A file that cannot be opened, or whose read fails part way, is no read at all: no bytes, and
// the reason the system gave.
TEST(FileReadsTest, AFailureAnywhereIsTheReadsOutcome) {
    const std::string file = Bytes(10000);
    for (const bool pieces : {false, true}) {
        ScriptedFile missing;
        missing.missing = true;
        ScriptedFile failing(file, {"failing", std::nullopt, 1000});
        failing.failFrom = 5000;
        for (ScriptedFile* scripted : {&missing, &failing}) {
            std::string handed;
            const FileRead read =
                pieces ? ReadFileInPieces(*scripted, "f", 1000,
                                          [&](std::string_view piece) { handed += piece; })
                       : ReadFilePart(*scripted, "f", 0, SIZE_MAX);
            EXPECT_EQ(read.status,
                      scripted->missing ? FileRead::Status::NotFound : FileRead::Status::Failed);
            EXPECT_EQ(read.reason, scripted->missing ? "missing" : "I/O error");
            EXPECT_TRUE(read.bytes.empty());
            // Pieces already handed over stay handed over; nothing past the failure is.
            EXPECT_EQ(handed, pieces && !scripted->missing ? file.substr(0, 5000) : "");
        }
    }
}

}  // namespace
}  // namespace ew::store
