// Pages with frames through the real plugin in spxhost.exe under Wine: each case captures a page
// description with frames, then restores into another (the same page reloaded, or one whose
// frames changed meanwhile), and compares what every frame was typed into, by the transcript's
// frame paths, in code page 950 and in 1252. The data file is read back to see a frame's
// password sealed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BuiltFiles.h"
#include "PagesRun.h"
#include "ProgramRun.h"
#include "ScrambleSearch.h"
#include "WinText.h"
#include "store/DataFile.h"

namespace {

using ew::test::Doc;
using ew::test::Input;
using ew::test::Outcome;
using ew::test::ReadText;
using nlohmann::json;

// Every value the page was left with, as the captured page had it, or "?" where it was reloaded.
json Nested(bool reloaded) {
    auto v = [reloaded](const std::string& text) { return reloaded ? std::string("?") : text; };
    return Doc(
        "https://site.test/", {Input("q", v("top"))},
        {Doc("https://site.test/a",
             {Input("user", v("ann")), Input("pw", v("s3cret!"), "password")},
             {Doc(
                 "https://site.test/a/inner",
                 {{{"tag", "TEXTAREA"}, {"name", "note"}, {"value", v("caf\u00e9 \U0001F600")}}})}),
         {{"denied", true}},
         {{"document", nullptr}},
         Doc("https://site.test/b", {Input("city", v("Oslo"))})});
}

struct Case {
    const char* name;
    json captured;
    json restored;
    // "frame path: text" of every put_value, in order ("" the top document).
    std::vector<std::string> typed;
};

json Changed(const std::function<void(json&)>& change) {
    json page = Nested(true);
    change(page);
    return page;
}

std::vector<Case> Cases() {
    return {
        {"nested frames, a denied one and one without a document",
         Nested(false),
         Nested(true),
         {": top", "0: ann", "0: s3cret!", "0/0: caf\u00e9 \U0001F600", "3: Oslo"}},
        {"frames reordered",
         Nested(false),
         Changed([](json& p) { std::swap(p["frames"][0], p["frames"][3]); }),
         {": top"}},
        {"a frame navigated elsewhere",
         Nested(false),
         Changed([](json& p) { p["frames"][3]["url"] = "https://ads.test/"; }),
         {": top", "0: ann", "0: s3cret!", "0/0: caf\u00e9 \U0001F600"}},
        {"the denied frame now open, the empty one loaded: new frames are left alone",
         Nested(false),
         Changed([](json& p) {
             p["frames"][1] = Doc("https://site.test/b", {Input("city", "?")});
             p["frames"][2] = Doc("https://site.test/a", {Input("user", "?")});
         }),
         {": top", "0: ann", "0: s3cret!", "0/0: caf\u00e9 \U0001F600", "3: Oslo"}},
        {"a frameset page",
         Doc("https://set.test/", json::array(),
             {Doc("https://set.test/l", {Input("a", "L")}),
              Doc("https://set.test/l", {Input("a", "R")})}),
         Doc("https://set.test/", json::array(),
             {Doc("https://set.test/l", {Input("a", "?")}),
              Doc("https://set.test/l", {Input("a", "?")})}),
         {"0: L", "1: R"}},
    };
}

class FramesPagesTest : public ew::test::PagesRunTest {
protected:
    FramesPagesTest() : PagesRunTest("frames-pages") {}
};

TEST_F(FramesPagesTest, EachFrameIsTypedIntoOnlyAtItsPlaceAndAddress) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        DeleteFileA(DataFile().c_str());
        const std::string captured = Write("captured.json", c.captured);
        const std::string restored = Write("restored.json", c.restored);
        const Outcome run = Run({"page", captured, "click", "2", "page", restored, "click", "1"});
        std::vector<std::string> typed;
        std::vector<std::string> messages;
        for (const std::string& line : run.lines) {
            const json j = json::parse(line, nullptr, false);
            if (j.value("call", "") == "ShowMessage") messages.push_back(j.value("text", ""));
            if (j.value("call", "") == "put_value")
                typed.push_back(j.value("frame", "") + ": " + j.value("text", ""));
        }
        EXPECT_EQ(typed, c.typed);
        // The capture's message alone: the restore said nothing.
        EXPECT_EQ(messages.size(), 1u);
    }
}

TEST_F(FramesPagesTest, AFramesPasswordIsSealedInTheFileAndTheTopPageIsAsWithoutFrames) {
    Run({"page", Write("captured.json", Nested(false)), "click", "2"});
    const std::string file = ReadText(DataFile());
    EXPECT_EQ(ew::test::FindIn(file, "s3cret!"), "");
    const ew::store::DecodeResult decoded = ew::store::DecodeStore(file, nullptr);
    ASSERT_EQ(decoded.verdict.status, ew::store::FileStatus::Complete);
    ASSERT_EQ(decoded.pages.size(), 1u);
    const ew::store::PageRecord& page = decoded.pages[0];
    ASSERT_EQ(page.fields.size(), 1u);
    EXPECT_EQ(page.fields[0].key, "0_q");
    ASSERT_TRUE(page.frames);
    std::vector<std::string> paths;
    for (const ew::store::FrameRecord& f : *page.frames)
        paths.push_back(f.path + " " + f.page.url.Copy());
    EXPECT_THAT(paths,
                testing::ElementsAre("0 https://site.test/a", "0/0 https://site.test/a/inner",
                                     "3 https://site.test/b"));
    EXPECT_TRUE(page.frames->at(0).page.fields.at(1).sealed);
}

// The demo's sample page, converted from its saved HTML with its inline frame: the frame's
// card number comes back into the frame, and the top page's fields into the top page.
TEST_F(FramesPagesTest, TheSamplePagesInlineFrameIsRestored) {
    const Outcome run =
        Run({"page", EW_DEMO_PAGE, "click", "2", "page", EW_DEMO_PAGE, "click", "1"});
    std::vector<std::string> inFrame;
    size_t top = 0;
    for (const std::string& line : run.lines) {
        const json j = json::parse(line, nullptr, false);
        if (j.value("call", "") != "put_value") continue;
        if (j.contains("frame")) {
            inFrame.push_back(j["frame"].get<std::string>() + " " +
                              std::to_string(j["ordinal"].get<int>()) + " " +
                              j["text"].get<std::string>());
        } else {
            ++top;
        }
    }
    EXPECT_THAT(inFrame, testing::ElementsAre("0 7 A123456789", "0 9 "));
    EXPECT_GT(top, 10u);
}

// A page written back holds its frames as they were given, with the values typed into them.
TEST_F(FramesPagesTest, ThePageWrittenBackHoldsItsFrames) {
    const std::string out = folder_.File("out.json");
    std::vector<std::string> args = {"--data-dir",   folder_.Path(),
                                     "--page",       Write("captured.json", Nested(false)),
                                     "--page-out",   out,
                                     "init",         "create-panel",
                                     "click",        "2",
                                     "destroy-panel"};
    const Outcome run = ew::test::RunProgram(ew::test::SpxhostPath(), args);
    ASSERT_TRUE(ew::test::RanToItsEnd(run));
    const json back = json::parse(ReadText(out));
    ASSERT_EQ(back["frames"].size(), 4u);
    EXPECT_EQ(back["frames"][0]["elements"][0]["value"], "ann");
    EXPECT_EQ(back["frames"][0]["frames"][0]["url"], "https://site.test/a/inner");
    EXPECT_EQ(back["frames"][1], json({{"denied", true}}));
    EXPECT_EQ(back["frames"][2], json({{"document", nullptr}}));
}

}  // namespace
