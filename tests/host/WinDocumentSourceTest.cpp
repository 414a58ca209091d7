// Capture and restore through the COM adapter on the scriptable host's COM page, in-process,
// with the plugin's BSTR imports counted. Runs once in code page 950 and once in 1252.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "BrowserPage.h"
#include "Fakes.h"
#include "PageQueries.h"
#include "PageTesting.h"
#include "RecordBuilders.h"
#include "WinText.h"
#include "commands/Commands.h"
#include "commands/Texts.h"
#include "host/WinDocumentSource.h"
#include "spx/Codes.h"
#include "store/DataFile.h"

namespace ew::host {
namespace {

namespace texts = commands::texts;

using nlohmann::json;
using nlohmann::ordered_json;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Tests choose their expected bytes with this: 950 is the double-byte code page for traditional
// Chinese, 1252 the single-byte one for Western Europe.
bool Is950() { return GetACP() == 950; }

// A test describes a page with Show, runs Capture or Restore on it, then looks at the store, the
// host's messages and what the page recorded. The store outlives a Show, so a test can capture one
// page, show a changed one and restore into that. Two records exist side by side: PageCalls lists
// the COM calls and starts afresh with each Show, while lines collects the page's transcript over
// the whole test.
class WinDocumentSourceTest : public testing::Test {
protected:
    // Runs once, before any fixture object exists, which is why the outcome is kept in a static
    // member. The hook goes into the test program's own module, since the adapter under test is
    // linked into it.
    static void SetUpTestSuite() {
        hooked_ = spxhost::HookBstrImports(GetModuleHandleW(nullptr));
        spxhost::KeepPageCalls(true);
    }

    // The counters belong to the process and not to one test, so something left over from an
    // earlier test would spoil the counts here; they must start at zero. The hook is checked
    // first, because without it a count of zero BSTRs would prove nothing.
    void SetUp() override {
        ASSERT_TRUE(hooked_) << "the test program's BSTR imports are not counted";
        ASSERT_EQ(spxhost::ComRefsOutstanding(), 0);
        ASSERT_EQ(spxhost::BstrsOutstanding(), 0);
    }

    // A page line whose call is "unexpected" fails the test here, even where the test itself looks
    // at no transcript.
    void TearDown() override {
        for (const auto& line : lines) EXPECT_NE(line["call"], "unexpected") << line.dump();
    }

    // Puts a new page in place of the old one; source was built while page was still null and is
    // not rebuilt, so it has to look the page up at each command. The calls are cleared after the
    // page is made, so a test compares just those of its commands. lines is left as it is, so
    // PutValues after a second Show still includes earlier writes.
    void Show(const std::string& description) {
        page = spxhost::PageFromJson(json::parse(description),
                                     [this](const ordered_json& line) { lines.push_back(line); });
        spxhost::PageCalls().clear();
    }

    // Each command, then what it must have given back: every reference and every BSTR.
    void Capture() {
        commands::Capture(env);
        EXPECT_EQ(spxhost::ComRefsOutstanding(), 0) << "after capture";
        EXPECT_EQ(spxhost::BstrsOutstanding(), 0) << "after capture";
    }
    void Restore() {
        commands::Restore(env);
        EXPECT_EQ(spxhost::ComRefsOutstanding(), 0) << "after restore";
        EXPECT_EQ(spxhost::BstrsOutstanding(), 0) << "after restore";
    }

    // Gives the writes in the order they were made, as "ordinal hex". The hex is the text's UTF-16
    // code units, low byte first, so "bob" at ordinal 1 reads "1 62006f006200" in both code pages.
    // A write that the page then fails is listed too.
    std::vector<std::string> PutValues() const {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            if (line["call"] == "put_value") {
                out.push_back(std::to_string(line["ordinal"].get<int>()) + " " +
                              line["hex"].get<std::string>());
            }
        }
        return out;
    }

    // Members are built in the order of their declaration and destroyed in reverse. source uses
    // page, ctx uses the store, host, files and protection, and env uses ctx and source, so moving
    // one above what it uses would hand over an object not yet built.
    std::unique_ptr<spxhost::Page> page;
    std::vector<ordered_json> lines;
    WinDocumentSource source{test::PageQueries(page)};
    test::FakeHost host{"C:\\data\\"};
    test::MemoryFiles files;
    test::ReversibleSeal protection;
    store::PageStore store;
    // The context starts out marked as loaded, so a test begins with the empty store above and
    // what it puts there itself.
    store::StoreContext ctx{store, host, files, protection, store::StoreContext::Load::Loaded};
    commands::Environment env{ctx, source};

private:
    static bool hooked_;
};

bool WinDocumentSourceTest::hooked_ = false;

// A stored field as a test expects it.
struct Stored {
    // In checked, -1 is COM's VARIANT_TRUE and stands for a ticked box; 0 stands for one not
    // ticked, for a read that failed and for elements that have no such state.
    std::string key, type, value;
    int32_t checked;
};

// The size is asserted first so that the loop cannot index past the record. A failed ASSERT leaves
// just this helper; the calling test goes on.
void ExpectFields(const store::PageRecord& record, const std::vector<Stored>& expected) {
    ASSERT_EQ(record.fields.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(record.fields[i].key, expected[i].key) << i;
        EXPECT_EQ(record.fields[i].type, expected[i].type) << i;
        EXPECT_EQ(record.fields[i].value, expected[i].value) << i;
        EXPECT_EQ(record.fields[i].checked, expected[i].checked) << i;
    }
}

// Without this check, a run meant for 950 but started in 1252 would quietly take the other branch
// of Is950 and still pass. When the variable is not set there is nothing to compare with, so the
// test is skipped.
TEST_F(WinDocumentSourceTest, RunsInTheCodePageItWasStartedFor) {
    const char* expected = std::getenv("EW_EXPECT_ACP");
    if (!expected) GTEST_SKIP() << "started without EW_EXPECT_ACP";
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

TEST_F(WinDocumentSourceTest, SilentStopsMakeNoFurtherCallAndShowNothing) {
    // Three cases share this list, as get_Document is the last call whether it gives nothing,
    // fails, or fails and hands over a pointer all the same. In that last case the reference count
    // checked by Capture and Restore must still end at zero.
    const std::vector<std::string> upToDocument = {"host.Query9", "host.Query18(1)",
                                                   "browser.get_Document"};
    const struct {
        const char* page;
        std::vector<std::string> calls;
    } cases[] = {
        {R"({"query9":1})", {"host.Query9"}},
        {R"({"query18":-2})", {"host.Query9", "host.Query18(1)"}},
        {R"({"browser":false})", {"host.Query9", "host.Query18(1)"}},
        {R"({"document":"none"})", upToDocument},
        {R"({"document":"fail"})", upToDocument},
        {R"({"document":"fail-with-pointer"})", upToDocument},
        {R"({"document":"other"})",
         {"host.Query9", "host.Query18(1)", "browser.get_Document",
          "document.QueryInterface(IHTMLDocument2)"}},
    };
    for (const auto& c : cases) {
        // Both commands reach the document by the same route, so the same calls are expected of
        // them.
        for (bool capture : {true, false}) {
            // The first character of the case, its opening brace, is skipped so that its key
            // continues the object begun here. For {"query9":1} the text ends in ,"query9":1} and
            // the case's own brace closes it.
            Show(std::string(R"({"url":"https://a.test/","elements":[{"tag":"INPUT"}],)") +
                 (c.page + 1));
            capture ? Capture() : Restore();
            EXPECT_EQ(spxhost::PageCalls(), c.calls) << c.page << (capture ? " capture" : "");
            // Restore finds no record either, but it stops before looking one up, so the message
            // about a missing record must not appear.
            EXPECT_THAT(host.messages, IsEmpty()) << c.page;
            EXPECT_TRUE(store.Empty());
        }
    }
}

// The page of the host's own example: ordinals with gaps, a lower-case tag, an input without
// its input view, failing getters, an element without its element view.
const char kExamplePage[] = R"({"url":"https://example.test/login","title":"Sign in",
    "elements":[{"tag":"HTML"},{"tag":"FORM"},
                {"tag":"INPUT","name":"user","type":"text","value":"bob","checked":false},
                null,
                {"tag":"input","name":null,"type":"checkbox","value":"on","checked":true,
                 "inputView":false},
                {"tag":"INPUT","name":"pin","type":"password","value":"","fail":["value","put_value"]},
                {"tag":"DIV","elementView":false}],
    "document":"html","collection":true,"browser":true,"query9":0,"query18":0})";

TEST_F(WinDocumentSourceTest, CaptureWalksTheAllCollectionInTheOrderOfItsCalls) {
    Show(kExamplePage);
    Capture();

    const auto element = [](int n, std::vector<std::string> calls) {
        std::vector<std::string> out = {"collection.item(VT_I4 " + std::to_string(n) +
                                        ", VT_I4 0)"};
        for (const auto& call : calls) out.push_back("element" + std::to_string(n) + "." + call);
        return out;
    };
    std::vector<std::string> expected = {
        "host.Query9",          "host.Query18(1)",
        "browser.get_Document", "document.QueryInterface(IHTMLDocument2)",
        "document.get_URL",     "document.get_title",
        "document.get_all",     "collection.get_length"};
    const std::vector<std::string> input = {"QueryInterface(IHTMLElement)",
                                            "get_tagName",
                                            "QueryInterface(IHTMLInputElement)",
                                            "get_name",
                                            "get_value",
                                            "get_type",
                                            "get_checked"};
    const std::vector<std::string> skipped = {"QueryInterface(IHTMLElement)", "get_tagName"};
    for (const auto& part : {element(0, skipped), element(1, skipped), element(2, input),
                             std::vector<std::string>{"collection.item(VT_I4 3, VT_I4 0)"},
                             element(4, {"QueryInterface(IHTMLElement)", "get_tagName",
                                         "QueryInterface(IHTMLInputElement)"}),
                             element(5, input), element(6, {"QueryInterface(IHTMLElement)"})}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    // Then the frames: the collection asked for its length, none there.
    expected.insert(expected.end(), {"document.get_frames", "frames.get_length"});
    EXPECT_EQ(spxhost::PageCalls(), expected);

    ASSERT_EQ(store.Pages().size(), 1u);
    const store::PageRecord& r = store.Page(0);
    EXPECT_EQ(r.url, "https://example.test/login");
    EXPECT_EQ(r.title, "Sign in");
    ASSERT_EQ(r.fields.size(), 2u);
    EXPECT_EQ(r.fields[0].key, "2_user");
    EXPECT_EQ(r.fields[0].value, "bob");
    EXPECT_EQ(r.fields[1].key, "5_pin");
    EXPECT_EQ(r.fields[1].type, "password");
    EXPECT_EQ(r.fields[1].value, "");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, texts::kCaptureStored);
    EXPECT_EQ(host.messages[0].flags, spx::kIconInformation);
}

// The frames through the engine's frames collection: each frame's window asked for its document,
// a denied one and one without a document passed over, a frame within a frame reached, every
// reference given back; restore writes only into the frame at the stored place and address.
TEST_F(WinDocumentSourceTest, FramesAreWalkedThroughTheirWindowsAndGivenBack) {
    const json input = {{"tag", "INPUT"}, {"name", "u"}, {"type", "text"}, {"value", "in frame"}};
    json described = {{"url", "https://top.test/"},
                      {"elements", json::array()},
                      {"frames",
                       {{{"denied", true}},
                        {{"document", nullptr}},
                        {{"url", "https://top.test/a"},
                         {"elements", {input}},
                         {"frames", {{{"url", "https://top.test/b"}, {"elements", {input}}}}}}}}};
    Show(described.dump());
    Capture();
    const std::vector<std::string> calls = spxhost::PageCalls();
    const std::vector<std::string> frameCalls(
        std::find(calls.begin(), calls.end(), "document.get_frames"), calls.end());
    EXPECT_EQ(frameCalls,
              (std::vector<std::string>{"document.get_frames",
                                        "frames.get_length",
                                        "frames.item(VT_I4 0)",
                                        "window0.QueryInterface(IHTMLWindow2)",
                                        "window0.get_document",
                                        "frames.item(VT_I4 1)",
                                        "window1.QueryInterface(IHTMLWindow2)",
                                        "window1.get_document",
                                        "frames.item(VT_I4 2)",
                                        "window2.QueryInterface(IHTMLWindow2)",
                                        "window2.get_document",
                                        "frame 2: document.QueryInterface(IDispatch)",
                                        "frame 2: document.get_frames",
                                        "frame 2: frames.get_length",
                                        "frame 2: frames.item(VT_I4 0)",
                                        "frame 2: window0.QueryInterface(IHTMLWindow2)",
                                        "frame 2: window0.get_document",
                                        "frame 2/0: document.QueryInterface(IDispatch)",
                                        "frame 2/0: document.get_frames",
                                        "frame 2/0: frames.get_length",
                                        "frame 2: document.get_URL",
                                        "frame 2: document.get_title",
                                        "frame 2: document.get_all",
                                        "frame 2: collection.get_length",
                                        "frame 2: collection.item(VT_I4 0, VT_I4 0)",
                                        "frame 2: element0.QueryInterface(IHTMLElement)",
                                        "frame 2: element0.get_tagName",
                                        "frame 2: element0.QueryInterface(IHTMLInputElement)",
                                        "frame 2: element0.get_name",
                                        "frame 2: element0.get_value",
                                        "frame 2: element0.get_type",
                                        "frame 2: element0.get_checked",
                                        "frame 2/0: document.get_URL",
                                        "frame 2/0: document.get_title",
                                        "frame 2/0: document.get_all",
                                        "frame 2/0: collection.get_length",
                                        "frame 2/0: collection.item(VT_I4 0, VT_I4 0)",
                                        "frame 2/0: element0.QueryInterface(IHTMLElement)",
                                        "frame 2/0: element0.get_tagName",
                                        "frame 2/0: element0.QueryInterface(IHTMLInputElement)",
                                        "frame 2/0: element0.get_name",
                                        "frame 2/0: element0.get_value",
                                        "frame 2/0: element0.get_type",
                                        "frame 2/0: element0.get_checked"}));
    ASSERT_EQ(store.Pages().size(), 1u);
    ASSERT_TRUE(store.Pages()[0].frames);
    ASSERT_EQ(store.Pages()[0].frames->size(), 2u);
    EXPECT_EQ(store.Pages()[0].frames->at(1).path, "2/0");

    // The inner frame went elsewhere: only the outer one is written, its line naming its path.
    described["frames"][2]["frames"][0]["url"] = "https://ads.test/";
    Show(described.dump());
    Restore();
    std::vector<std::string> puts;
    for (const auto& line : lines) {
        if (line["call"] == "put_value")
            puts.push_back(line.value("frame", "") + " " + line["text"].get<std::string>());
    }
    EXPECT_THAT(puts, ElementsAre("2 in frame"));
}

TEST_F(WinDocumentSourceTest, TheCountIsReadOnceAndBoundsTheWalk) {
    // items is how many collection.item calls the walk may make, and stored is whether a record
    // and its message must result.
    const struct {
        const char* keys;
        int items;
        bool stored;
    } cases[] = {
        {R"("length":0)", 0, false},
        {R"("length":-3)", 0, false},
        {R"("length":"fail")", 0, false},
        {R"("length":1)", 1, false},  // the input stands at ordinal 1
        {R"("length":5)", 5, true},   // ordinals past the elements give nothing
        {R"("collection":false)", 0, false},
    };
    for (const auto& c : cases) {
        // Without this, the record stored by the case with length 5 would still be there for the
        // next case, and its page and message would be counted again.
        store.RemoveAllPages();
        host.messages.clear();
        Show(std::string(R"({"url":"https://a.test/","elements":[{"tag":"P"},{"tag":"INPUT"}],)") +
             c.keys + "}");
        Capture();
        int items = 0, lengths = 0;
        for (const auto& call : spxhost::PageCalls()) {
            // rfind with position 0 looks at the start of the text alone, so this is a test for a
            // prefix. The comparison adds 1 or 0.
            items += call.rfind("collection.item(", 0) == 0;
            lengths += call == "collection.get_length";
        }
        EXPECT_EQ(items, c.items) << c.keys;
        // The first character of keys is a quotation mark, so the second tells the cases apart:
        // 'c' is the one without a collection, where there is no length to read. In the others it
        // is read once, even when the read fails.
        EXPECT_EQ(lengths, c.keys[1] == 'c' ? 0 : 1) << c.keys;
        // With a length of 1 the walk sees the P at ordinal 0 and ends before the input, so
        // nothing is stored. With 5 it asks for ordinals 0 to 4, finds the input at 1 and stores
        // the page.
        EXPECT_EQ(store.Pages().size(), c.stored ? 1u : 0u) << c.keys;
        EXPECT_EQ(host.messages.size(), c.stored ? 1u : 0u) << c.keys;
    }
}

TEST_F(WinDocumentSourceTest, PageTextBecomesAnsiOfTheCodePageAndGoesBackTheSameWay) {
    // U+00DC U+00E7 have a best fit in 950 and are native in 1252; the CJK pair is native in 950
    // and has no fit in 1252; an emoji has none anywhere. A null character ends a text's ANSI
    // form, as the system's conversion ends there; the exact form keeps the whole text.
    Show(R"({"url":"https://a.test/\u00dc","title":"T\u6a19\u984c\u0000hidden",
        "elements":[
          {"tag":"input","name":"\u00dc\u00e7","type":"text","value":"\u6a19\u984c"},
          {"tag":"Input","name":"e","type":"text","value":"\ud83d\ude00"},
          {"tag":"iNpUt","type":"text","value":"a\u0000b"},
          {"tag":"INPUT","name":null,"type":"checkbox","value":null,"checked":true},
          {"tag":"INPUT","name":"f","type":"radio","fail":["name","value","type","checked"],
           "checked":true},
          {"tag":"INPUTS","name":"no","type":"text"},
          {"tag":"INPUT\u0000X","name":"cut","type":"text","value":"v"},
          {"tag":"INPUT","name":"held","type":"text","value":"kept","fail":["name+text","value+text"]}]})");
    Capture();

    const std::string cjk = Is950() ? "\xbc\xd0\xc3\x44" : "??";
    const std::string latin = Is950() ? "Uc" : "\xdc\xe7";
    ASSERT_EQ(store.Pages().size(), 1u);
    const store::PageRecord& r = store.Page(0);
    EXPECT_EQ(r.url, "https://a.test/" + latin.substr(0, 1));
    EXPECT_EQ(r.title, "T" + cjk);
    ExpectFields(r, {
                        {"0_" + latin, "text", cjk, 0},
                        {"1_e", "text", "??", 0},
                        {"2_", "text", "a", 0},
                        {"3_", "checkbox", "", -1},
                        {"4_", "", "", 0},
                        {"6_cut", "text", "v", 0},
                        // Failing getters that hand their texts over all the same: not used.
                        {"7_", "text", "", 0},
                    });

    // Back into the page: each value as the page gave it, the stored ANSI bytes converted whole
    // where those are exact, else the exact text kept with them (the emoji, and the CJK pair in
    // 1252, the value cut at its null character).
    Restore();
    // The input whose every read failed keys and types as "4_" and "": those match too; so does
    // the one whose name and value were not used (7_, text): it is written the empty value.
    EXPECT_THAT(PutValues(),
                ElementsAre("0 196a4c98", "1 3dd800de", "2 610000006200", "4 ", "6 7600", "7 "));
    EXPECT_EQ(host.messages.size(), 1u);  // the capture's, none from the restore
}

// These three give one text in the forms a test compares. For U+4E2D, Ansi gives the bytes a4 a4
// in 950 and "?" in 1252, Utf8 gives e4 b8 ad, and Hex gives "2d4e", as in the page's transcript.
std::string Ansi(const std::wstring& text) { return test::Narrow(text, CP_ACP); }
std::string Utf8(const std::wstring& text) { return test::Narrow(text, CP_UTF8); }
std::string Hex(const std::wstring& text) { return test::Utf16Hex(text); }

// A page's text read into both forms and written back from them, whatever its units: the ANSI
// form up to the first null character, the exact one (generalized UTF-8) where that lost
// something, and the BSTR written from the two is the text as the page gave it. An exact text
// that no longer stands for the ANSI value it was kept with, or that is no generalized UTF-8,
// gives way to the value.
TEST(PageTextTest, EveryTextComesBackAsThePageGaveIt) {
    struct Case {
        std::wstring units;
        std::string ansi;   // the ANSI form in code page 1252, or in 950 where that differs
        std::string exact;  // "": none
    };
    const bool cp950 = Is950();
    const Case cases[] = {
        {L"plain", "plain", ""},
        {std::wstring(L"a\0b\0\0c", 6), "a", std::string("a\0b\0\0c", 6)},
        {std::wstring(L"\0x", 2), "", std::string("\0x", 2)},
        {{0x61, 0xDC00, 0x62},
         "a?b",
         "a\xed\xb0\x80"
         "b"},
        {{0xD800}, "?", "\xed\xa0\x80"},
        {{0xDC00, 0xD800, 0}, "??", std::string("\xed\xb0\x80\xed\xa0\x80\0", 7)},
        {L"\U0001F600", "??", "\xf0\x9f\x98\x80"},
        {L"\u4e2d", cp950 ? "\xa4\xa4" : "?", cp950 ? "" : "\xe4\xb8\xad"},
    };
    for (const Case& c : cases) {
        const win::UniqueBstr page(SysAllocStringLen(c.units.data(), c.units.size()));
        forms::TextSink out;
        ReadPageText(page.Get(), out);
        EXPECT_EQ(out.Ansi(), c.ansi) << test::Utf16Hex(c.units);
        EXPECT_EQ(out.exact, c.exact) << test::Utf16Hex(c.units);
        const PlainBstr back = ToBstr(c.ansi, c.exact);
        EXPECT_EQ(std::wstring(back.Get(), SysStringLen(back.Get())), c.units)
            << test::Utf16Hex(c.units);
    }
    // An exact text kept with another value, or none that decodes, is not written.
    for (const std::string exact : {"a\xed\xb0\x80"
                                    "c",
                                    "b", "\xc0\x80", "\xed\xb0"}) {
        const PlainBstr back = ToBstr("a?b", exact);
        EXPECT_EQ(std::wstring(back.Get(), SysStringLen(back.Get())), L"a?b") << exact;
    }
}

// Texts that the code page cannot carry: simplified Chinese, which 950 lacks, Chinese, which
// 1252 lacks, accented Latin, which 950 gives a best fit, an emoji, which neither has. Each is
// kept exactly where its ANSI form lost something, and restore types it back as it was.
TEST_F(WinDocumentSourceTest, TextsOutsideTheCodePageComeBackExactly) {
    struct Text {
        std::wstring text;
        bool lost950, lost1252;
    };
    const Text url = {L"https://shop.test/\u7b80\u4f53?q=caf\u00e9", true, true};
    const Text title = {L"\u00dc\u00e7 \u4e2d\u6587", true, true};
    const Text name = {L"\u540d\u5b57", false, true};
    const Text values[] = {
        {L"\u7b80\u4f53", true, true},  {L"\u4e2d\u6587", false, true},
        {L"caf\u00e9", true, false},    {L"\u00dc\u00e7", true, false},
        {L"\U0001F600 ok", true, true}, {L"\u8bf7\u5728\u5468\u672b\u901a\u77e5", true, true},
        {L"\u7b80\u4f53", true, true},  {L"p\u00e4ss \u7b80", true, true},
    };
    const auto lost = [](const Text& t) { return Is950() ? t.lost950 : t.lost1252; };
    const auto json = [](const std::wstring& text) { return ordered_json(Utf8(text)); };
    ordered_json elements = ordered_json::array();
    const char* const types[] = {"text",   "text",  "text",  "text",
                                 "search", nullptr, nullptr, "password"};
    for (size_t i = 0; i < std::size(values); ++i) {
        if (i == 5) {
            elements.push_back(
                {{"tag", "TEXTAREA"}, {"name", "m"}, {"value", json(values[i].text)}});
        } else if (i == 6) {
            elements.push_back(
                {{"tag", "SELECT"},
                 {"name", "s"},
                 {"options",
                  {{{"value", "x"}}, {{"value", json(values[i].text)}, {"selected", true}}}}});
        } else {
            elements.push_back({{"tag", "INPUT"},
                                {"name", i == 1 ? json(name.text) : ordered_json("n")},
                                {"type", types[i]},
                                {"value", json(values[i].text)}});
        }
    }
    const ordered_json description = {
        {"url", json(url.text)}, {"title", json(title.text)}, {"elements", elements}};
    Show(description.dump());
    Capture();

    ASSERT_EQ(store.Pages().size(), 1u);
    const store::PageRecord& r = store.Page(0);
    EXPECT_EQ(r.url, Ansi(url.text));
    EXPECT_EQ(r.title, Ansi(title.text));
    EXPECT_EQ(r.ExactUrl(), Utf8(url.text));
    ASSERT_TRUE(r.exact);
    EXPECT_EQ(r.exact->title, Utf8(title.text));
    // The ordinals: a list's options follow it in the all-collection.
    const int ordinals[] = {0, 1, 2, 3, 4, 5, 6, 9};
    for (size_t i = 0; i < std::size(values); ++i) {
        const store::ExactField* exact = r.exact->Field(static_cast<uint32_t>(i));
        const store::FieldRecord& field = r.fields.at(i);
        EXPECT_EQ(field.sealed ? std::string(store::UnsealValue(field.value, protection).value())
                               : field.value.Copy(),
                  Ansi(values[i].text))
            << i;
        EXPECT_EQ(exact && !exact->value.empty(), lost(values[i])) << i;
        // The password's exact value as its ANSI one: sealed by the save.
        if (exact) {
            EXPECT_EQ(exact->valueSealed, i == 7) << i;
            EXPECT_EQ(exact->valueSealed
                          ? std::string(store::UnsealValue(exact->value, protection).value())
                          : exact->value.Copy(),
                      Utf8(values[i].text))
                << i;
        }
        if (i == 1) {
            EXPECT_EQ(r.fields.at(i).key, "1_" + Ansi(name.text));
            EXPECT_EQ(exact ? exact->key.Copy() : "", lost(name) ? "1_" + Utf8(name.text) : "");
        }
        EXPECT_EQ(r.fields.at(i).key.substr(0, 2), std::to_string(ordinals[i]) + "_") << i;
    }

    // Everything changed since; restore types back each value as the page gave it.
    ordered_json changed = description;
    for (auto& e : changed["elements"]) {
        if (e["tag"] == "SELECT") {
            e["options"][0]["selected"] = true;
            e["options"][1]["selected"] = false;
        } else {
            e["value"] = "changed";
        }
    }
    Show(changed.dump());
    Restore();
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(values); ++i)
        expected.push_back(std::to_string(ordinals[i]) + " " + Hex(values[i].text));
    EXPECT_THAT(PutValues(), ElementsAreArray(expected));
    const ordered_json now = spxhost::DescribePage(*page);
    EXPECT_EQ(now["elements"][0]["value"], Utf8(values[0].text));
    EXPECT_EQ(now["elements"][5]["value"], Utf8(values[5].text));
    EXPECT_EQ(now["elements"][6]["options"][1]["selected"], true);
}

// An exact value goes in only where its ANSI form is the stored value: a file whose value was
// changed without its exact text (by hand, or by a program that knows only the pages) types the
// value the file holds.
TEST_F(WinDocumentSourceTest, AnExactValueIsTypedOnlyWhereItsAnsiFormIsTheStoredValue) {
    const std::wstring simplified = L"\u7b80\u4f53";
    const std::wstring accented = L"\u00dc\u00e7";
    // The record is built by hand and put straight into the store, so its values and their exact
    // texts can disagree in a way no capture here produces.
    store::PageRecord record = test::Page(
        "https://a.test/", "t",
        {test::Field("0_a", "text", Ansi(simplified)), test::Field("1_b", "text", "abc"),
         test::Field("2_c", "text", Ansi(accented)), test::Field("3_d", "text", "\x7f")});
    auto exact = std::make_shared<store::ExactTexts>();
    // The leading number is the field's index. Entry 0 and entry 2 turn into the stored value when
    // converted, entry 1 does not, as the field holds "abc", and entry 3 is not valid UTF-8.
    exact->fields = {{0, "", "", Utf8(simplified), false},
                     {1, "", "", Utf8(simplified), false},
                     {2, "", "", Utf8(accented), false},
                     {3, "", "", "\xff not UTF-8", false}};
    record.exact = exact;
    store.AppendPage(record);
    Show(R"({"url":"https://a.test/","elements":[{"tag":"INPUT","name":"a","type":"text"},
        {"tag":"INPUT","name":"b","type":"text"},{"tag":"INPUT","name":"c","type":"text"},
        {"tag":"INPUT","name":"d","type":"text"}]})");
    Restore();
    // Fields 0 and 2 get their exact texts back. In 950, for example, field 2 holds "Uc", its
    // exact text also converts to "Uc", and so the accented letters are typed. Fields 1 and 3 fall
    // back to the stored value.
    EXPECT_THAT(PutValues(), ElementsAre("0 " + Hex(simplified), "1 " + Hex(L"abc"),
                                         "2 " + Hex(accented), "3 " + Hex(L"\x7f")));
}

TEST_F(WinDocumentSourceTest, SecondCaptureAsksWithTheStoredTitleAndAnswersDecide) {
    Show(R"({"url":"https://a.test/","title":"Old 100%s","elements":[
        {"tag":"INPUT","name":"q","type":"text","value":"first"}]})");
    Capture();
    Show(R"({"url":"https://b.test/","title":"B","elements":[{"tag":"INPUT","name":"q"}]})");
    Capture();

    // The cases share one store and build on each other, so their order matters. No leaves the
    // first record as it was. Yes replaces it: the new record goes to the end and brings the URL
    // as the page now spells it. An answer of 0, which is neither, replaces as Yes does, and the
    // record is already last by then.
    const struct {
        int answer;
        const char* value;
        const char* order;
    } cases[] = {
        {spx::kIdNo, "first", "https://a.test/ https://b.test/"},
        {spx::kIdYes, "second", "https://b.test/ HTTPS://A.TEST/"},
        {0, "third", "https://b.test/ HTTPS://A.TEST/"},
    };
    for (const auto& c : cases) {
        host.messages.clear();
        host.answers = {c.answer};
        Show(std::string(R"({"url":"HTTPS://A.TEST/","title":"New","elements":[
            {"tag":"INPUT","name":"q","type":"text","value":")") +
             c.value + R"("}]})");
        const std::string storedTitle = store.FindPageByUrl("https://a.test/")->title.Copy();
        Capture();
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages[0].text, commands::FormatCaptureQuestion(storedTitle)) << c.answer;
        EXPECT_EQ(host.messages[0].flags, spx::kYesNoExclamation);
        // After No the question is the sole message; otherwise the message that the page was
        // stored follows it.
        EXPECT_EQ(host.messages.size(), c.answer == spx::kIdNo ? 1u : 2u) << c.answer;
        std::string order;
        for (const auto& p : store.Pages()) order += (order.empty() ? "" : " ") + p.url.Copy();
        EXPECT_EQ(order, c.order) << c.answer;
        EXPECT_EQ(store.FindPageByUrl("https://a.test/")->fields.at(0).value, c.value);
    }
}

TEST_F(WinDocumentSourceTest, ThePageStaysHeldWhileTheCaptureAsksAndIsAllGivenBackAfter) {
    Show(R"({"url":"https://a.test/","elements":[{"tag":"INPUT","name":"q","value":"1"}]})");
    Capture();
    std::vector<int> refsWhileShown;
    // Set after the first capture, so that just the messages of the second one are counted. The
    // counts are taken while a message is showing, which the check after the command could not
    // see.
    host.onMessage = [&](const test::FakeHost::Message&) {
        refsWhileShown.push_back(spxhost::ComRefsOutstanding());
    };
    Show(R"({"url":"https://a.test/","elements":[{"tag":"INPUT","name":"q","value":"2"}]})");
    Capture();  // checks that nothing is outstanding once it has ended
    // The question and the stored message: each time the document, its HTML view and the
    // element collection are held, and no element of the walk.
    EXPECT_THAT(refsWhileShown, ElementsAre(3, 3));
}

TEST_F(WinDocumentSourceTest, CaptureChangeTheStructureRestoreWritesOnlyWhatStillMatches) {
    Show(R"({"url":"https://a.test/form","title":"Form","elements":[{"tag":"FORM"},
        {"tag":"INPUT","name":"user","type":"text","value":"bob"},
        {"tag":"INPUT","name":"pin","type":"text","value":"1234"},
        {"tag":"INPUT","name":"agree","type":"checkbox","value":"on","checked":true},
        {"tag":"INPUT","name":"size","type":"radio","value":"L","checked":true},
        {"tag":"INPUT","name":"token","type":"hidden","value":"t0"},
        {"tag":"INPUT","name":"pw","type":"password","value":"s3cret"},
        {"tag":"INPUT","name":"note","type":"text","value":""},
        {"tag":"INPUT","name":"city","type":"text","value":"Paris"}]})");
    // Stores eight fields with the keys 1_user to 8_city. Restore writes a field where both the
    // key and the type still agree with the page.
    Capture();

    // The user changed everything; the page now has the pin as a password, the city one place
    // further down, and a failing writer on the token.
    Show(R"({"url":"https://A.test/form","elements":[{"tag":"FORM"},
        {"tag":"INPUT","name":"user","type":"text","value":"x"},
        {"tag":"INPUT","name":"pin","type":"password","value":"x"},
        {"tag":"INPUT","name":"agree","type":"checkbox","value":"x","checked":false},
        {"tag":"INPUT","name":"size","type":"radio","value":"x","checked":false},
        {"tag":"INPUT","name":"token","type":"hidden","value":"x","fail":["put_value"]},
        {"tag":"INPUT","name":"pw","type":"password","value":"x"},
        {"tag":"INPUT","name":"note","type":"text","value":"x"},
        {"tag":"BR"},
        {"tag":"INPUT","name":"city","type":"text","value":"x"}]})");
    // Drops the capture's own message, so that the check for silence below speaks of the restore
    // alone.
    host.messages.clear();
    Restore();

    // bob; t0 (its write fails and is passed over); s3cret; the empty note.
    EXPECT_THAT(PutValues(),
                ElementsAre("1 62006f006200", "5 74003000", "6 730033006300720065007400", "7 "));
    EXPECT_THAT(host.messages, IsEmpty());
    const ordered_json now = spxhost::DescribePage(*page);
    // Entry i belongs to element i + 1, as the form stands at 0, and the null entry is the BR,
    // which has no value. The pin stays "x" because its type changed, the token because its write
    // fails, and the city because it is now 9_city while the record holds 8_city.
    const char* values[] = {"bob", "x", "x", "x", "x", "s3cret", "", nullptr, "x"};
    for (size_t i = 0; i < std::size(values); ++i) {
        if (values[i]) {
            EXPECT_EQ(now["elements"][i + 1]["value"], values[i]) << i + 1;
        }
    }
    // The check box and the radio button still match by key and type, yet restore leaves both
    // their value and their state alone.
    EXPECT_EQ(now["elements"][3]["checked"], false);
    EXPECT_EQ(now["elements"][4]["checked"], false);
}

// The UTF-16 code units of an ASCII text as the transcript's hex shows them.
std::string AsciiHex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The low byte comes first and the high byte of an ASCII character is zero, so "e" (0x65)
    // becomes "6500". The unsigned type keeps the shift from seeing a negative number.
    for (unsigned char c : text) hex += {digits[c >> 4], digits[c & 15], '0', '0'};
    return hex;
}

// A form with a text area and two lists among its inputs. Each option is an element of the
// all-collection, so the elements after a list stand that many ordinals further on; an element
// inside a list that is no option (the OPTGROUP) takes one too.
const char kFormPage[] = R"({"url":"https://mail.test/compose","title":"Compose","elements":[
    {"tag":"FORM"},
    {"tag":"INPUT","name":"to","type":"email","value":"mei@example.test"},
    {"tag":"TEXTAREA","name":"body","value":"line one\r\nline two"},
    {"tag":"select","name":"folder","options":[{"text":"Inbox"},
        {"value":"news","text":"News","selected":true}]},
    {"tag":"SELECT","name":"labels","multiple":true,"options":[{"value":"a","text":"A"},
        {"tag":"OPTGROUP"},{"value":"b","text":"B","selected":true},
        {"value":"c","text":"C","selected":true}]},
    {"tag":"INPUT","name":"send","type":"checkbox","value":"on","checked":true},
    {"tag":"TEXTAREA","name":"hidden","textAreaView":false},
    {"tag":"SELECT","name":"broken","fail":["value","type"],"options":[{"text":"x"}]}]})";

TEST_F(WinDocumentSourceTest, TextAreasAndListsAreCapturedAtTheirOwnOrdinals) {
    Show(kFormPage);
    Capture();

    const std::vector<std::string>& calls = spxhost::PageCalls();
    const auto callsOf = [&calls](const std::string& element) {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (call.rfind(element + ".", 0) == 0) out.push_back(call.substr(element.size() + 1));
        }
        return out;
    };
    EXPECT_THAT(callsOf("element2"), ElementsAre("QueryInterface(IHTMLElement)", "get_tagName",
                                                 "QueryInterface(IHTMLTextAreaElement)", "get_name",
                                                 "get_value", "get_type"));
    EXPECT_THAT(callsOf("element6"), ElementsAre("QueryInterface(IHTMLElement)", "get_tagName",
                                                 "QueryInterface(IHTMLSelectElement)", "get_name",
                                                 "get_value", "get_type"));
    for (const char* option : {"element4", "element7", "element8"}) {
        EXPECT_THAT(callsOf(option), ElementsAre("QueryInterface(IHTMLElement)", "get_tagName"))
            << option;
    }
    EXPECT_THAT(callsOf("element12"), ElementsAre("QueryInterface(IHTMLElement)", "get_tagName",
                                                  "QueryInterface(IHTMLTextAreaElement)"));

    ASSERT_EQ(store.Pages().size(), 1u);
    const store::PageRecord& r = store.Page(0);
    ExpectFields(r, {
                        {"1_to", "email", "mei@example.test", 0},
                        {"2_body", "textarea", "line one\r\nline two", 0},
                        {"3_folder", "select-one", "news", 0},
                        {"6_labels", "select-multiple", "b", 0},
                        {"11_send", "checkbox", "on", -1},
                        {"13_broken", "", "", 0},
                    });

    // Everything changed since; restore writes the inputs, the text area and the list of one
    // choice back, and leaves the list of several choices and the check box as they are now.
    // The list whose reads fail keys and types as "13_broken" and "" again: that matches too.
    std::string changed = kFormPage;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"mei@", "lin@"},
          {"line one", "other"},
          {R"("selected":true}]},)", R"("selected":false}]},)"},
          {R"("value":"a","text":"A"})", R"("value":"a","text":"A","selected":true})"},
          {R"("checked":true)", R"("checked":false)"}}) {
        const size_t at = changed.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        changed.replace(at, from.size(), to);
    }
    Show(changed);
    Restore();
    EXPECT_THAT(PutValues(), ElementsAre("1 " + AsciiHex("mei@example.test"),
                                         "2 " + AsciiHex("line one\r\nline two"),
                                         "3 " + AsciiHex("news"), "13 "));
    const ordered_json now = spxhost::DescribePage(*page);
    EXPECT_EQ(now["elements"][2]["value"], "line one\r\nline two");
    EXPECT_EQ(now["elements"][3]["options"], ordered_json::parse(R"([
        {"value":"Inbox","text":"Inbox","selected":false},
        {"value":"news","text":"News","selected":true}])"));
    EXPECT_EQ(now["elements"][4]["options"], ordered_json::parse(R"([
        {"value":"a","text":"A","selected":true},{"tag":"OPTGROUP"},
        {"value":"b","text":"B","selected":true},{"value":"c","text":"C","selected":true}])"));
    EXPECT_EQ(now["elements"][5]["checked"], false);
}

TEST_F(WinDocumentSourceTest, APageOfOnlyATextAreaIsCaptured) {
    Show(R"({"url":"https://a.test/post","elements":[{"tag":"P"},
        {"tag":"textarea","name":"comment","value":"first!"}]})");
    Capture();
    ASSERT_EQ(store.Pages().size(), 1u);
    ASSERT_EQ(store.Page(0).fields.size(), 1u);
    EXPECT_EQ(store.Page(0).fields[0].key, "1_comment");
    EXPECT_EQ(store.Page(0).fields[0].value, "first!");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, texts::kCaptureStored);
}

TEST_F(WinDocumentSourceTest, RestoreOfAPageWithoutARecordSaysSoAndWritesNothing) {
    Show(R"({"url":"https://a.test/","elements":[{"tag":"INPUT","name":"q","type":"text"}]})");
    Restore();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, texts::kRestoreNoRecord);
    EXPECT_EQ(host.messages[0].flags, spx::kIconError);
    EXPECT_THAT(PutValues(), IsEmpty());
    // get_URL is the last call: the lookup fails on the URL, so neither the title nor the elements
    // are asked for.
    EXPECT_EQ(spxhost::PageCalls().back(), "document.get_URL");
}

TEST_F(WinDocumentSourceTest, AFailingUrlReadsAsEmptyAndAFailingTitleToo) {
    Show(R"({"url":"https://a.test/","fail":["url"],"elements":[{"tag":"INPUT","name":"q"}]})");
    Capture();
    EXPECT_TRUE(store.Empty());
    EXPECT_THAT(host.messages, IsEmpty());
    Restore();  // the empty URL is looked up like any other
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, texts::kRestoreNoRecord);

    Show(R"({"url":"https://a.test/","title":null,"fail":["title"],
        "elements":[{"tag":"INPUT","name":"q"}]})");
    Capture();
    ASSERT_EQ(store.Pages().size(), 1u);
    EXPECT_EQ(store.Page(0).title, "");
}

TEST_F(WinDocumentSourceTest, CaptureThatCannotSaveShowsTheFailureInstead) {
    // Without a data directory the host gives the save no place for its file.
    host.dataDirectory.reset();
    Show(R"({"url":"https://a.test/","elements":[{"tag":"INPUT","name":"q","type":"text"}]})");
    Capture();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, texts::kSaveFailed);
    EXPECT_EQ(host.messages[0].flags, spx::kIconError);
    // The new record stays in the store although it was not saved, and the failure message takes
    // the place of the one that reports success.
    EXPECT_EQ(store.Pages().size(), 1u);
}

}  // namespace
}  // namespace ew::host
