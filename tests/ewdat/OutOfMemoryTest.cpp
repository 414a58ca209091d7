// Every ewdat command with memory running out at each of its allocations in turn: this program
// counts every allocation (CountedHeap.cpp replaces operator new), and from the N-th on each
// fails, as memory that has run out stays out; each command runs with N = 0, 1, 2, ... until one
// run completes without reaching N. Wherever memory runs out, the command writes only
// "ewdat: FILE: not enough memory" and exits 2, and every file is as it was: nothing crashes,
// nothing is cut short, no temporary file or lock file is left. A dump, which writes page by
// page, has then written the pages before the one it was at, and no end: never whole JSON.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "CountedHeap.h"
#include "Ewdat.h"
#include "Fakes.h"
#include "FileBytes.h"
#include "RecordBuilders.h"
#include "store/DataFile.h"
#include "store/Platform.h"

namespace ew::ewdat {
namespace {

namespace fs = std::filesystem;

// What a command writes, kept in room of its own as the standard streams keep it: writing
// allocates nothing.
class FixedBuffer : public std::streambuf {
public:
    FixedBuffer() { setp(bytes_, bytes_ + sizeof(bytes_)); }
    std::string Text() const { return std::string(pbase(), pptr()); }

private:
    char bytes_[1 << 16];
};

struct Result {
    int code = 0;
    std::string out;
    std::string err;
};

class OutOfMemoryTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("ew-ewdat-out-of-memory-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        store::PageRecord login = test::Page(
            "https://a.example/login", "\xb5n\xa4J",  // 登入 in code page 950
            {test::Field("14_user", "text", "someone with a long name", 0, false),
             test::Field("15_pw", "password", "a secret", -1, false)});
        store::PageRecord shop =
            test::Page("https://shop.example/", "Shop",
                       {test::Field("3_q", "search", "\xa4\xa4", 0, false)});  // 中
        pages_ = store::EncodeStore({login, shop}, &protection_).value();
        older_ = store::EncodeStore({shop}, &protection_).value();
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Path(const char* name) const { return (folder_ / name).string(); }

    // Runs the command, with every allocation from the `failAt`-th (from 0) on failing when given.
    Result Run(const std::vector<std::string>& args, std::optional<size_t> failAt = {}) {
        Environment env{*files_, protection_};
        FixedBuffer outBuffer;
        FixedBuffer errBuffer;
        std::ostream out(&outBuffer);
        std::ostream err(&errBuffer);
        Result result;
        test::RunOutOfMemoryAt(failAt);
        result.code = ewdat::Run(args, env, out, err);
        test::RunOutOfMemoryAt(std::nullopt);
        result.out = outBuffer.Text();
        result.err = errBuffer.Text();
        return result;
    }

    // Every file of the folder and its bytes.
    std::vector<std::pair<std::string, std::string>> Folder() {
        std::vector<std::pair<std::string, std::string>> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
            files.emplace_back(entry.path().filename().string(),
                               files_->ReadAll(entry.path().string()).bytes);
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path folder_;
    std::unique_ptr<store::Files> files_ = store::MakePlatformFiles();
    test::ReversibleSeal protection_;
    std::string pages_;
    std::string older_;
};

TEST_F(OutOfMemoryTest, EveryCommandSaysSoOrDoesItsWork) {
    const std::string data = Path("Entrywarden.dat");
    const std::string json = Path("pages.json");
    const std::string out = Path("out.dat");
    // The first page's title runs past the end: salvage finds the second.
    const std::string damaged = Path("damaged.dat");
    std::string damagedBytes = pages_;
    damagedBytes.replace(store::EncodeStore({}, nullptr).value().size(), 4, test::U32(0x7FFFFFFF));
    struct Case {
        std::vector<std::string> args;
        std::string named;  // the file that the message names
    } cases[] = {
        {{"dump", "--codepage", "950", data}, data},
        {{"check", data}, data},
        {{"build", "--codepage", "950", json, out}, json},
        {{"remove", "--codepage", "950", data, "HTTPS://A.EXAMPLE/LOGIN"}, data},
        {{"salvage", damaged, out}, damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto reset = [&] {
            fs::remove_all(folder_);
            fs::create_directories(folder_);
            ASSERT_TRUE(files_->WriteAndFlush(data, pages_));
            ASSERT_TRUE(files_->WriteAndFlush(out, older_));
            ASSERT_TRUE(files_->WriteAndFlush(damaged, damagedBytes));
        };
        // What the command gives with memory enough, and the JSON that build reads.
        reset();
        const Result dumped = Run({"dump", "--codepage", "950", data});
        ASSERT_EQ(dumped.code, 0) << dumped.err;
        reset();
        ASSERT_TRUE(files_->WriteAndFlush(json, dumped.out));
        const auto before = Folder();
        const Result done = Run(c.args);
        ASSERT_EQ(done.code, 0) << done.err;
        const auto after = Folder();

        size_t refused = 0;
        for (size_t n = 0;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            reset();
            ASSERT_TRUE(files_->WriteAndFlush(json, dumped.out));
            const Result r = Run(c.args, n);
            if (!test::RanOutOfMemory()) {
                EXPECT_GT(n, 0u);
                break;
            }
            if (r.code == 0) {
                // An allocation that may fail, whose failure the command takes in its stride.
                EXPECT_EQ(r.out, done.out);
                EXPECT_EQ(Folder(), after);
                continue;
            }
            ++refused;
            ASSERT_EQ(r.code, kError) << r.err;
            EXPECT_EQ(r.err, "ewdat: " + c.named + ": not enough memory\n");
            if (c.args[0] == "dump" && !r.out.empty()) {
                ASSERT_LT(r.out.size(), done.out.size());
                EXPECT_EQ(done.out.substr(0, r.out.size()), r.out);
                // Cut where a page ends and the next begins.
                EXPECT_EQ(r.out.substr(r.out.size() - 2), "]}");
                EXPECT_EQ(done.out.compare(r.out.size(), 10, ",{\"title\":"), 0) << r.out;
            } else {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(Folder(), before);  // also: no temporary file left
        }
        EXPECT_GT(refused, 0u);
    }
}

}  // namespace
}  // namespace ew::ewdat
