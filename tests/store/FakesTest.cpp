// The test doubles that other tests lean on: what they answer and how their faults fall.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Fakes.h"

namespace ew::test {
namespace {

TEST(FakeHostTest, AnswersFromTheQueueThenByDefault) {
    FakeHost host;
    host.answers = {7, 2};
    EXPECT_EQ(host.ShowMessage("first", 0x34), 7);
    EXPECT_EQ(host.ShowMessage("second", 0x10), 2);
    EXPECT_EQ(host.ShowMessage("third", 0x34), 6);   // MB_YESNO: IDYES
    EXPECT_EQ(host.ShowMessage("fourth", 0x10), 1);  // IDOK
    EXPECT_EQ(host.ShowMessage("fifth", 0x23), 1);   // MB_YESNOCANCEL is no MB_YESNO: IDOK
}

// What the work is handed: the directory, no text for none or an empty one; a text handed out
// comes back also when the work throws.
TEST(FakeHostTest, DirectoryIsHandedBackOnceAlsoWhenTheWorkThrows) {
    struct Case {
        std::optional<std::string> directory;
        const char* seen;  // nullptr: the work is handed no text
        int handOuts;      // per call
    } cases[] = {{"C:\\d\\", "C:\\d\\", 1}, {"", nullptr, 1}, {std::nullopt, nullptr, 0}};
    for (const Case& c : cases) {
        FakeHost host;
        host.dataDirectory = c.directory;
        bool called = false;
        host.WithDataDirectory([&](const std::string* dir) {
            called = true;
            if (c.seen) {
                ASSERT_NE(dir, nullptr);
                EXPECT_EQ(*dir, c.seen);
            } else {
                EXPECT_EQ(dir, nullptr);
            }
        });
        EXPECT_TRUE(called);
        EXPECT_THROW(
            host.WithDataDirectory([](const std::string*) { throw std::runtime_error("x"); }),
            std::runtime_error);
        EXPECT_EQ(host.directoryHandOuts, 2 * c.handOuts) << c.directory.value_or("none");
        EXPECT_EQ(host.directoryHandBacks, host.directoryHandOuts) << c.directory.value_or("none");
    }
}

TEST(MemoryFilesTest, FaultAtAStepLeavesWhatWasWrittenBeforeIt) {
    struct Case {
        size_t step;
        bool writeOk;
        std::string written;
        bool replaceOk;
    } cases[] = {
        {0, false, "", true},     // the first byte
        {2, false, "ab", true},   // the third byte
        {3, false, "abc", true},  // the flush, after every byte
        {4, true, "abc", false},  // the rename
    };
    for (const Case& c : cases) {
        MemoryFiles files;
        files.failAtStep = c.step;
        EXPECT_EQ(files.WriteAndFlush("f", "abc").ok, c.writeOk) << c.step;
        EXPECT_EQ(files.files.at("f"), c.written) << c.step;
        EXPECT_EQ(files.Replace("f", "g").ok, c.replaceOk) << c.step;
    }
}

// The stamp follows the bytes, also when a test puts them in place itself; the start and the
// stamp of a file held open without sharing read as the platforms give them.
TEST(MemoryFilesTest, StartAndStampOfAFile) {
    MemoryFiles files;
    EXPECT_EQ(files.Stat("f").status, store::FileStat::Status::NotFound);
    ASSERT_TRUE(files.WriteAndFlush("f", "abcdef"));
    const store::FileRead start = files.ReadAt("f", 0, 4);
    EXPECT_EQ(start.bytes, "abcd");
    EXPECT_EQ(start.stamp, files.Stat("f").stamp);
    EXPECT_EQ(start.stamp, files.ReadAll("f").stamp);
    EXPECT_EQ(files.ReadAll("f").bytes, "abcdef");
    EXPECT_EQ(start.stamp.size, 6u);
    files.files["f"] = "abcdeF";
    EXPECT_NE(files.Stat("f").stamp, start.stamp);
    files.failReads = true;
    EXPECT_EQ(files.ReadAt("f", 0, 4).status, store::FileRead::Status::Failed);
    EXPECT_EQ(files.ReadAll("f").status, store::FileRead::Status::Failed);
    EXPECT_EQ(files.Stat("f").status, store::FileStat::Status::Exists);
    EXPECT_EQ(files.Stat("f").stamp, files.StampOf("abcdeF"));
    // A missing file still reads as missing, unless every read is to fail.
    EXPECT_EQ(files.ReadAll("g").status, store::FileRead::Status::NotFound);
    files.failOnlyExisting = false;
    EXPECT_EQ(files.ReadAll("g").status, store::FileRead::Status::Failed);
}

// Each fault for every call of its kind, by what it leaves: the new file "f" over the old "g".
TEST(MemoryFilesTest, FaultsOfEveryCallOfAKind) {
    struct Case {
        const char* fault;
        bool MemoryFiles::*flag;
        bool writeOk;
        std::string written;  // what "f" holds after the write
        bool replaceOk;
    } cases[] = {
        {"writes", &MemoryFiles::failWrites, false, "", true},
        {"flushes", &MemoryFiles::failFlushes, false, "abc", true},
        {"renames", &MemoryFiles::failRenames, true, "abc", false},
    };
    for (const Case& c : cases) {
        MemoryFiles files;
        files.files["g"] = "old";
        files.*c.flag = true;
        EXPECT_EQ(files.WriteAndFlush("f", "abc").ok, c.writeOk) << c.fault;
        EXPECT_EQ(files.files.at("f"), c.written) << c.fault;
        EXPECT_EQ(files.Replace("f", "g").ok, c.replaceOk) << c.fault;
        EXPECT_EQ(files.files.at("g"), c.replaceOk ? c.written : "old") << c.fault;
        EXPECT_EQ(files.Has("f"), !c.replaceOk) << c.fault;
    }
}

TEST(MemoryFilesTest, ALockIsRefusedWhileAnotherHoldsIt) {
    MemoryFiles files;
    store::FileDone done;
    std::unique_ptr<store::FileLock> first = files.Lock("f", 0, done);
    ASSERT_TRUE(first);
    EXPECT_TRUE(done.ok);
    EXPECT_FALSE(files.Lock("f", 1000, done));
    EXPECT_FALSE(done.ok);
    EXPECT_TRUE(files.Lock("other", 0, done));  // released at once
    first.reset();
    EXPECT_TRUE(files.Lock("f", 0, done));
    EXPECT_TRUE(done.ok);
}

// After a power loss: a file's bytes as of its last flush, a name only once its folder was
// flushed after it.
TEST(MemoryFilesTest, APowerLossKeepsWhatWasMadeDurable) {
    MemoryFiles files;
    files.files["d/old"] = "before";
    files.StartPowerModel();
    ASSERT_TRUE(files.WriteAndFlush("d/new", "flushed"));
    ASSERT_TRUE(files.FlushFolder("d/new"));
    store::FileDone done;
    std::unique_ptr<store::NewFile> file = files.CreateNew("d/new", done);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("not flushed").ok);
    ASSERT_TRUE(files.WriteAndFlush("d/unnamed", "flushed, its name not"));
    ASSERT_TRUE(files.Replace("d/new", "d/old").ok);  // the folder not flushed after it
    files.PowerLoss();
    EXPECT_EQ(files.files,
              (std::map<std::string, std::string>{{"d/old", "before"}, {"d/new", "flushed"}}));
}

TEST(ReversibleSealTest, UnsealsOnlyWhatItsUserSealed) {
    ReversibleSeal mine("me");
    ReversibleSeal theirs("you");
    std::optional<std::string> sealed = mine.Seal("secret");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->find("secret"), std::string::npos);
    EXPECT_EQ(ReversibleSeal("me").Unseal(*sealed), "secret");
    EXPECT_FALSE(theirs.Unseal(*sealed));
    EXPECT_FALSE(mine.Unseal("not base64!"));
    mine.failUnseal = true;
    EXPECT_FALSE(mine.Unseal(*sealed));
    mine.failSeal = true;
    EXPECT_FALSE(mine.Seal("x"));
}

}  // namespace
}  // namespace ew::test
