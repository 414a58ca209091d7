// The test doubles that other tests lean on: what they answer and how their faults fall.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Fakes.h"

namespace ew::test {
namespace {

TEST(FakeHostTest, AnswersFromTheQueueThenByDefault) {
    FakeHost host;
    host.answers = {7};
    EXPECT_EQ(host.ShowMessage("first", 0x34), 7);
    EXPECT_EQ(host.ShowMessage("second", 0x34), 6);  // MB_YESNO: IDYES
    EXPECT_EQ(host.ShowMessage("third", 0x10), 1);   // IDOK
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[1].text, "second");
    EXPECT_EQ(host.messages[2].flags, 0x10u);
}

TEST(FakeHostTest, DirectoryIsHandedBackOnceAlsoWhenTheWorkThrows) {
    FakeHost host("C:\\d\\");
    const std::string* seen = nullptr;
    host.WithDataDirectory([&](const std::string* dir) { seen = dir; });
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(*seen, "C:\\d\\");
    EXPECT_THROW(host.WithDataDirectory([](const std::string*) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(host.directoryHandOuts, 2);
    EXPECT_EQ(host.directoryHandBacks, 2);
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
    EXPECT_EQ(files.Stat("f").status, store::FileRead::Status::NotFound);
    ASSERT_TRUE(files.WriteAndFlush("f", "abcdef"));
    const store::FileRead start = files.ReadStart("f", 4);
    EXPECT_EQ(start.bytes, "abcd");
    EXPECT_EQ(start.stamp, files.Stat("f").stamp);
    EXPECT_EQ(start.stamp, files.ReadAll("f").stamp);
    EXPECT_EQ(start.stamp.size, 6u);
    files.files["f"] = "abcdeF";
    EXPECT_NE(files.Stat("f").stamp, start.stamp);
    files.failReads = true;
    EXPECT_EQ(files.ReadStart("f", 4).status, store::FileRead::Status::Failed);
    EXPECT_EQ(files.Stat("f").status, store::FileRead::Status::Read);
    EXPECT_EQ(files.log, (std::vector<std::string>{"stat f", "write f", "read start f", "stat f",
                                                   "read f", "stat f", "read start f", "stat f"}));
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
