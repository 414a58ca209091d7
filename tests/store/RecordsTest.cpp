#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "store/DataFile.h"
#include "store/Records.h"

namespace ew::store {
namespace {

// Each text goes through the file at its own length, unscrambled a word at a time and then byte
// by byte: every length about the short string's room and the eight-byte steps, and one beyond
// 16 bits, must read back whole, with the types that forms have and any other.
TEST(RecordsTest, TextsOfEveryLengthAndTypeReadBackWhole) {
    const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 255, 256, 65536, 70000};
    // No password: a value of one must be sealed, which this file's encode without a seal refuses.
    const char* types[] = {"text",
                           "checkbox",
                           "select-multiple",
                           "textare",
                           "Text",
                           "passwore",
                           "x-custom-type-longer-than-sixteen",
                           ""};
    PageRecord page;
    page.url = "https://example.test/";
    page.title = std::string(300, 't');
    for (size_t i = 0; i < std::size(lengths); ++i) {
        std::string text(lengths[i], static_cast<char>('a' + lengths[i] % 26));
        page.fields.emplace_back(text, types[i % std::size(types)], text, i % 2 ? 0 : -1);
    }
    const std::optional<std::string> file = EncodeStore({page}, nullptr);
    ASSERT_TRUE(file);
    const DecodeResult decoded = DecodeStore(*file, nullptr);
    ASSERT_EQ(decoded.pages.size(), 1u);
    const PageRecord& read = decoded.pages[0];
    EXPECT_EQ(read.url, page.url);
    EXPECT_EQ(read.title, page.title);
    ASSERT_EQ(read.fields.size(), std::size(lengths));
    for (size_t i = 0; i < std::size(lengths); ++i) {
        EXPECT_EQ(read.fields[i], page.fields[i]) << "length " << lengths[i];
        EXPECT_EQ(read.fields[i].key.size(), lengths[i]);
    }
}

// A field written down whole, a copy and a move: plain values.
TEST(RecordsTest, FieldsAreWrittenDownKeyTypeValueThenFlags) {
    const Fields fields = {{"1_a", "text", "first"}, {"2_b", "password", "sealed text", -1, true}};
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1].key, "2_b");
    EXPECT_EQ(fields[1].type, "password");
    EXPECT_EQ(fields[1].value, "sealed text");
    EXPECT_EQ(fields[1].checked, -1);
    EXPECT_TRUE(fields[1].sealed);
    EXPECT_EQ(fields[0].checked, 0);
    EXPECT_FALSE(fields[0].sealed);
    EXPECT_NE(fields[0], fields[1]);
    FieldRecord moved = Fields(fields)[1];
    EXPECT_EQ(moved, fields[1]);
}

}  // namespace
}  // namespace ew::store
