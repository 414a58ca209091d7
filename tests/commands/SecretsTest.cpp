// Password values never reach a file, in whatever spelling the page gives their type, nor their
// exact texts where the code page lacks their characters: pages with passwords are captured
// (over a damaged file, so that a .bak is written too, and once more to replace a record), and
// every byte written to every file, the temporary ones included, is searched for each password,
// as it is and as the file's scramble would carry it at any offset. Nor do they stay in freed
// memory: every block given back during a capture and a restore is searched for them.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CountedHeap.h"
#include "FakePage.h"
#include "Fakes.h"
#include "ScrambleSearch.h"
#include "commands/Commands.h"
#include "commands/Texts.h"
#include "spx/Codes.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/Platform.h"
#include "store/StoreFile.h"

namespace ew {
namespace {

namespace fs = std::filesystem;

// Passes every call on and keeps a copy of every file's bytes as they were written.
class RecordingFiles : public store::PassThroughFiles {
public:
    using PassThroughFiles::PassThroughFiles;
    std::deque<std::string> written;  // a deque: each file's bytes stay where they are

    std::unique_ptr<store::NewFile> CreateNew(const std::string& path,
                                              store::FileDone& done) override {
        std::unique_ptr<store::NewFile> file = inner_.CreateNew(path, done);
        if (!file) return file;
        written.emplace_back();
        return std::make_unique<Recording>(std::move(file), written.back());
    }

private:
    class Recording : public store::NewFile {
    public:
        Recording(std::unique_ptr<store::NewFile> inner, std::string& bytes)
            : inner_(std::move(inner)), copy_(bytes) {}
        store::FileDone Write(std::string_view bytes) override {
            copy_.Write(bytes);
            return inner_->Write(bytes);
        }
        store::FileDone WriteAt(uint64_t offset, std::string_view bytes) override {
            copy_.WriteAt(offset, bytes);
            return inner_->WriteAt(offset, bytes);
        }
        store::FileDone Flush() override { return inner_->Flush(); }
        store::FileDone Close() override { return inner_->Close(); }

    private:
        std::unique_ptr<store::NewFile> inner_;
        store::StringFile copy_;  // every byte written, as it stands in the file
    };
};

struct Secret {
    const char* type;
    const char* value;
};
const Secret kSecrets[] = {{"password", "lower-case-secret"},
                           {"PASSWORD", "UPPER-CASE-SECRET"},
                           {"Password ", "blank-after-secret"},
                           {" pAsSwOrD\t", "mixed-and-blanks-secret"}};
const char kVisible[] = "a value that is no secret";
// A password with characters the code page lacks: its exact text (UTF-8) and the ANSI form that
// code page 1252 gives it. Both are secrets.
const char kExactSecret[] = "p\u00e4ss \u7b80\u4f53 \U0001F511";
const char kAnsiSecret[] = "p\xe4ss ?? ??";

test::FakePage PageWithSecrets(const std::string& url, const std::string& suffix) {
    test::FakePage page = test::QuietPage();
    page.url = url;
    page.title = "Sign in";
    int32_t ordinal = 3;
    page.elements.push_back({ordinal++, "user", "text", kVisible + suffix, 0, {}});
    for (const Secret& secret : kSecrets) {
        page.elements.push_back({ordinal++, "pw", secret.type, secret.value + suffix, 0, {}});
    }
    test::FakeElement exact{ordinal++, "pin", "password", kAnsiSecret + suffix, 0, {}};
    exact.exactValue = kExactSecret + suffix;
    page.elements.push_back(exact);
    return page;
}

enum class Disk { Memory, Posix };

class SecretsTest : public testing::TestWithParam<Disk> {};

TEST_P(SecretsTest, NoPasswordIsInAnyFileWritten) {
    std::unique_ptr<store::Files> real;
    test::MemoryFiles memory;
    std::string dir = "C:\\data\\";
    fs::path folder;
    if (GetParam() == Disk::Posix) {
        folder = fs::temp_directory_path() / ("ew-secrets-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        dir = folder.string() + "/";
        real = store::MakePlatformFiles();
    }
    RecordingFiles files(real ? *real : static_cast<store::Files&>(memory));
    test::FakeHost host{dir};
    test::ReversibleSeal protection;
    store::PageStore pages;
    store::StoreContext ctx{pages, host, files, protection};
    const std::string path = dir + store::kDataFileName;

    // A damaged file with no secret in it: the first save keeps it as the .bak.
    store::PageRecord old;
    old.url = "https://old.example/";
    old.title = "Old";
    old.fields.push_back({"3_q", "text", "an old query"});
    const std::string image = store::EncodeStore({old, old}, nullptr).value();
    ASSERT_TRUE(files.WriteAndFlush(path, image.substr(0, image.size() - 3)));
    store::LoadStore(ctx);

    // Two pages, then the first again with new values in place of its record.
    std::vector<std::string> secrets;
    const std::vector<std::pair<std::string, std::string>> captures = {
        {"https://a.example/login", "-1"},
        {"https://b.example/", "-2"},
        {"https://a.example/login", "-3"}};
    for (const auto& [url, suffix] : captures) {
        test::FakePage page = PageWithSecrets(url, suffix);
        for (const Secret& secret : kSecrets) secrets.push_back(secret.value + suffix);
        for (const char* secret : {kExactSecret, kAnsiSecret}) secrets.push_back(secret + suffix);
        commands::Environment env{ctx, page};
        commands::Capture(env);
        ASSERT_EQ(host.messages.back().text, commands::texts::kCaptureStored);
    }

    std::vector<std::string> everything = {files.ReadAll(path).bytes};
    everything.insert(everything.end(), files.written.begin(), files.written.end());
    if (GetParam() == Disk::Posix) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            everything.push_back(files.ReadAll(entry.path().string()).bytes);
        }
    } else {
        for (const auto& [name, bytes] : memory.files) everything.push_back(bytes);
    }
    ASSERT_GE(everything.size(), 4u);  // three saves and the .bak at least
    // The search finds what is there: the value that is no secret, in the data file.
    EXPECT_NE(test::FindIn(everything.front(), kVisible + std::string("-3")), "");
    for (const std::string& bytes : everything) {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(test::FindIn(bytes, secret), "") << secret;
        }
    }
    // And what was sealed comes back: the store loaded again holds every password.
    store::PageStore again;
    store::StoreContext fresh{again, host, files, protection};
    store::LoadStore(fresh);
    ASSERT_EQ(again.Pages().size(), 3u);  // the old page read before the damage, b and a
    // (sealed as loaded, unsealed when a restore writes it)
    EXPECT_EQ(store::UnsealValue(again.Pages().back().fields.at(4).value, protection),
              std::string(kSecrets[3].value) + "-3");
    const store::PageRecord& last = again.Page(again.Size() - 1);
    ASSERT_TRUE(last.exact && last.exact->Field(5));
    EXPECT_TRUE(last.exact->Field(5)->valueSealed);
    EXPECT_EQ(store::UnsealValue(last.exact->Field(5)->value, protection),
              std::string(kExactSecret) + "-3");
    if (!folder.empty()) fs::remove_all(folder);
}

// Every block that a capture, a restore, a second capture over the record and the store's end
// give back is searched for each password as the page gives it, for its exact text and for the
// ANSI form of that: none may hold one. The page double keeps its own copies where they never
// move (its writes reserved), so that only the code under test frees memory.
TEST(PlainPasswordsTest, NoCopyIsLeftInFreedMemory) {
    // The search sees what is freed: a copy made and dropped here is found.
    const std::vector<std::string> probe = {"a text planted in the heap"};
    test::SearchFreedBlocksFor(&probe);
    std::make_unique<std::string>(probe[0]).reset();
    EXPECT_EQ(test::FreedBlocksHolding(), 1u);  // the string's bytes
    test::SearchFreedBlocksFor(nullptr);

    test::MemoryFiles files;
    test::FakeHost host{"C:\\data\\"};
    test::ReversibleSeal protection;
    auto pages = std::make_unique<store::PageStore>();
    store::StoreContext ctx{*pages, host, files, protection};
    store::LoadStore(ctx);

    // Short ones kept inside their strings, long ones (one beyond a text buffer's own room), and
    // one with characters the code page lacks: its exact text and its ANSI form.
    const std::string longest = "a-very-long-planted-secret-" + std::string(80, 'x') + "-end";
    const std::vector<std::pair<std::string, std::string>> planted = {
        {"pl4nt3d", ""},
        {"a-planted-password-of-some-length", ""},
        {longest, ""},
        {"p\xe4ss ?? planted-exact", "p\u00e4ss \u7b80\u4f53 planted-exact"}};
    test::FakePage page = test::QuietPage();
    page.url = "https://a.example/login";
    page.title = "Sign in";
    std::vector<std::string> secrets;
    int32_t ordinal = 2;
    page.elements.push_back({ordinal++, "user", "text", "no secret", 0, {}});
    for (const auto& [ansi, exact] : planted) {
        test::FakeElement element{ordinal++, "pw", "password", ansi, 0, {}};
        element.exactValue = exact;
        element.writes.reserve(4);
        element.exactWrites.reserve(4);
        page.elements.push_back(element);
        secrets.push_back(ansi);
        if (!exact.empty()) secrets.push_back(exact);
    }

    test::SearchFreedBlocksFor(&secrets);
    {
        commands::Environment env{ctx, page};
        commands::Capture(env);
        ASSERT_EQ(host.messages.back().text, commands::texts::kCaptureStored);
        for (test::FakeElement& element : page.elements) element.value.replace(0, 1, "#");
        commands::Restore(env);
        commands::Capture(env);  // over the record: the old one goes
        ASSERT_EQ(host.messages.back().text, commands::texts::kCaptureStored);
    }
    pages.reset();
    const size_t holding = test::FreedBlocksHolding();
    const std::string found = test::FirstTextFoundFreed();
    test::SearchFreedBlocksFor(nullptr);
    EXPECT_EQ(holding, 0u) << "first found: " << found;
    // The restore wrote every password back as it was planted.
    for (size_t i = 0; i < planted.size(); ++i) {
        const test::FakeElement& element = page.elements[i + 1];
        ASSERT_FALSE(element.writes.empty()) << i;
        EXPECT_EQ(element.writes.back(), planted[i].first) << i;
        EXPECT_EQ(element.exactWrites.back(), planted[i].second) << i;
    }
}

// A file of a version that kept passwords unsealed: a restore from it copies the plain value on
// its way into the page, and every copy is zeroed before it is freed.
TEST(PlainPasswordsTest, APlainValueFromAnOlderFileLeavesNoCopyInFreedMemory) {
    const std::string secret = "an-older-file's-plain-planted-password";
    store::PageRecord record;
    record.url = "https://old.example/";
    record.fields = {{"2_pw", "password", secret, 0}};
    test::MemoryFiles files;
    files.files["C:\\data\\Entrywarden.dat"] = *store::EncodeStore({record}, nullptr, true);
    test::FakeHost host{"C:\\data\\"};
    test::ReversibleSeal protection;
    auto pages = std::make_unique<store::PageStore>();
    store::StoreContext ctx{*pages, host, files, protection};
    test::FakePage page = test::QuietPage();
    page.url = "https://old.example/";
    test::FakeElement element{2, "pw", "password", "", 0, {}};
    element.writes.reserve(4);
    element.exactWrites.reserve(4);
    page.elements.push_back(element);

    const std::vector<std::string> secrets = {secret};
    test::SearchFreedBlocksFor(&secrets);
    {
        commands::Environment env{ctx, page};
        commands::Restore(env);
    }
    pages.reset();
    const size_t holding = test::FreedBlocksHolding();
    test::SearchFreedBlocksFor(nullptr);
    EXPECT_EQ(holding, 0u);
    ASSERT_FALSE(page.elements[0].writes.empty());
    EXPECT_EQ(page.elements[0].writes.back(), secret);
}

INSTANTIATE_TEST_SUITE_P(Disks, SecretsTest, testing::Values(Disk::Memory, Disk::Posix),
                         [](const auto& info) {
                             return info.param == Disk::Memory ? "MemoryFiles" : "PosixFiles";
                         });

}  // namespace
}  // namespace ew
