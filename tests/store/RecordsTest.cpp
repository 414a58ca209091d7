#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "store/Records.h"

namespace ew::store {
namespace {

// Texts of every length the inline copy treats apart, and long enough to need several blocks.
Fields Many(int count) {
    Fields fields;
    for (int i = 0; i < count; ++i) {
        fields.emplace_back(
            std::to_string(i) + "_k", i % 2 ? "text" : "password",
            std::string(static_cast<size_t>(i % 40), static_cast<char>('a' + i % 26)),
            i % 3 ? 0 : -1, i % 5 == 0);
    }
    return fields;
}

void ExpectMany(const Fields& fields, int count) {
    ASSERT_EQ(fields.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const FieldRecord& f = fields[static_cast<size_t>(i)];
        EXPECT_EQ(f.key, std::to_string(i) + "_k");
        EXPECT_EQ(f.type, i % 2 ? "text" : "password");
        EXPECT_EQ(f.value,
                  std::string(static_cast<size_t>(i % 40), static_cast<char>('a' + i % 26)));
        EXPECT_EQ(f.checked, i % 3 ? 0 : -1);
        EXPECT_EQ(f.sealed, i % 5 == 0);
    }
}

// A field's texts live in its list: they must survive the list's growth, its moves, and a copy
// must hold texts of its own that outlive the original.
TEST(FieldsTest, TextsStayValidThroughGrowthMovesAndCopies) {
    Fields built = Many(3000);
    ExpectMany(built, 3000);

    std::vector<PageRecord> pages(1);
    pages[0].fields = std::move(built);
    EXPECT_TRUE(built.empty());
    for (int i = 0; i < 50; ++i) pages.emplace_back();  // the page itself moves
    ExpectMany(pages[0].fields, 3000);

    Fields copy;
    {
        const Fields original = pages[0].fields;
        copy = original;
        pages.clear();
    }
    ExpectMany(copy, 3000);
    EXPECT_EQ(copy, Many(3000));
    EXPECT_NE(copy, Many(2999));

    copy = copy;  // itself
    ExpectMany(copy, 3000);
}

TEST(FieldsTest, AFieldOfTheSameListCanBeAddedAndTextsKeptForIt) {
    Fields fields = {{"1_a", "text", "first", 0}, {"2_b", "password", "", -1, true}};
    for (int i = 0; i < 200; ++i) fields.push_back(fields[0]);  // its own texts, as it grows
    ASSERT_EQ(fields.size(), 202u);
    EXPECT_EQ(fields[201].key, "1_a");
    EXPECT_EQ(fields[201].value, "first");
    EXPECT_TRUE(fields[1].value.empty());
    EXPECT_TRUE(fields[1].sealed);

    fields[0].value = fields.Keep("changed, and longer than the text it replaces");
    EXPECT_EQ(fields[0].value, "changed, and longer than the text it replaces");
    EXPECT_EQ(fields[2].value, "first");

    Fields other;
    other.push_back(fields[0]);
    fields.clear();
    EXPECT_EQ(other[0].value, "changed, and longer than the text it replaces");
}

}  // namespace
}  // namespace ew::store
