// Out of memory at every allocation in turn. This program links the counted heap, which replaces
// the global operator new and can be made to fail its N-th call alone; a capture, a save and a load are
// each run with N = 0, 1, 2, ... until one completes without reaching N. Whichever allocation
// fails, nothing crashes, no file is left half-written, the store is as before or as after, and
// when a capture did not store the page the user is told.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "CountedHeap.h"
#include "FakePage.h"
#include "Fakes.h"
#include "SameRecords.h"
#include "commands/Commands.h"
#include "commands/Texts.h"
#include "spx/Codes.h"
#include "store/DataFile.h"
#include "store/Platform.h"
#include "store/StoreFile.h"

namespace ew {
namespace {

namespace fs = std::filesystem;
using store::FieldInit;
using store::FieldRecord;
using store::PageRecord;

// Runs `work` with the allocation numbered `failAt` (from 0) failing; true when it was reached.
template <typename Work>
bool FailingAt(size_t failAt, Work&& work) {
    test::RunOutOfMemoryAt(failAt, test::Failing::Once);
    work();
    test::RunOutOfMemoryAt(std::nullopt);
    return test::RanOutOfMemory();
}

class QuietHost : public test::FakeHost {
public:
    using FakeHost::FakeHost;
    int ShowMessage(const char* text, unsigned flags) override {
        test::OutOfMemoryPause pause;
        return FakeHost::ShowMessage(text, flags);
    }
    bool Shown(const char* text) const {
        for (const Message& message : messages) {
            if (message.text == text) return true;
        }
        return false;
    }
};

PageRecord Page(const std::string& url, const std::string& title, const std::string& secret) {
    PageRecord page;
    page.url = url;
    page.title = title;
    page.fields = {FieldInit{"3_user", "text", "someone with a long name"},
                   FieldInit{"4_pin", "password", secret},
                   FieldInit{"5_keep", "checkbox", "on", -1}};
    return page;
}

// Real files in a folder of their own: the allocations are those of the product's own reads.
class OutOfMemoryTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("ew-out-of-memory-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        host_.dataDirectory = folder_.string() + "/";
        path_ = *host_.dataDirectory + store::kDataFileName;
        before_ = {Page("https://mail.example/", "Mail", "first secret"),
                   Page("https://bank.example/login", "Bank", "second secret"),
                   Page("https://shop.example/", "Shop", "third secret")};
        beforeBytes_ = Encode(before_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Encode(const std::vector<PageRecord>& pages) {
        return store::EncodeStore(pages, &protection_).value();
    }
    void Put(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(files_->WriteAndFlush(path, bytes));
    }
    std::string FileAt(const std::string& path) { return files_->ReadAll(path).bytes; }
    bool Exists(const std::string& path) { return fs::exists(path); }
    void Reset(const std::vector<PageRecord>& pages, store::StoreContext::Load load) {
        fs::remove(path_ + ".bak");
        fs::remove(path_ + ".bak.1");
        pages_ = store::PageStore();
        ctx_.damageToTell.reset();
        ctx_.damagedTold.clear();
        for (const PageRecord& page : pages) pages_.AppendPage(page);
        ctx_.load = load;
        host_.messages.clear();
    }

    fs::path folder_;
    std::string path_;
    QuietHost host_;
    std::unique_ptr<store::Files> files_ = store::MakePlatformFiles();
    test::ReversibleSeal protection_;
    store::PageStore pages_;
    store::StoreContext ctx_{pages_, host_, *files_, protection_};
    std::vector<PageRecord> before_;
    std::string beforeBytes_;
};

TEST_F(OutOfMemoryTest, ACaptureIsStoredOrTellsThatItWasNotSaved) {
    // The page replaces the bank's record, so the capture asks first, removes and appends.
    test::FakePage page = test::QuietPage();
    page.url = "https://BANK.example/login";
    page.title = "Bank again";
    page.elements = {{3, "user", "text", "someone with a long name", 0, {}},
                     {4, "pin", "password", "a new secret", 0, {}},
                     {5, "keep", "checkbox", "on", -1, {}}};
    std::vector<PageRecord> after = {before_[0], before_[2],
                                     Page(page.url, page.title, "a new secret")};
    const std::string afterBytes = Encode(after);

    size_t points = 0, unchanged = 0, notSaved = 0;
    for (size_t n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        Put(path_, beforeBytes_);
        Reset(before_, store::StoreContext::Load::Loaded);
        if (!FailingAt(n, [&] {
                commands::Environment env{ctx_, page};
                try {
                    commands::Capture(env);
                } catch (const std::bad_alloc&) {
                    // Where the window procedure's boundary ends the command quietly.
                }
            })) {
            points = n;
            break;
        }
        const bool storeAsBefore = test::SameRecords(test::Unsealed(pages_.Pages(), protection_),
                                                     test::Unsealed(before_, protection_));
        const bool storeAsAfter = test::SameRecords(test::Unsealed(pages_.Pages(), protection_),
                                                    test::Unsealed(after, protection_));
        const std::string file = FileAt(path_);
        ASSERT_TRUE(storeAsBefore || storeAsAfter);
        ASSERT_TRUE(file == beforeBytes_ || file == afterBytes);
        EXPECT_FALSE(Exists(path_ + ".tmp"));
        if (file == beforeBytes_) {
            // Whether it ended before it changed the store or in its save: the user hears that
            // nothing was stored.
            EXPECT_TRUE(host_.Shown(commands::texts::kSaveFailed));
            EXPECT_FALSE(host_.Shown(commands::texts::kCaptureStored));
            ++notSaved;
            if (storeAsBefore) ++unchanged;
        } else {
            EXPECT_TRUE(host_.Shown(commands::texts::kCaptureStored));
        }
        ASSERT_FALSE(HasFatalFailure());
    }
    // The run that reached its end stored the page.
    EXPECT_TRUE(test::SameRecords(test::Unsealed(pages_.Pages(), protection_),
                                  test::Unsealed(after, protection_)));
    EXPECT_EQ(FileAt(path_), afterBytes);
    EXPECT_TRUE(host_.Shown(commands::texts::kCaptureStored));
    EXPECT_GT(unchanged, 0u);
    EXPECT_GT(notSaved, unchanged);
    std::printf("capture: %zu allocation points, %zu told nothing was stored (%zu before any "
                "change)\n",
                points, notSaved, unchanged);
}

TEST_F(OutOfMemoryTest, ASaveReplacesTheFileWholeOrLeavesItAndSaysSo) {
    // Over an intact file, and over a damaged one that the save first keeps as the .bak.
    const std::string damaged = beforeBytes_.substr(0, beforeBytes_.size() - 5);
    const std::vector<PageRecord> after = {before_[1], Page("https://new.example/", "New", "s")};
    const std::string afterBytes = Encode(after);
    for (const std::string& old : {beforeBytes_, damaged}) {
        const bool isDamaged = old == damaged;
        SCOPED_TRACE(isDamaged ? "damaged file" : "intact file");
        size_t points = 0;
        for (size_t n = 0;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            Put(path_, old);
            Reset(after, store::StoreContext::Load::Loaded);
            store::SaveResult result = store::SaveResult::Saved;
            const bool reached = FailingAt(n, [&] { result = store::SaveStore(ctx_); });
            EXPECT_TRUE(test::SameRecords(test::Unsealed(pages_.Pages(), protection_),
                                          test::Unsealed(after, protection_)));
            EXPECT_FALSE(Exists(path_ + ".tmp") || Exists(path_ + ".bak.tmp"));
            if (result == store::SaveResult::Saved) {
                EXPECT_EQ(FileAt(path_), afterBytes);
            } else {
                EXPECT_EQ(result, store::SaveResult::CouldNotWrite);
                EXPECT_EQ(FileAt(path_), old);
            }
            // A backup is the damaged file whole, or not there; a save over the damaged file
            // kept one (a name whose writing failed is passed over) or has the user told that
            // none could be made.
            for (const char* suffix : {".bak", ".bak.1"}) {
                if (!Exists(path_ + suffix)) continue;
                EXPECT_TRUE(isDamaged);
                EXPECT_EQ(FileAt(path_ + suffix), old);
            }
            if (isDamaged && result == store::SaveResult::Saved) {
                ASSERT_TRUE(ctx_.damageToTell.has_value());
                EXPECT_EQ(ctx_.damageToTell->backup.empty(),
                          !Exists(path_ + ".bak") && !Exists(path_ + ".bak.1"));
            }
            if (!reached) {
                EXPECT_EQ(result, store::SaveResult::Saved);
                points = n;
                break;
            }
        }
        std::printf("save over the %s file: %zu allocation points\n",
                    isDamaged ? "damaged" : "intact", points);
    }
}

TEST_F(OutOfMemoryTest, ALoadFillsTheStoreWholeOrLeavesItAsItWasAndNotLoaded) {
    const std::vector<PageRecord> stale = {Page("https://stale.example/", "Stale", "old")};
    for (const bool isDamaged : {false, true}) {
        SCOPED_TRACE(isDamaged ? "damaged file" : "intact file");
        const std::string bytes =
            isDamaged ? beforeBytes_.substr(0, beforeBytes_.size() - 5) : beforeBytes_;
        // The pages before the damage, as the store's reader reads them (a damaged file's pages
        // are marked as having lost any exact texts).
        const std::vector<PageRecord> loaded = store::DecodeStore(bytes, nullptr).pages;
        ASSERT_EQ(loaded.size(), before_.size() - (isDamaged ? 1 : 0));
        size_t points = 0;
        for (size_t n = 0;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            Put(path_, bytes);
            Reset(stale, store::StoreContext::Load::NotYet);
            const bool reached = FailingAt(n, [&] { store::EnsureStoreLoaded(ctx_); });
            if (!ctx_.Loaded()) {
                // Counted as a file that could not be read: no save may replace it.
                EXPECT_TRUE(test::SameRecords(test::Unsealed(pages_.Pages(), protection_),
                                              test::Unsealed(stale, protection_)));
                EXPECT_EQ(ctx_.load, store::StoreContext::Load::Unreadable);
            } else {
                EXPECT_TRUE(test::SameRecords(test::Unsealed(pages_.Pages(), protection_),
                                              test::Unsealed(loaded, protection_)));
                EXPECT_TRUE(ctx_.Loaded());
            }
            EXPECT_EQ(FileAt(path_), bytes);
            if (!reached) {
                points = n;
                break;
            }
        }
        std::printf("load of the %s file: %zu allocation points\n",
                    isDamaged ? "damaged" : "intact", points);
    }
}

}  // namespace
}  // namespace ew
