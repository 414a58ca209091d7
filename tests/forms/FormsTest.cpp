// A page and its record: the key of a field, and reading every input of a document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "FakePage.h"
#include "Fakes.h"
#include "RecordBuilders.h"
#include "forms/Page.h"
#include "store/DataFile.h"

namespace ew::forms {
namespace {

using test::FakeElement;
using test::FakePage;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::IsNull;

TEST(FieldKey, OrdinalInDecimalThenUnderscoreThenTheNameAsItIs) {
    const struct {
        int32_t ordinal;
        const char* name;
        const char* key;
    } cases[] = {
        {14, "user", "14_user"},
        {20, "", "20_"},
        {0, "a_b", "0_a_b"},
        {-1, "x", "-1_x"},
        {2147483647, "%d%s", "2147483647_%d%s"},
        {-2147483647 - 1, "\xbc\xd0", "-2147483648_\xbc\xd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FieldKey(c.ordinal, c.name), c.key) << c.key;
}

TEST(FieldKey, AWalksPrefixesSpellEveryOrdinalAsTheKeyDoesWhateverTheSteps) {
    // Rising by steps that carry into a new digit (9, 99, 999 999 999), by steps too long to
    // count, going back, from and to negative ordinals, and to the largest one.
    // clang-format off
    const int32_t walk[] = {0, 1, 9, 10, 99, 100, 101, 109, 118, 990, 999, 1000, 998, 5, -3, -2, 0,
                            999999995, 999999999, 1000000008, 2147483638, 2147483647,
                            -2147483647 - 1, 7};
    // clang-format on
    FieldKeyPrefixes prefixes;
    for (int32_t ordinal : walk) EXPECT_EQ(prefixes.For(ordinal), FieldKey(ordinal, "")) << ordinal;
    // And every ordinal up to 12,000 one after another, every step of 1 to 9 among them.
    FieldKeyPrefixes counting;
    for (int32_t ordinal = 0, step = 1; ordinal < 12000; ordinal += step, step = step % 9 + 1)
        ASSERT_EQ(counting.For(ordinal), FieldKey(ordinal, "")) << ordinal;
}

TEST(ReadPage, ReadsUrlTitleThenEachInputsNameValueTypeAndCheckedInThatOrder) {
    FakePage page;
    page.elements = {{3, "user", "text", "bob"}, {4, "", "checkbox", "on", -1}};
    std::unique_ptr<Document> document = page.ActiveDocument();
    const std::optional<store::PageRecord> record = ReadPage(*document);

    ASSERT_TRUE(record);
    EXPECT_EQ(record->url, page.url);
    EXPECT_EQ(record->title, page.title);
    ASSERT_EQ(record->fields.size(), 2u);
    EXPECT_EQ(record->fields[1].key, "4_");
    EXPECT_EQ(record->fields[1].type, "checkbox");
    EXPECT_EQ(record->fields[1].value, "on");
    EXPECT_EQ(record->fields[1].checked, -1);
    EXPECT_THAT(page.calls,
                ElementsAre("document", "url", "title", "walk", "name @3", "value @3", "type @3",
                            "checked @3", "name @4", "value @4", "type @4", "checked @4"));
}

TEST(ReadPage, TextsOfEveryLengthGoBackIntoThePageTheyCameFrom) {
    // Lengths about the bounds of where a text is read and kept: a short buffer of 64 bytes, a
    // length byte up to 254, a key whose ordinal makes it cross them, and a long value.
    const size_t lengths[] = {1, 63, 64, 65, 251, 252, 254, 255, 256, 70000};
    FakePage page;
    int32_t ordinal = 7;
    for (size_t n : lengths) {
        page.elements.push_back(
            {ordinal, std::string(n, 'n'), std::string(n, 't'), std::string(n, 'v')});
        ordinal += 3;
    }
    std::optional<store::PageRecord> record;
    // A document that cannot tell its count of elements, one that tells it, one that tells more
    // than it has (by ten times, and by more than the room made at once) and one that tells
    // less: the room made at the start is outgrown by the long texts in each case, and by the
    // records in the last. A snapshot keeps no room far beyond its fields.
    const size_t count = std::size(lengths);
    for (size_t bound : {size_t{0}, count, 10 * count, SIZE_MAX, size_t{1}}) {
        page.countBound = bound;
        record = ReadPage(*page.ActiveDocument());
        ASSERT_TRUE(record);
        EXPECT_LE(record->fields.capacity(), 2 * count + 16) << bound;
        EXPECT_EQ(record->url, page.url) << bound;
        EXPECT_EQ(record->title, page.title) << bound;
        ASSERT_EQ(record->fields.size(), std::size(lengths)) << bound;
        for (size_t i = 0; i < std::size(lengths); ++i) {
            const FakeElement& element = page.elements[i];
            EXPECT_EQ(record->fields[i].key, FieldKey(element.ordinal, element.name)) << i;
            EXPECT_EQ(record->fields[i].type, element.type) << i;
            EXPECT_EQ(record->fields[i].value, element.value) << i;
        }
    }

    // Restore finds each field again by the same texts, read once more from the page.
    for (store::FieldRecord& field : record->fields) field.value = record->fields.Keep("back");
    test::ReversibleSeal seal{"me"};
    WritePage(*page.ActiveDocument(), *record, seal);
    for (const FakeElement& element : page.elements)
        EXPECT_THAT(element.writes, ElementsAre("back")) << element.name.size();
}

TEST(ReadPage, NoElementCollectionIsNoRecordWhileNoInputIsAnEmptyOne) {
    FakePage page;
    page.collection = false;
    EXPECT_FALSE(ReadPage(*page.ActiveDocument()));

    page.collection = true;
    const std::optional<store::PageRecord> record = ReadPage(*page.ActiveDocument());
    ASSERT_TRUE(record);
    EXPECT_THAT(record->fields, IsEmpty());
}

// Only a text whose ANSI form lost something has an exact one (the double hands out both forms,
// as the Windows side tells them apart): code page 1252's forms of Chinese text here.
TEST(ReadPage, KeepsTheExactTextsWhereTheAnsiFormsLostSomethingAndNoneElsewhere) {
    FakePage page;
    page.url = "https://a.test/?";
    page.exactUrl = "https://a.test/\u7b80";
    page.title = "?? mail";
    page.exactTitle = "\u4e2d\u6587 mail";
    page.elements = {{3, "user", "text", "bob"},
                     {4, "note", "textarea", "??", 0, {}, "", "", "\u7b80\u4f53"},
                     {5, "?", "text", "x", 0, {}, "\u540d"},
                     {7, "t", "?", "", 0, {}, "", "\u00e9", ""}};
    const std::optional<store::PageRecord> record = ReadPage(*page.ActiveDocument());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->url, "https://a.test/?");
    EXPECT_EQ(record->title, "?? mail");
    EXPECT_EQ(record->fields[2].key, "5_?");
    ASSERT_TRUE(record->exact);
    EXPECT_EQ(record->exact->url, page.exactUrl);
    EXPECT_EQ(record->exact->title, page.exactTitle);
    const auto& exact = record->exact->fields;
    ASSERT_EQ(exact.size(), 3u);
    const struct {
        uint32_t field;
        const char *key, *type, *value;
    } expected[] = {{1, "", "", "\u7b80\u4f53"}, {2, "5_\u540d", "", ""}, {3, "", "\u00e9", ""}};
    for (size_t i = 0; i < exact.size(); ++i) {
        EXPECT_EQ(exact[i].field, expected[i].field) << i;
        EXPECT_EQ(exact[i].key, expected[i].key) << i;
        EXPECT_EQ(exact[i].type, expected[i].type) << i;
        EXPECT_EQ(exact[i].value, expected[i].value) << i;
        EXPECT_FALSE(exact[i].valueSealed) << i;
    }

    // A page whose texts the code page carries has no exact texts at all.
    page.exactUrl.clear();
    page.exactTitle.clear();
    page.elements = {{3, "user", "text", "bob"}};
    EXPECT_THAT(ReadPage(*page.ActiveDocument())->exact, IsNull());
}

// Each write hands over the stored ANSI value with the field's exact value; a sealed one (ANSI
// or exact) is unsealed for it. Keys and types match by their ANSI forms only.
TEST(WritePage, HandsOverEachExactValueWithItsAnsiValueBothUnsealed) {
    test::ReversibleSeal protection{"me"};
    test::ReversibleSeal otherUser{"someone else"};
    const std::string pw = test::Sealed("p?ss", protection);
    const std::string exactPw = test::Sealed("p\u00e4ss", protection);
    const std::string othersPw = test::Sealed("p\u00e4ss", otherUser);
    store::PageRecord record = test::Page(
        "https://a.test/", "t",
        {test::Field("1_note", "text", "??"), test::Field("2_pw", "password", pw, 0, true),
         test::Field("3_pw", "password", pw, 0, true),
         test::Field("4_pw", "password", othersPw, 0, true), test::Field("5_?", "text", "x"),
         test::Field("6_plain", "text", "kept as it is")});
    auto exact = std::make_shared<store::ExactTexts>();
    exact->fields = {{0, "", "", "\u7b80\u4f53", false},
                     {1, "", "", exactPw, true},
                     {2, "", "", othersPw, true},
                     {3, "", "", exactPw, true},
                     {4, "5_\u540d", "", "", false}};
    record.exact = exact;

    FakePage page;
    page.elements = {{1, "note", "text", ""},
                     {2, "pw", "password", ""},
                     {3, "pw", "password", ""},
                     {4, "pw", "password", ""},
                     {5, "?", "text", "", 0, {}, "\u540d"},
                     {6, "plain", "text", ""}};
    WritePage(*page.ActiveDocument(), record, protection);
    std::vector<std::string> writes;
    for (const std::string& call : page.calls) {
        if (call.rfind("put ", 0) == 0) writes.push_back(call);
    }
    EXPECT_THAT(writes, ElementsAre("put ?? exact \u7b80\u4f53 @1", "put p?ss exact p\u00e4ss @2",
                                    // another user's exact value leaves the ANSI one
                                    "put p?ss @3",
                                    // and an ANSI value that cannot be unsealed, nothing
                                    "put x @5", "put kept as it is @6"));
}

}  // namespace
}  // namespace ew::forms
