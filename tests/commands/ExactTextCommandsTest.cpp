// Texts that the code page cannot carry, through capture, the data file and restore: each comes
// back exactly as the page gave it, two addresses that differ only in such characters are two
// snapshots, and a file of an earlier version (no exact texts) restores as it always did. The
// in-memory page hands out both forms of each text as the Windows side makes them (the ANSI
// bytes by best fit, and UTF-8 where those lost something), for code pages 950 and 1252.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePage.h"
#include "Fakes.h"
#include "RecordBuilders.h"
#include "commands/Commands.h"
#include "commands/Texts.h"
#include "forms/Page.h"
#include "spx/Codes.h"
#include "store/DataFile.h"
#include "store/StoreFile.h"

namespace ew::commands {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

const char kDir[] = "C:\\data\\";

// A text of the page and the ANSI bytes that Windows makes of it in code page 950 and in 1252,
// with whether those lost something (a best fit, or the default character).
struct Spelling {
    const char* text;
    const char* ansi950;
    bool lost950;
    const char* ansi1252;
    bool lost1252;
};

const Spelling kSimplified = {"\u7b80\u4f53", "?\xca\x5e", true, "??", true};
const Spelling kChinese = {"\u4e2d\u6587", "\xa4\xa4\xa4\xe5", false, "??", true};
const Spelling kAccent = {"caf\u00e9", "cafe", true, "caf\xe9", false};
const Spelling kBestFits = {"\u00dc\u00e7", "Uc", true, "\xdc\xe7", false};
const Spelling kEmoji = {"\U0001F600 ok", "?? ok", true, "?? ok", true};
const Spelling kAscii = {"plain", "plain", false, "plain", false};

class ExactTextsTest : public testing::TestWithParam<int> {
protected:
    // The text as the page hands it out in this test's code page.
    forms::PageText Form(const Spelling& s) const {
        const bool is950 = GetParam() == 950;
        const bool lost = is950 ? s.lost950 : s.lost1252;
        return {is950 ? s.ansi950 : s.ansi1252, lost ? s.text : ""};
    }
    test::FakeElement Element(int32_t ordinal, const Spelling& name, const char* type,
                              const Spelling& value) const {
        const forms::PageText n = Form(name), v = Form(value);
        test::FakeElement e{ordinal, n.ansi, type, v.ansi};
        e.exactName = n.exact;
        e.exactValue = v.exact;
        return e;
    }
    test::FakePage PageAt(const Spelling& url, const Spelling& title) const {
        test::FakePage page;
        page.url = Form(url).ansi;
        page.exactUrl = Form(url).exact;
        page.title = Form(title).ansi;
        page.exactTitle = Form(title).exact;
        return page;
    }

    void Run(void (*command)(Environment&), test::FakePage& page) {
        Environment env{ctx, page};
        command(env);
    }
    // A new process's store, from the file alone.
    void Reload() {
        store.RemoveAllPages();
        ctx.load = store::StoreContext::Load::NotYet;
    }
    // The page's values as each write left them: "ANSI | exact".
    static std::vector<std::string> Values(const test::FakePage& page) {
        std::vector<std::string> out;
        for (const test::FakeElement& e : page.elements)
            out.push_back(e.value + " | " + e.exactValue);
        return out;
    }

    test::FakeHost host{kDir};
    test::MemoryFiles files;
    test::ReversibleSeal protection;
    store::PageStore store;
    store::StoreContext ctx{store, host, files, protection};
};

const Spelling kUrl = {"https://shop.test/\u7b80\u4f53?q=caf\u00e9",
                       "https://shop.test/?\xca\x5e?q=cafe", true, "https://shop.test/???q=caf\xe9",
                       true};
const Spelling kTitle = {"\u00dc\u00e7 \u4e2d\u6587 \U0001F600", "Uc \xa4\xa4\xa4\xe5 ??", true,
                         "\xdc\xe7 ?? ??", true};

TEST_P(ExactTextsTest, EveryTextComesBackAsThePageGaveItAfterAFreshLoad) {
    test::FakePage page = PageAt(kUrl, kTitle);
    const Spelling kMessage = {"\u8bf7\u5728\u5468\u672b\u901a\u77e5\u6211\u3002",
                               "?\xa6\x62\xa9\x50\xa5\xbd\xb3\x71\xaa\xbe\xa7\xda\xa1\x43", true,
                               "????????", true};
    page.elements = {Element(2, kAscii, "text", kSimplified),
                     Element(3, kChinese, "text", kChinese),
                     Element(4, kAccent, "text", kAccent),
                     Element(5, kAscii, "text", kBestFits),
                     Element(6, kAscii, "search", kEmoji),
                     Element(7, kAscii, "textarea", kMessage),
                     Element(8, kBestFits, "select-one", kSimplified),
                     Element(11, kEmoji, "password", kSimplified)};
    const std::vector<std::string> asCaptured = Values(page);
    Run(Capture, page);
    ASSERT_EQ(host.messages.back().text, texts::kCaptureStored);

    Reload();
    test::FakePage later = page;
    for (test::FakeElement& e : later.elements) {
        e.value = "changed";
        e.exactValue.clear();
    }
    later.calls.clear();
    Run(Restore, later);
    ASSERT_TRUE(ctx.Loaded());
    EXPECT_THAT(Values(later), ElementsAreArray(asCaptured));
    for (const test::FakeElement& e : later.elements) EXPECT_EQ(e.writes.size(), 1u) << e.ordinal;

    // What a capture of the restored page reads is what the first one stored, exact texts and
    // all: title, URL and keys included, as the loaded store holds them.
    const std::optional<store::PageRecord> again = forms::ReadPage(*later.ActiveDocument());
    ASSERT_TRUE(again && again->exact);
    const store::PageRecord& loaded = store.Page(0);
    ASSERT_TRUE(loaded.exact);
    EXPECT_EQ(loaded.url, again->url);
    EXPECT_EQ(loaded.exact->url, again->exact->url);
    EXPECT_EQ(loaded.exact->title, again->exact->title);
    EXPECT_EQ(loaded.exact->url, Form(kUrl).exact);
    EXPECT_EQ(loaded.exact->title, Form(kTitle).exact);
    ASSERT_EQ(loaded.exact->fields.size(), again->exact->fields.size());
    for (size_t i = 0; i < loaded.exact->fields.size(); ++i) {
        const store::ExactField& a = loaded.exact->fields[i];
        const store::ExactField& b = again->exact->fields[i];
        EXPECT_EQ(a.field, b.field);
        EXPECT_EQ(a.key, b.key) << a.field;
        // The password's exact value is sealed in the file, as its ANSI value is.
        EXPECT_EQ(a.valueSealed ? std::string(store::UnsealValue(a.value, protection).value_or("?"))
                                : a.value.Copy(),
                  b.value)
            << a.field;
        EXPECT_EQ(a.valueSealed, loaded.fields[a.field].type == "password") << a.field;
    }
}

// 简 and 们, simplified characters that neither code page has, both become "?".
TEST_P(ExactTextsTest, TwoAddressesDifferingOnlyInACharacterTheCodePageLacksAreTwoSnapshots) {
    const Spelling first = {"https://a.test/\u7b80", "https://a.test/?", true, "https://a.test/?",
                            true};
    const Spelling second = {"https://a.test/\u4eec", "https://a.test/?", true, "https://a.test/?",
                             true};
    const Spelling titleA = {"A \u7b80", "A ?", true, "A ?", true};
    const Spelling titleB = {"B \u4eec", "B ?", true, "B ?", true};
    test::FakePage a = PageAt(first, titleA);
    a.elements = {Element(0, kAscii, "text", kAccent)};
    test::FakePage b = PageAt(second, titleB);
    b.elements = {Element(0, kAscii, "text", kEmoji)};
    Run(Capture, b);
    Run(Capture, a);
    // No question: the second is a page of its own.
    EXPECT_EQ(host.messages.size(), 2u);
    ASSERT_EQ(store.Pages().size(), 2u);

    Reload();
    for (test::FakePage* page : {&a, &b}) {
        test::FakePage later = *page;
        later.elements[0].value = "changed";
        later.elements[0].exactValue.clear();
        Run(Restore, later);
        EXPECT_EQ(Values(later), Values(*page)) << page->exactUrl;
    }

    // Capturing the first again asks with its stored title (the ANSI form: host messages are
    // ANSI) and replaces it alone, though the other one, ahead of it, has the same ANSI URL.
    host.messages.clear();
    a.elements[0].value = "new";
    a.elements[0].exactValue.clear();
    Run(Capture, a);
    EXPECT_EQ(host.messages.at(0).text, FormatCaptureQuestion(Form(titleA).ansi));
    ASSERT_EQ(store.Pages().size(), 2u);
    EXPECT_EQ(store.Page(0).ExactUrl(), b.exactUrl);
    EXPECT_EQ(store.Page(1).ExactUrl(), a.exactUrl);
    EXPECT_EQ(store.Page(1).fields[0].value, "new");
    EXPECT_EQ(store.Page(0).fields[0].value, Form(kEmoji).ansi);
}

// A file written by an earlier version holds the ANSI forms alone: its record is found by its
// ANSI URL whatever the page's exact one, and restore types the ANSI values, as it always did.
TEST_P(ExactTextsTest, AFileOfAnEarlierVersionRestoresAsBefore) {
    const std::string url = Form(kUrl).ansi;
    const std::string file =
        store::EncodeStore({test::Page(url, Form(kTitle).ansi,
                                       {test::Field("2_plain", "text", Form(kSimplified).ansi),
                                        test::Field("3_" + Form(kChinese).ansi, "text", "x")})},
                           nullptr)
            .value();
    files.files[std::string(kDir) + store::kDataFileName] = file;
    test::FakePage page = PageAt(kUrl, kTitle);
    page.elements = {Element(2, kAscii, "text", kEmoji), Element(3, kChinese, "text", kAccent)};

    Run(Restore, page);
    std::vector<std::string> writes;
    for (const std::string& call : page.calls) {
        if (call.rfind("put ", 0) == 0) writes.push_back(call);
    }
    EXPECT_THAT(writes, ElementsAre("put " + Form(kSimplified).ansi + " @2", "put x @3"));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(files.files.at(std::string(kDir) + store::kDataFileName), file);
}

INSTANTIATE_TEST_SUITE_P(CodePages, ExactTextsTest, testing::Values(950, 1252),
                         [](const testing::TestParamInfo<int>& info) {
                             return "cp" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace ew::commands
