#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/Layout.h"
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

// A text's length is kept beside its bytes, in one byte below 255 and in five from there on: every
// length about that edge, and one beyond 16 bits, must read back whole, through the list's
// adding calls, Make, a copy and a file's round trip.
TEST(FieldsTest, TextsOfEveryLengthReadBackWhole) {
    const size_t lengths[] = {0, 1, 15, 16, 17, 253, 254, 255, 256, 257, 65535, 65536, 70000};
    Fields fields;
    for (size_t length : lengths) {
        const std::string text(length, static_cast<char>('a' + length % 26));
        fields.emplace_back(text, text, text);
        fields[fields.size() - 1].value =
            fields.Make(length, [&](char* to) { text.copy(to, length); });
    }
    const Fields copy = fields;
    for (const Fields* list : {static_cast<const Fields*>(&fields), &copy}) {
        for (size_t i = 0; i < std::size(lengths); ++i) {
            const std::string text(lengths[i], static_cast<char>('a' + lengths[i] % 26));
            const FieldRecord& f = (*list)[i];
            EXPECT_EQ(f.key.size(), lengths[i]);
            EXPECT_EQ(f.key, text);
            EXPECT_EQ(f.type, text);
            EXPECT_EQ(f.value, text);
            EXPECT_EQ(f.value.empty(), lengths[i] == 0);
        }
    }
}

// The types forms have are kept once for all lists; any other type, and one that only starts or
// ends like a known one, is kept as it is.
TEST(FieldsTest, TypesAreTheTextsGiven) {
    const char* types[] = {"text",    "password",        "checkbox",
                           "radio",   "select-multiple", "datetime-local",
                           "textare", "textareas",       "Text",
                           "tex",     "passwore",        "x-custom-type-longer-than-sixteen",
                           ""};
    Fields fields;
    for (const char* type : types) fields.emplace_back("1_k", type, "v");
    const Fields copy = fields;
    for (size_t i = 0; i < std::size(types); ++i) {
        EXPECT_EQ(fields[i].type, types[i]);
        EXPECT_EQ(copy[i].type, types[i]);
    }
    EXPECT_EQ(Fields::KnownType("checkbox").data(), Fields::KnownType("checkbox").data());
    EXPECT_TRUE(Fields::KnownType("checkbo").empty());
    EXPECT_TRUE(Fields::KnownType(std::string_view("password\0", 9)).empty());
    // As the data file carries them: scrambled, found the same.
    for (std::string_view type : {"text", "password", "select-multiple", "textare", "Text"}) {
        std::string scrambled(type);
        layout::Scramble(scrambled.data(), scrambled.data(), scrambled.size());
        EXPECT_EQ(Fields::KnownScrambledType(scrambled).data(), Fields::KnownType(type).data())
            << type;
    }
}

}  // namespace
}  // namespace ew::store
