// Capture and restore of pages with frames and inline frames, through the data file: each case
// captures a page tree, reads the store back from the file the capture wrote, changes the tree as
// a user's browser might have meanwhile, restores, and compares what each frame was written with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FakePage.h"
#include "Fakes.h"
#include "commands/Commands.h"
#include "commands/Texts.h"
#include "spx/Codes.h"
#include "store/DataFile.h"
#include "store/StoreFile.h"

namespace ew::commands {
namespace {

using test::FakeElement;
using test::FakeFrame;
using test::FakePage;
using testing::ElementsAre;
using testing::IsEmpty;
using Reach = FakeFrame::Reach;

const char kDir[] = "C:\\data\\";
const std::string kDataFile = std::string(kDir) + "Entrywarden.dat";

FakePage Doc(std::string url, std::vector<FakeElement> elements,
             std::vector<FakeFrame> frames = {}) {
    FakePage page;
    page.url = std::move(url);
    page.title = "title of " + page.url;
    page.elements = std::move(elements);
    page.frames = std::move(frames);
    return page;
}

FakeFrame Frame(FakePage page, Reach reach = Reach::Document) {
    return test::MakeFrame(std::move(page), reach);
}

// The frame at `path` ("" the top, "1/0"), which the case's tree must have.
FakePage& At(FakePage& top, const std::string& path) {
    FakePage* page = &top;
    size_t from = 0;
    while (from < path.size()) {
        const size_t end = std::min(path.find('/', from), path.size());
        page = page->frames.at(std::stoul(path.substr(from, end - from))).page.get();
        from = end + 1;
    }
    return *page;
}

// Every value written into the tree, by frame path: "ordinal=value", or "ordinal=value|exact".
// Each element's value is made "?" first, as if the page had been loaded anew.
using Writes = std::map<std::string, std::vector<std::string>>;
void Collect(FakePage& page, const std::string& path, Writes& out) {
    for (FakeElement& e : page.elements) {
        for (size_t i = 0; i < e.writes.size(); ++i) {
            out[path].push_back(std::to_string(e.ordinal) + "=" + e.writes[i] +
                                (e.exactWrites[i].empty() ? "" : "|" + e.exactWrites[i]));
        }
    }
    for (size_t i = 0; i < page.frames.size(); ++i) {
        if (page.frames[i].page) {
            Collect(*page.frames[i].page, (path.empty() ? "" : path + "/") + std::to_string(i),
                    out);
        }
    }
}
void Reload(FakePage& page) {
    for (FakeElement& e : page.elements) {
        e.value = "?";
        e.exactValue.clear();
        e.writes.clear();
        e.exactWrites.clear();
    }
    for (FakeFrame& f : page.frames) {
        if (f.page) Reload(*f.page);
    }
}

struct Case {
    const char* name;
    std::function<FakePage()> captured;
    // What became of the page between the capture and the restore.
    std::function<void(FakePage&)> meanwhile;
    Writes expected;
};

// The page most cases start from: a field of its own, two frames, one holding a frame of its own.
FakePage Nested() {
    return Doc(
        "https://site.test/", {{3, "q", "text", "top"}},
        {Frame(Doc("https://site.test/a", {{1, "user", "text", "ann"}},
                   {Frame(Doc("https://site.test/a/inner", {{4, "note", "textarea", "deep"}}))})),
         Frame(Doc("https://site.test/b", {{2, "city", "text", "Oslo"}}))});
}

const Writes kNestedWrites = {
    {"", {"3=top"}}, {"0", {"1=ann"}}, {"0/0", {"4=deep"}}, {"1", {"2=Oslo"}}};

const Case kCases[] = {
    {"nested frames each get their own", Nested, [](FakePage&) {}, kNestedWrites},
    {"a frame's URL differing in letter case only is the same page", Nested,
     [](FakePage& p) { At(p, "1").url = "HTTPS://SITE.TEST/b"; }, kNestedWrites},
    {"frames reordered: nothing goes into the wrong one",
     Nested,
     [](FakePage& p) { std::swap(p.frames[0], p.frames[1]); },
     // The inner frame went along with its parent, now at 1/0: its path no longer matches.
     {{"", {"3=top"}}}},
    {"a frame navigated elsewhere gets nothing",
     Nested,
     [](FakePage& p) { At(p, "1").url = "https://ads.test/"; },
     {{"", {"3=top"}}, {"0", {"1=ann"}}, {"0/0", {"4=deep"}}}},
    {"a frame gone gets nothing, a new one is left alone",
     Nested,
     [](FakePage& p) {
         p.frames.erase(p.frames.begin() + 1);
         At(p, "0").frames.push_back(Frame(Doc("https://site.test/b", {{2, "city", "text", "x"}})));
     },
     {{"", {"3=top"}}, {"0", {"1=ann"}}, {"0/0", {"4=deep"}}}},
    {"a denied frame is passed over, and keeps its place in the paths",
     [] {
         FakePage p = Nested();
         p.frames[0].reach = Reach::Denied;
         return p;
     },
     [](FakePage& p) { p.frames[0].reach = Reach::Document; },
     {{"", {"3=top"}}, {"1", {"2=Oslo"}}}},
    {"a frame without a document is passed over",
     [] {
         FakePage p = Nested();
         p.frames[1].reach = Reach::NoDocument;
         return p;
     },
     [](FakePage& p) { p.frames[1].reach = Reach::Document; },
     {{"", {"3=top"}}, {"0", {"1=ann"}}, {"0/0", {"4=deep"}}}},
    {"a frame denied at restore gets nothing",
     Nested,
     [](FakePage& p) { p.frames[0].reach = Reach::Denied; },
     {{"", {"3=top"}}, {"1", {"2=Oslo"}}}},
    {"a frameset page: every field in its frames",
     [] {
         return Doc("https://set.test/", {},
                    {Frame(Doc("https://set.test/left", {{1, "a", "text", "L"}})),
                     Frame(Doc("https://set.test/right", {{1, "a", "text", "R"}}))});
     },
     [](FakePage&) {},
     {{"0", {"1=L"}}, {"1", {"1=R"}}}},
    {"two frames of one URL each get their own",
     [] {
         return Doc("https://two.test/", {{1, "x", "text", "top"}},
                    {Frame(Doc("https://two.test/c", {{1, "c", "textarea", "first"}})),
                     Frame(Doc("https://two.test/c", {{1, "c", "textarea", "second"}}))});
     },
     [](FakePage&) {},
     {{"", {"1=top"}}, {"0", {"1=first"}}, {"1", {"1=second"}}}},
    {"text the code page lacks, in a frame, comes back exactly",
     [] {
         FakeElement e{1, "c", "textarea", "caf?"};
         e.exactValue = "caf\xC3\xA9 \xE2\x98\x95";
         return Doc("https://cp.test/", {}, {Frame(Doc("https://cp.test/f", {e}))});
     },
     [](FakePage&) {},
     {{"0", {"1=caf?|caf\xC3\xA9 \xE2\x98\x95"}}}},
    {"a password in a frame is restored",
     [] {
         return Doc("https://pw.test/", {{1, "u", "text", "me"}},
                    {Frame(Doc("https://pw.test/login",
                               {{1, "u", "text", "bob"}, {2, "p", "password", "hunter2"}}))});
     },
     [](FakePage&) {},
     {{"", {"1=me"}}, {"0", {"1=bob", "2=hunter2"}}}},
};

class FramesCommandsTest : public testing::Test {
protected:
    test::FakeHost host{kDir};
    test::MemoryFiles files;
    test::ReversibleSeal protection;
    store::PageStore store;
    store::StoreContext ctx{store, host, files, protection, store::StoreContext::Load::Loaded};

    void Run(void (*command)(Environment&), FakePage& page) {
        Environment env{ctx, page};
        command(env);
    }
    // The store as another process would read it: from the file alone.
    void ReadBack() {
        store.RemoveAllPages();
        ctx.load = store::StoreContext::Load::NotYet;
        store::LoadStore(ctx);
        ASSERT_TRUE(ctx.Loaded());
    }
};

TEST_F(FramesCommandsTest, EachFrameIsRestoredOnlyAtItsPlaceAndAddress) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        store.RemoveAllPages();
        files.files.clear();
        host.messages.clear();
        FakePage page = c.captured();
        Run(Capture, page);
        ASSERT_THAT(host.messages, ElementsAre(testing::Field(&test::FakeHost::Message::text,
                                                              std::string(texts::kCaptureStored))));
        ReadBack();
        Reload(page);
        c.meanwhile(page);
        host.messages.clear();
        Run(Restore, page);
        Writes writes;
        Collect(page, "", writes);
        EXPECT_EQ(writes, c.expected);
        EXPECT_THAT(host.messages, IsEmpty());
    }
}

TEST_F(FramesCommandsTest, TheTopDocumentsPageIsWhatItIsWithoutFrames) {
    FakePage page = Nested();
    Run(Capture, page);
    ASSERT_EQ(store.Pages().size(), 1u);
    const store::PageRecord& record = store.Page(0);
    ASSERT_EQ(record.fields.size(), 1u);
    EXPECT_EQ(record.fields[0].key, "3_q");
    ASSERT_TRUE(record.frames);
    std::vector<std::string> frames;
    for (const store::FrameRecord& f : *record.frames)
        frames.push_back(f.path + " " + f.page.url.Copy() + " " + f.page.title.Copy() + " " +
                         f.page.fields[0].key.Copy());
    EXPECT_THAT(frames, ElementsAre("0 https://site.test/a title of https://site.test/a 1_user",
                                    "0/0 https://site.test/a/inner title of "
                                    "https://site.test/a/inner 4_note",
                                    "1 https://site.test/b title of https://site.test/b 2_city"));
}

TEST_F(FramesCommandsTest, APasswordInAFrameIsSealedInTheFile) {
    FakePage page = Doc("https://pw.test/", {},
                        {Frame(Doc("https://pw.test/login", {{2, "p", "password", "hunter2"}}))});
    Run(Capture, page);
    const std::string& bytes = files.files.at(kDataFile);
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
    ReadBack();
    ASSERT_TRUE(store.Page(0).frames);
    const store::FieldRecord& field = store.Page(0).frames->at(0).page.fields.at(0);
    EXPECT_TRUE(field.sealed);
    EXPECT_EQ(store::UnsealValue(field.value, protection), "hunter2");
}

TEST_F(FramesCommandsTest, NoFieldAnywhereStoresNothingAndSaysNothing) {
    FakePage page =
        Doc("https://empty.test/", {},
            {Frame(Doc("https://empty.test/f", {})),
             Frame(Doc("https://other.test/", {{1, "a", "text", "x"}}), Reach::Denied)});
    Run(Capture, page);
    EXPECT_TRUE(store.Empty());
    EXPECT_THAT(host.messages, IsEmpty());
    EXPECT_THAT(files.files, IsEmpty());
}

TEST_F(FramesCommandsTest, TheNoSnapshotMessageDependsOnTheTopDocumentAlone) {
    FakePage page = Doc("https://a.test/", {{1, "a", "text", "x"}},
                        {Frame(Doc("https://b.test/", {{1, "b", "text", "y"}}))});
    Run(Capture, page);
    // The frame's page is known only as a frame: shown on its own it has no snapshot.
    FakePage alone = Doc("https://b.test/", {{1, "b", "text", "?"}});
    host.messages.clear();
    Run(Restore, alone);
    EXPECT_THAT(host.messages, ElementsAre(testing::Field(&test::FakeHost::Message::text,
                                                          std::string(texts::kRestoreNoRecord))));
    EXPECT_THAT(alone.elements[0].writes, IsEmpty());
}

// A frame within frames is reached to a depth of eight and no deeper; at most 256 frames are
// looked at in all.
TEST_F(FramesCommandsTest, FramesAreReachedWithinTheirBounds) {
    FakePage deep = Doc("https://d.test/9", {{1, "f", "text", "9"}});
    for (int depth = 8; depth >= 1; --depth)
        deep = Doc("https://d.test/" + std::to_string(depth),
                   {{1, "f", "text", std::to_string(depth)}}, {Frame(std::move(deep))});
    FakePage top = Doc("https://d.test/", {{1, "f", "text", "0"}}, {Frame(std::move(deep))});
    std::vector<FakeFrame> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(Frame(Doc("https://m.test/" + std::to_string(i), {{1, "f", "text", "m"}})));
    FakePage wide = Doc("https://m.test/", {}, many);

    Run(Capture, top);
    Run(Capture, wide);
    ASSERT_EQ(store.Pages().size(), 2u);
    ASSERT_TRUE(store.Page(0).frames);
    const store::PageFrames& reached = *store.Page(0).frames;
    ASSERT_EQ(reached.size(), 8u);
    EXPECT_EQ(reached.back().path, "0/0/0/0/0/0/0/0");
    EXPECT_EQ(reached.back().page.url, "https://d.test/8");
    EXPECT_EQ(store.Page(1).frames->size(), 256u);
    EXPECT_EQ(store.Page(1).frames->back().path, "255");
}

// The page's script may run any command inside a write: a capture of another page that replaces
// this page's snapshot while the top document is written changes nothing of what the frames get.
TEST_F(FramesCommandsTest, FramesAreWrittenFromWhatWasStoredWhenTheRestoreBegan) {
    FakePage page = Nested();
    Run(Capture, page);
    Reload(page);
    FakePage other = Doc("https://site.test/", {{3, "q", "text", "other"}},
                         {Frame(Doc("https://site.test/a", {{1, "user", "text", "mallory"}}))});
    page.onPut = [&](int put) {
        if (put != 1) return;
        Run(Capture, other);
        Run(Clear, other);
    };
    Run(Restore, page);
    Writes writes;
    Collect(page, "", writes);
    EXPECT_EQ(writes, kNestedWrites);
}

}  // namespace
}  // namespace ew::commands
