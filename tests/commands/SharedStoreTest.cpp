// The store as more than one party changes it: two processes on one data folder, and whatever
// the host runs while a command waits for the user's answer. Nothing the user was told is stored
// may be lost, no page may be kept twice, and nothing may be used after it is gone (the native
// build runs under AddressSanitizer).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "FakePage.h"
#include "Fakes.h"
#include "RecordBuilders.h"
#include "commands/Commands.h"
#include "commands/Texts.h"
#include "spx/Codes.h"
#include "store/DataFile.h"
#include "store/StoreFile.h"

namespace ew::commands {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

// One host process with the plugin: its own store, host and page, over a shared disk.
struct Process {
    explicit Process(test::MemoryFiles& disk) : ctx{store, host, disk, protection} {}

    void Load() { store::LoadStore(ctx); }
    void Run(void (*command)(Environment&)) { RunOn(command, page, ctx); }
    // Captures the page at `url`, its one input holding `value`.
    void CaptureAt(const std::string& url, const std::string& value) {
        page.url = url;
        page.title = "Title of " + url;
        page.elements = {{0, "q", "text", value}};
        Run(Capture);
    }
    bool Told(const char* text) const {
        return std::any_of(host.messages.begin(), host.messages.end(),
                           [text](const test::FakeHost::Message& m) { return m.text == text; });
    }

    test::FakeHost host{kDir};
    test::ReversibleSeal protection;
    store::PageStore store;
    store::StoreContext ctx;
    test::FakePage page;
};

// "url=value" for every page of the file, in file order.
std::vector<std::string> OnDisk(const test::MemoryFiles& disk) {
    std::vector<std::string> pages;
    const store::DecodeResult file = store::DecodeStore(disk.files.at(kDataFile), nullptr);
    EXPECT_EQ(file.verdict.status, store::FileStatus::Complete);
    for (const store::PageRecord& page : file.pages)
        pages.push_back(page.url.Copy() + "=" + page.fields.at(0).value.Copy());
    return pages;
}

std::vector<std::string> InMemory(const Process& p) {
    std::vector<std::string> pages;
    for (const store::PageRecord& page : p.store.Pages())
        pages.push_back(page.url.Copy() + "=" + page.fields.at(0).value.Copy());
    return pages;
}

// Two hosts on one data folder, in every order of their loads and captures (each loads before it
// captures): both are told their page is stored, and both pages are in the file.
TEST(SharedStoreTest, TwoProcessesKeepEachOthersSnapshotsInEveryInterleaving) {
    // 0: A loads, 1: A captures, 2: B loads, 3: B captures.
    std::vector<int> order = {0, 1, 2, 3};
    int interleavings = 0;
    do {
        const auto at = [&](int event) { return std::find(order.begin(), order.end(), event); };
        if (at(0) > at(1) || at(2) > at(3)) continue;
        ++interleavings;
        test::MemoryFiles disk;
        disk.files[kDataFile] = *store::EncodeStore(
            {test::Page("http://old/", "", {{"0_q", "text", "kept"}})}, nullptr);
        Process a(disk), b(disk);
        for (int event : order) {
            switch (event) {
                case 0:
                    a.Load();
                    break;
                case 1:
                    a.CaptureAt("http://a/", "from A");
                    break;
                case 2:
                    b.Load();
                    break;
                case 3:
                    b.CaptureAt("http://b/", "from B");
                    break;
            }
        }
        const char* const names[] = {"A loads", "A captures", "B loads", "B captures"};
        std::string name;
        for (int event : order) name += std::string(names[event]) + "; ";
        EXPECT_TRUE(a.Told(texts::kCaptureStored)) << name;
        EXPECT_TRUE(b.Told(texts::kCaptureStored)) << name;
        EXPECT_THAT(OnDisk(disk), UnorderedElementsAre("http://old/=kept", "http://a/=from A",
                                                       "http://b/=from B"))
            << name;
        // The one that saved last holds what the file holds.
        const Process& last = at(1) > at(3) ? a : b;
        EXPECT_EQ(InMemory(last), OnDisk(disk)) << name;
        EXPECT_FALSE(disk.Locked(store::LockPathOf(kDataFile))) << name;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(interleavings, 6);
}

// A save reads the file under the lock whatever it looks like from outside: another host's change
// that left the file's size and stamp as they were (a value of the same length, a coarse clock)
// is in the file after this host's capture.
TEST(SharedStoreTest, AChangeThatLeavesTheStampAsItWasIsKept) {
    test::MemoryFiles disk;
    disk.collidingStamps = true;
    disk.files[kDataFile] =
        *store::EncodeStore({test::Page("http://x/", "", {{"0_q", "text", "aaaa"}})}, nullptr);
    Process a(disk), b(disk);
    a.Load();
    b.Load();
    b.CaptureAt("http://x/", "bbbb");
    ASSERT_THAT(OnDisk(disk), ElementsAre("http://x/=bbbb"));
    a.CaptureAt("http://y/", "A's");
    EXPECT_TRUE(a.Told(texts::kCaptureStored));
    EXPECT_THAT(OnDisk(disk), ElementsAre("http://x/=bbbb", "http://y/=A's"));
    EXPECT_EQ(InMemory(a), OnDisk(disk));
}

// The change is made to the file as it is: a page both captured is there once, as the later
// capture left it; a clear empties the file of the other's pages too, and a capture after it
// does not bring them back.
TEST(SharedStoreTest, EachCommandsChangeIsMadeToTheFileAsItIs) {
    test::MemoryFiles disk;
    Process a(disk), b(disk);
    a.Load();
    b.Load();
    a.CaptureAt("http://same/", "A's");
    b.CaptureAt("HTTP://SAME/", "B's");
    EXPECT_THAT(OnDisk(disk), ElementsAre("HTTP://SAME/=B's"));

    a.CaptureAt("http://other/", "A's");
    EXPECT_THAT(OnDisk(disk), ElementsAre("HTTP://SAME/=B's", "http://other/=A's"));
    b.Run(Clear);
    EXPECT_TRUE(b.Told(texts::kClearDone));
    EXPECT_THAT(OnDisk(disk), ElementsAre());
    a.CaptureAt("http://third/", "A's");
    EXPECT_THAT(OnDisk(disk), ElementsAre("http://third/=A's"));
    EXPECT_EQ(InMemory(a), OnDisk(disk));
}

// While another process's save holds the lock, a save waits for it and then gives up, leaving
// the file as it was and telling the user so; once the lock is free it saves.
TEST(SharedStoreTest, ASaveThatCannotHaveTheLockChangesNothingAndSaysSo) {
    test::MemoryFiles disk;
    Process a(disk);
    a.Load();
    store::FileDone done;
    std::unique_ptr<store::FileLock> other = disk.Lock(store::LockPathOf(kDataFile), 0, done);
    ASSERT_TRUE(other);
    a.CaptureAt("http://a/", "x");
    EXPECT_TRUE(a.Told(texts::kSaveFailed));
    EXPECT_FALSE(disk.Has(kDataFile));
    other.reset();
    a.host.messages.clear();
    a.CaptureAt("http://a/", "y");
    EXPECT_TRUE(a.Told(texts::kCaptureStored));
    EXPECT_THAT(OnDisk(disk), ElementsAre("http://a/=y"));
}

// Whatever the host runs while the replace question is open (the panel made anew, which reads the
// store again; another capture; a clear; another page in the view), the capture looks its page
// up again once answered: one snapshot per URL, the answered capture's the last word.
TEST(SharedStoreTest, WhatRunsDuringTheReplaceQuestionLeavesOneSnapshotPerUrl) {
    struct Case {
        const char* what;
        std::function<void(Process&)> during;
        std::vector<std::string> file;
    } cases[] = {
        {"panel made anew", [](Process& p) { p.Load(); }, {"http://b/=old b", "http://a/=new a"}},
        {"another capture of the same page",
         [](Process& p) {
             p.page.elements[0].value = "nested a";
             p.Run(Capture);
         },
         {"http://b/=old b", "http://a/=new a"}},
        {"a capture of another page",
         [](Process& p) { p.CaptureAt("http://c/", "c"); },
         {"http://b/=old b", "http://c/=c", "http://a/=new a"}},
        {"clear", [](Process& p) { p.Run(Clear); }, {"http://a/=new a"}},
        {"another page in the view",
         [](Process& p) {
             p.page.url = "http://elsewhere/";
             p.page.elements.clear();
         },
         {"http://b/=old b", "http://a/=new a"}},
    };
    for (const Case& c : cases) {
        test::MemoryFiles disk;
        disk.files[kDataFile] =
            *store::EncodeStore({test::Page("http://a/", "A", {{"0_q", "text", "old a"}}),
                                 test::Page("http://b/", "B", {{"0_q", "text", "old b"}})},
                                nullptr);
        Process p(disk);
        p.Load();
        bool ran = false;
        p.host.onMessage = [&](const test::FakeHost::Message& m) {
            if (ran || m.flags != spx::kYesNoExclamation) return;
            ran = true;  // the first question only
            c.during(p);
        };
        p.CaptureAt("http://a/", "new a");
        EXPECT_TRUE(ran) << c.what;
        EXPECT_EQ(OnDisk(disk), c.file) << c.what;
        EXPECT_EQ(InMemory(p), c.file) << c.what;
        EXPECT_EQ(p.host.messages.back().text, texts::kCaptureStored) << c.what;
    }
}

// A host whose data directory comes and goes: a load without one reads nothing and leaves the
// store unloaded, so the capture after it loads again and the file keeps every page.
TEST(SharedStoreTest, ALoadWithoutADataDirectoryIsNoLoad) {
    test::MemoryFiles disk;
    disk.files[kDataFile] =
        *store::EncodeStore({test::Page("http://1/", "", {{"0_q", "text", "1"}}),
                             test::Page("http://2/", "", {{"0_q", "text", "2"}}),
                             test::Page("http://3/", "", {{"0_q", "text", "3"}})},
                            nullptr);
    Process p(disk);
    p.host.dataDirectory.reset();
    p.Load();
    EXPECT_FALSE(p.ctx.Loaded());
    p.host.dataDirectory = kDir;
    p.CaptureAt("http://4/", "4");
    EXPECT_TRUE(p.Told(texts::kCaptureStored));
    EXPECT_THAT(OnDisk(disk),
                ElementsAre("http://1/=1", "http://2/=2", "http://3/=3", "http://4/=4"));

    // And a save whose directory is gone refuses, keeping the file.
    const std::string before = disk.files.at(kDataFile);
    p.host.dataDirectory.reset();
    p.CaptureAt("http://5/", "5");
    EXPECT_TRUE(p.Told(texts::kSaveFailed));
    EXPECT_EQ(disk.files.at(kDataFile), before);
}

}  // namespace
}  // namespace ew::commands
