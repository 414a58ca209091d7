// A page and its record: the key of a field, and reading every input of a document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakePage.h"
#include "forms/Page.h"

namespace ew::forms {
namespace {

using test::FakePage;
using testing::ElementsAre;
using testing::IsEmpty;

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

TEST(ReadPage, NoElementCollectionIsNoRecordWhileNoInputIsAnEmptyOne) {
    FakePage page;
    page.collection = false;
    EXPECT_FALSE(ReadPage(*page.ActiveDocument()));

    page.collection = true;
    const std::optional<store::PageRecord> record = ReadPage(*page.ActiveDocument());
    ASSERT_TRUE(record);
    EXPECT_THAT(record->fields, IsEmpty());
}

}  // namespace
}  // namespace ew::forms
