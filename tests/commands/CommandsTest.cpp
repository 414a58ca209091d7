// The commands as the user meets them, against a small in-memory page and the store's doubles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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

using test::FakePage;
using test::Field;
using testing::ElementsAre;
using testing::IsEmpty;

// Compares four members and leaves the `sealed` flag out. A sealed field is compared by its sealed
// text, so a test that knows the plain value passes the fields through Unsealed first and checks
// the flag on its own.
MATCHER_P4(IsField, key, type, value, checked, "") {
    return arg.key == key && arg.type == type && arg.value == value && arg.checked == checked;
}

// Flattens the store to one "url title" string per record, in store order, so that a single
// ElementsAre checks the number of records, their order and their exact spelling.
std::vector<std::string> Urls(const store::PageStore& store) {
    std::vector<std::string> urls;
    for (const store::PageRecord& r : store.Pages())
        urls.push_back(r.url.Copy() + " " + r.title.Copy());
    return urls;
}

class CommandsTest : public testing::Test, protected StoreDoubles {
protected:
    FakePage page;

    // The store's pages written to the data file too, as a load of that file would leave them:
    // a save makes its change to the file, never to pages found only in memory.
    void StoreInFile() { files.files[kDataFile] = *store::EncodeStore(store.Pages(), nullptr); }

    // The fields with each sealed value in its plain form.
    store::Fields Unsealed(store::Fields fields) {
        // `fields` is a copy, so the store keeps its sealed values. The loop replaces the value
        // and leaves the flag set. A value that cannot be unsealed becomes "(sealed)", which shows
        // up as a readable mismatch instead of ending the test on an empty optional.
        for (store::FieldRecord& f : fields) {
            if (f.sealed)
                f.value = fields.Keep(store::UnsealValue(f.value, protection).value_or("(sealed)"));
        }
        return fields;
    }

    // Pairs each text with its flags, in the order shown, so that a comparison with ElementsAre
    // also fails on an extra message, a wrong icon or a wrong set of buttons.
    std::vector<std::pair<std::string, unsigned>> Messages() const {
        std::vector<std::pair<std::string, unsigned>> out;
        for (const auto& m : host.messages) out.emplace_back(m.text, m.flags);
        return out;
    }
};

TEST(CaptureQuestion, TheStoredTitleGoesInBetweenTheBracketsUnchanged) {
    // "的手勢資料正在被記錄" + 13 blanks, a line feed, "寫在上面嗎 ?" + 3 blanks, in code page 950.
    const std::string rest =
        "] \xaa\xba\xa4\xe2\xb6\xd5\xb8\xea\xae\xc6\xa5\xbf\xa6\x62\xb3\x51\xb0\x4f\xbf\xfd"
        "             \n\xbc\x67\xa6\x62\xa4\x57\xad\xb1\xb6\xdc \x3f   ";
    // The titles cover the ordinary case, the empty one, which must give "[]" followed by the
    // rest, percent signs that would change the text if the title were ever used as a format
    // string, and bytes above 0x7f, which must come through untouched.
    for (const char* title : {"Sign in", "", "100% %s %n %d % s", "\xbc\xd0\xc3\x44"}) {
        EXPECT_EQ(FormatCaptureQuestion(title), "[" + std::string(title) + rest) << title;
    }
}

TEST_F(CommandsTest, CaptureReadsEachInputInOrderAndStoresItAsRead) {
    page.elements = {
        {3, "user", "text", "bob"},
        {4, "", "checkbox", "on", -1},
        {7, "user", "password", "s3cret"},
        {9, "pick", "radio", "b", 0},
    };
    RunOn(Capture, page, ctx);

    EXPECT_THAT(page.calls,
                ElementsAre("document", "url", "title", "walk", "name @3", "value @3", "type @3",
                            "checked @3", "name @4", "value @4", "type @4", "checked @4", "name @7",
                            "value @7", "type @7", "checked @7", "name @9", "value @9", "type @9",
                            "checked @9"));
    ASSERT_EQ(store.Pages().size(), 1u);
    const store::PageRecord& r = store.Page(0);
    EXPECT_EQ(r.url, page.url);
    EXPECT_EQ(r.title, page.title);
    // The save sealed the password in the store, once; unsealed it is the value read.
    const auto asRead =
        ElementsAre(IsField("3_user", "text", "bob", 0), IsField("4_", "checkbox", "on", -1),
                    IsField("7_user", "password", "s3cret", 0), IsField("9_pick", "radio", "b", 0));
    EXPECT_THAT(Unsealed(r.fields), asRead);
    EXPECT_TRUE(r.fields[2].sealed);
    EXPECT_THAT(Messages(), ElementsAre(std::make_pair(std::string(texts::kCaptureStored),
                                                       spx::kIconInformation)));

    // The file holds what the store holds.
    store::PageStore reloaded;
    store::StoreContext again{reloaded, host, files, protection};
    store::LoadStore(again);
    ASSERT_EQ(reloaded.Pages().size(), 1u);
    EXPECT_EQ(reloaded.Page(0).fields[2].value, r.fields[2].value);
    EXPECT_THAT(Unsealed(reloaded.Page(0).fields), asRead);
}

// A form with a text area and two lists among its inputs, each at its own ordinal (a list's
// options stand between it and what follows, as the all-collection has them).
TEST_F(CommandsTest, TextAreasAndListsAreCapturedWithTheInputsAndRestoredButAListOfSeveral) {
    page.elements = {
        {2, "user", "text", "bob"},
        {3, "message", "textarea", "line one\r\nline two"},
        {4, "city", "select-one", "tpe"},
        {8, "tags", "select-multiple", "news"},
        {12, "agree", "checkbox", "on", -1},
        {13, "user", "textarea", "a text area of the input's name"},
    };
    RunOn(Capture, page, ctx);
    ASSERT_EQ(store.Pages().size(), 1u);
    EXPECT_THAT(store.Page(0).fields,
                ElementsAre(IsField("2_user", "text", "bob", 0),
                            IsField("3_message", "textarea", "line one\r\nline two", 0),
                            IsField("4_city", "select-one", "tpe", 0),
                            IsField("8_tags", "select-multiple", "news", 0),
                            IsField("12_agree", "checkbox", "on", -1),
                            IsField("13_user", "textarea", "a text area of the input's name", 0)));
    store::PageStore reloaded;
    store::StoreContext again{reloaded, host, files, protection};
    store::LoadStore(again);
    ASSERT_EQ(reloaded.Pages().size(), 1u);
    EXPECT_EQ(reloaded.Page(0).fields[3].type, "select-multiple");

    for (test::FakeElement& e : page.elements) e.value = "changed";
    page.calls.clear();
    RunOn(Restore, page, ctx);
    std::vector<std::string> writes;
    for (const std::string& call : page.calls) {
        if (call.rfind("put ", 0) == 0) writes.push_back(call);
    }
    EXPECT_THAT(writes, ElementsAre("put bob @2", "put line one\r\nline two @3", "put tpe @4",
                                    "put a text area of the input's name @13"));
    EXPECT_EQ(page.elements[3].value, "changed") << "the list of several choices keeps its own";
    EXPECT_TRUE(page.elements[3].writes.empty());
}

// A page with nothing but a text area or a list is a page to capture like any other.
TEST_F(CommandsTest, APageOfOnlyATextAreaOrAListIsCaptured) {
    for (const char* type : {"textarea", "select-one", "select-multiple"}) {
        store.RemoveAllPages();
        page.elements = {{5, "only", type, "what was entered"}};
        RunOn(Capture, page, ctx);
        ASSERT_EQ(store.Pages().size(), 1u) << type;
        EXPECT_THAT(store.Page(0).fields,
                    ElementsAre(IsField("5_only", type, "what was entered", 0)));
        EXPECT_EQ(host.messages.back().text, texts::kCaptureStored) << type;
    }
}

TEST_F(CommandsTest, CaptureOfNothingStoresNothingAndSaysNothing) {
    // Each case takes away one thing that a capture needs and leaves the others in place, so a
    // failure points to the condition that is no longer checked.
    const struct {
        const char* what;
        bool present;
        bool collection;
        const char* url;
        bool inputs;
    } cases[] = {
        {"no document", false, true, "https://a.test/", true},
        {"no element collection", true, false, "https://a.test/", true},
        {"empty URL", true, true, "", true},
        {"no input", true, true, "https://a.test/", false},
    };
    for (const auto& c : cases) {
        FakePage p;
        p.present = c.present;
        p.collection = c.collection;
        p.url = c.url;
        if (c.inputs) p.elements = {{0, "q", "text", "x"}};
        // The stored record has the page's URL in three of the four cases. A capture that went on
        // regardless would ask about replacing it, and the empty message list below rules that
        // out.
        store.AppendPage(test::Page("https://a.test/", "stored"));
        RunOn(Capture, p, ctx);
        EXPECT_THAT(Urls(store), ElementsAre("https://a.test/ stored")) << c.what;
        EXPECT_THAT(host.messages, IsEmpty()) << c.what;
        EXPECT_THAT(files.log, IsEmpty()) << c.what;
        // The data directory was not even asked for, so the command ended before it began to load
        // or save.
        EXPECT_EQ(host.directoryHandOuts, 0) << c.what;
        store.RemoveAllPages();
    }
}

TEST_F(CommandsTest, SecondCaptureAsksWithTheStoredTitleAndOnlyNoKeepsTheOldRecord) {
    const struct {
        int answer;
        bool replaced;
    } cases[] = {{spx::kIdNo, false}, {spx::kIdYes, true}, {0, true}, {1, true}};
    for (const auto& c : cases) {
        store.RemoveAllPages();
        host.messages.clear();
        files.log.clear();
        store.AppendPage(
            test::Page("https://a.test/login", "Old % title", {Field("0_q", "text", "o")}));
        store.AppendPage(test::Page("https://b.test/", "B"));
        StoreInFile();
        page.url = "HTTPS://A.test/login";
        page.title = "New title";
        page.elements = {{0, "q", "text", "new"}};
        host.answers = {c.answer};

        RunOn(Capture, page, ctx);

        const auto question =
            std::make_pair(FormatCaptureQuestion("Old % title"), spx::kYesNoExclamation);
        if (c.replaced) {
            EXPECT_THAT(Urls(store),
                        ElementsAre("https://b.test/ B", "HTTPS://A.test/login New title"))
                << c.answer;
            EXPECT_THAT(store.Page(1).fields, ElementsAre(IsField("0_q", "text", "new", 0)));
            EXPECT_THAT(Messages(),
                        ElementsAre(question, std::make_pair(std::string(texts::kCaptureStored),
                                                             spx::kIconInformation)))
                << c.answer;
            EXPECT_TRUE(files.Has(kDataFile));
        } else {
            EXPECT_THAT(Urls(store),
                        ElementsAre("https://a.test/login Old % title", "https://b.test/ B"));
            EXPECT_THAT(store.Page(0).fields, ElementsAre(IsField("0_q", "text", "o", 0)));
            EXPECT_THAT(Messages(), ElementsAre(question));
            EXPECT_THAT(files.log, IsEmpty());
        }
    }
}

TEST_F(CommandsTest, OfRecordsDifferingInLetterCaseOnlyTheFirstIsAskedAboutAndReplaced) {
    store.AppendPage(test::Page("https://A.test/", "first"));
    store.AppendPage(test::Page("https://a.TEST/", "second"));
    StoreInFile();
    page.url = "https://a.test/";
    page.elements = {{0, "q", "text", "x"}};
    RunOn(Capture, page, ctx);
    EXPECT_EQ(host.messages.at(0).text, FormatCaptureQuestion("first"));
    EXPECT_THAT(Urls(store), ElementsAre("https://a.TEST/ second", "https://a.test/ Sign in"));
}

TEST_F(CommandsTest, CaptureThatCannotSaveSaysSoAndKeepsTheRecordInMemory) {
    const struct {
        const char* what;
        bool directory;
        bool failWrites;
        bool failSeal;
        bool unreadable = false;
    } cases[] = {
        {"no data directory", false, false, false},
        {"write fails", true, true, false},
        {"password cannot be sealed", true, false, true},
        {"file held open without sharing", true, false, false, true},
    };
    for (const auto& c : cases) {
        test::FakeHost h;
        if (c.directory) h.dataDirectory = kDir;
        test::MemoryFiles f;
        f.failWrites = c.failWrites;
        f.failReads = c.unreadable;
        if (c.unreadable) f.files[kDataFile] = "the user's pages";
        test::ReversibleSeal p;
        p.failSeal = c.failSeal;
        store::PageStore s;
        store::StoreContext context{s, h, f, p, store::StoreContext::Load::Loaded};
        page.elements = {{0, "pw", "password", "x"}};

        RunOn(Capture, page, context);

        ASSERT_EQ(h.messages.size(), 1u) << c.what;
        EXPECT_EQ(h.messages[0].text, texts::kSaveFailed) << c.what;
        EXPECT_EQ(h.messages[0].flags, spx::kIconError) << c.what;
        EXPECT_THAT(Urls(s), ElementsAre(page.url + " " + page.title)) << c.what;
        if (c.unreadable) {
            EXPECT_EQ(f.files,
                      (std::map<std::string, std::string>{{kDataFile, "the user's pages"}}));
        } else {
            EXPECT_FALSE(f.Has(kDataFile)) << c.what;
        }
    }
}

TEST_F(CommandsTest, RestoreWritesMatchingFieldsInStoredOrderOncePerElement) {
    store.AppendPage(
        test::Page("https://other.test/", "other", {Field("1_user", "text", "wrong")}));
    store.AppendPage(test::Page(
        "https://example.test/LOGIN", "Sign in",
        {
            Field("1_user", "text", "bob"),
            Field("2_pin", "text", "1234"),          // the page's input is now a password
            Field("3_user", "text", "moved"),        // the input moved to ordinal 4
            Field("5_agree", "checkbox", "on", -1),  // toggles keep the page's state
            Field("6_size", "radio", "L", -1),
            Field("7_token", "hidden", "t0"),
            Field("8_pw", "password", "s3cret"),
            Field("9_note", "text", ""),      // an empty value empties the field
            Field("1_user", "text", "bob2"),  // the same key twice: both are written, in order
            Field("10_pw", "password",
                  "\x01"
                  "DPAPI\x01"
                  "c2VhbGVk",
                  0, true),
            Field("11_", "text", "unnamed"),
        }));
    const std::vector<store::PageRecord> before = store.Pages();
    page.url = "https://example.test/login";
    page.elements = {
        {1, "user", "text", "?"},           {2, "pin", "password", "?"},
        {4, "user", "text", "?"},           {5, "agree", "checkbox", "off"},
        {6, "size", "radio", "M"},          {7, "token", "hidden", "?"},
        {8, "pw", "password", "?"},         {9, "note", "text", "?"},
        {10, "pw", "password", "kept"},     {11, "", "text", "?"},
        {12, "spare", "text", "untouched"},
    };

    RunOn(Restore, page, ctx);

    std::vector<std::string> writes;
    for (const std::string& call : page.calls) {
        if (call.rfind("put ", 0) == 0) writes.push_back(call);
    }
    EXPECT_THAT(writes, ElementsAre("put bob @1", "put bob2 @1", "put t0 @7", "put s3cret @8",
                                    "put  @9", "put unnamed @11"));
    EXPECT_THAT(
        std::vector<std::string>(page.calls.begin(), page.calls.begin() + 7),
        ElementsAre("document", "url", "walk", "name @1", "type @1", "put bob @1", "put bob2 @1"));
    EXPECT_THAT(host.messages, IsEmpty());
    EXPECT_THAT(files.log, IsEmpty());
    ASSERT_EQ(store.Pages().size(), before.size());
    for (size_t i = 0; i < store.Pages().size(); ++i) {
        EXPECT_EQ(store.Page(i).url, before[i].url);
        EXPECT_EQ(store.Page(i).fields.size(), before[i].fields.size());
    }
}

TEST_F(CommandsTest, RestoreOfAnUnknownPageSaysSoOnceAndTouchesNothing) {
    // The stored URL ends in a slash and the page's does not. Letter case is ignored when URLs are
    // compared, but a trailing slash is a difference.
    store.AppendPage(
        test::Page("https://example.test/login/", "Sign in", {Field("0_q", "text", "x")}));
    for (const char* url : {"https://example.test/login", ""}) {
        host.messages.clear();
        page.calls.clear();
        page.url = url;
        page.elements = {{0, "q", "text", "?"}};
        RunOn(Restore, page, ctx);
        // The lookup fails before the walk, so no element is read or written. An empty URL gets
        // the same answer here, whereas Capture passes over it in silence.
        EXPECT_THAT(page.calls, ElementsAre("document", "url")) << url;
        EXPECT_THAT(Messages(), ElementsAre(std::make_pair(std::string(texts::kRestoreNoRecord),
                                                           spx::kIconError)))
            << url;
    }
}

TEST_F(CommandsTest, RestoreWithNothingToWriteIsSilent) {
    const struct {
        const char* what;
        bool present;
        bool collection;
        bool fields;
    } cases[] = {
        {"no document", false, true, true},
        {"no element collection", true, false, true},
        {"record without fields", true, true, false},
    };
    for (const auto& c : cases) {
        store.RemoveAllPages();
        // Stored under the fixture page's URL, which the new FakePage below has too by default.
        // The lookup therefore succeeds, and the silence is not owed to a missing record.
        store.AppendPage(test::Page(
            page.url, "t", c.fields ? store::Fields{Field("0_q", "text", "x")} : store::Fields{}));
        FakePage p;
        p.present = c.present;
        p.collection = c.collection;
        p.elements = {{0, "q", "text", "?"}};
        RunOn(Restore, p, ctx);
        EXPECT_EQ(p.elements[0].value, "?") << c.what;
        EXPECT_THAT(host.messages, IsEmpty()) << c.what;
        if (!c.present) {
            EXPECT_THAT(p.calls, ElementsAre("document")) << c.what;
        }
    }
}

TEST_F(CommandsTest, AnExceptionInsideACommandLeavesTheStoreAndTheFileAsTheyWere) {
    // The boundary that runs the command (the window procedure, an export) ends it quietly; the
    // command itself must have changed nothing and said nothing by then.
    page.throwOnValue = true;
    page.elements = {{0, "q", "text", "x"}};
    EXPECT_THROW(RunOn(Capture, page, ctx), std::runtime_error);
    EXPECT_TRUE(store.Empty());
    EXPECT_THAT(files.log, IsEmpty());
    EXPECT_THAT(host.messages, IsEmpty());

    // Restore reads no value, so it runs to its end on the same page.
    store.AppendPage(test::Page(page.url, "t", {Field("0_q", "text", "y")}));
    RunOn(Restore, page, ctx);
    EXPECT_EQ(page.elements[0].value, "y");
}

// After a load that kept only the pages before a damage, the first command that uses the store
// says so, before anything else, and only once; About does not use the store.
TEST_F(CommandsTest, TheFirstCommandAfterADamagedLoadTellsOfItOnce) {
    const std::string damaged =
        *store::EncodeStore({test::Page(page.url, "t", {Field("0_q", "text", "y")})}, nullptr) +
        "junk";
    const auto notice =
        std::make_pair(FormatDamageMessage("Entrywarden.dat.bak"), spx::kIconExclamation);
    for (void (*command)(Environment&) : {Restore, Capture, Clear}) {
        files.files = {{kDataFile, damaged}};
        // As in a process of its own.
        ctx.load = store::StoreContext::Load::NotYet;
        ctx.damagedTold.clear();
        host.messages.clear();
        RunOn(About, page, ctx);
        RunOn(command, page, ctx);
        ASSERT_GE(host.messages.size(), 2u);
        EXPECT_EQ(Messages()[1], notice);
        EXPECT_EQ(files.files.at(kDataFile + ".bak"), damaged);
        RunOn(command, page, ctx);
        const auto messages = Messages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), notice), 1);
    }
}

// Restore on a store that could not be read (a file held open by another program, memory that
// ran out) says so: the page may well have a snapshot in the file.
TEST_F(CommandsTest, RestoreOnAStoreThatCouldNotBeReadSaysSo) {
    files.files = {{kDataFile, *store::EncodeStore({test::Page(page.url, "t")}, nullptr)}};
    files.failReads = true;
    ctx.load = store::StoreContext::Load::NotYet;
    RunOn(Restore, page, ctx);
    EXPECT_EQ(ctx.load, store::StoreContext::Load::Unreadable);
    EXPECT_THAT(Messages(),
                ElementsAre(std::make_pair(std::string(texts::kLoadFailed), spx::kIconError)));
    files.failReads = false;
    host.messages.clear();
    page.url = "https://elsewhere.test/";
    RunOn(Restore, page, ctx);
    EXPECT_THAT(Messages(),
                ElementsAre(std::make_pair(std::string(texts::kRestoreNoRecord), spx::kIconError)));
}

}  // namespace
}  // namespace ew::commands
