#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/DataFile.h"
#include "store/Layout.h"
#include "store/Records.h"

namespace ew::store {
namespace {

// Fields `from` to `to` of the list that Many makes.
void AddMany(Fields& fields, int from, int to) {
    for (int i = from; i < to; ++i) {
        fields.emplace_back(
            std::to_string(i) + "_k", i % 2 ? "text" : "password",
            std::string(static_cast<size_t>(i % 40), static_cast<char>('a' + i % 26)),
            i % 3 ? 0 : -1, i % 5 == 0);
    }
}

// Texts of every length the inline copy treats apart, and long enough to need several blocks.
Fields Many(int count) {
    Fields fields;
    AddMany(fields, 0, count);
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

// A list reserved with its texts' room keeps its records at the start of the texts' block; more
// records than reserved move to room of their own, and a larger reserve moves them again: every
// field must come through each move whole.
TEST(FieldsTest, RecordsSurviveOutgrowingTheRoomReserved) {
    Fields fields;
    fields.reserve(3, TextStore::RoomOfAll(Many(3)));
    AddMany(fields, 0, 3);
    ExpectMany(fields, 3);
    AddMany(fields, 3, 200);
    ExpectMany(fields, 200);
    fields.reserve(1000, 100000);
    ExpectMany(fields, 200);
    AddMany(fields, 200, 1000);
    ExpectMany(fields, 1000);
    EXPECT_EQ(fields.at(999).key, "999_k");
    EXPECT_THROW(fields.at(1000), std::out_of_range);
}

// A page's title and URL are kept among its fields' texts: whatever is done to the page or to
// its field list, they must read as they were set, also once every other page involved is gone.
TEST(PageRecordTest, TitleAndUrlStayThroughEveryChangeOfThePageOrItsFields) {
    const std::string title(300, 't');  // a length kept in five bytes
    const std::string url = "https://example.test/account/login";
    const auto made = [&](int fields) {
        PageRecord page;
        page.title = title;
        page.url = url;
        page.fields = Many(fields);
        return page;
    };
    struct Case {
        const char* what;
        std::function<PageRecord(PageRecord)> change;
        int fields;  // that the page has afterwards
    };
    const Case cases[] = {
        {"copied, the original gone", [](PageRecord page) { return PageRecord(page); }, 40},
        {"copied over a page of its own texts",
         [&](PageRecord page) {
             PageRecord other = made(3);
             other.title = "another";
             other = page;
             return other;
         },
         40},
        {"moved over a page of its own texts",
         [&](PageRecord page) {
             PageRecord other = made(3);
             other.url = "https://another.test/";
             other = std::move(page);
             return other;
         },
         40},
        {"among pages that move as their vector grows",
         [](PageRecord page) {
             std::vector<PageRecord> pages;
             pages.push_back(std::move(page));
             for (int i = 0; i < 40; ++i) pages.emplace_back();
             return pages.front();
         },
         40},
        {"its fields copied in from a list gone since",
         [](PageRecord page) {
             page.fields = static_cast<const Fields&>(Many(3));
             return page;
         },
         3},
        {"its fields moved in",
         [](PageRecord page) {
             page.fields = Many(3);
             return page;
         },
         3},
        {"its fields written down",
         [](PageRecord page) {
             page.fields = {{"1_a", "text", "x"}};
             return page;
         },
         1},
        {"its fields a copy of themselves",
         [](PageRecord page) {
             const Fields& same = page.fields;
             page.fields = same;
             return page;
         },
         40},
        {"its fields cleared",
         [](PageRecord page) {
             page.fields.clear();
             return page;
         },
         0},
        {"its fields grown past their block",
         [](PageRecord page) {
             AddMany(page.fields, 40, 3000);
             return page;
         },
         3000},
        {"its title and URL set from themselves",
         [](PageRecord page) {
             page.title = page.title;
             page.url = page.url.Copy();
             return page;
         },
         40},
    };
    for (const Case& c : cases) {
        const PageRecord page = c.change(made(40));
        EXPECT_EQ(page.title, title) << c.what;
        EXPECT_EQ(page.url, url) << c.what;
        EXPECT_EQ(page.fields.size(), static_cast<size_t>(c.fields)) << c.what;
        if (c.fields == 40) {
            EXPECT_EQ(page.fields, Many(40)) << c.what;
        }
    }

    // A page moved from, or whose fields were moved out, is left without them: they went with
    // the store that keeps them.
    PageRecord from = made(2);
    const PageRecord to = std::move(from);
    EXPECT_TRUE(from.title.empty() && from.url.empty() && from.fields.empty());
    PageRecord emptied = made(2);
    const Fields out = std::move(emptied.fields);
    EXPECT_TRUE(emptied.title.empty() && emptied.url.empty());
    EXPECT_EQ(to.url, url);
    EXPECT_EQ(out.size(), 2u);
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
    EXPECT_TRUE(fields.empty());
    EXPECT_EQ(other[0].value, "changed, and longer than the text it replaces");
    // A cleared list takes fields again.
    fields.emplace_back("3_c", "text", "after the clear");
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].value, "after the clear");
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
    PageRecord page;
    page.url = "https://example.test/";
    page.fields = fields;
    const DecodeResult decoded = DecodeStore(*EncodeStore({page}, nullptr), nullptr);
    ASSERT_EQ(decoded.pages.size(), 1u);
    const Fields& read = decoded.pages[0].fields;
    for (const Fields* list : {static_cast<const Fields*>(&fields), &copy, &read}) {
        ASSERT_EQ(list->size(), std::size(lengths));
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
// ends like a known one, is kept as it is: every list reads each as it was given.
TEST(FieldsTest, TypesAreTheTextsGiven) {
    const char* types[] = {"text",    "password",        "checkbox",
                           "radio",   "select-multiple", "datetime-local",
                           "textare", "textareas",       "Text",
                           "tex",     "passwore",        "x-custom-type-longer-than-sixteen",
                           ""};
    Fields fields;
    // Empty values: a password's would otherwise have to be sealed to reach the file.
    for (const char* type : types) fields.emplace_back("1_k", type, "");
    const Fields copy = fields;
    for (size_t i = 0; i < std::size(types); ++i) {
        EXPECT_EQ(fields[i].type, types[i]);
        EXPECT_EQ(copy[i].type, types[i]);
    }
    // The types forms have are known, as they are and as the data file carries them
    // (scrambled); a type that only starts or ends like one, or holds more, is not.
    const std::string_view asked[] = {"text",
                                      "password",
                                      "select-multiple",
                                      "textare",
                                      "Text",
                                      "checkbo",
                                      std::string_view("password\0", 9)};
    for (std::string_view type : asked) {
        const bool known = type == "text" || type == "password" || type == "select-multiple";
        std::string scrambled(type);
        layout::Scramble(scrambled.data(), scrambled.data(), scrambled.size());
        EXPECT_EQ(Fields::KnownType(type).empty(), !known) << type;
        EXPECT_EQ(Fields::KnownScrambledType(scrambled).empty(), !known) << type;
        if (known) {
            EXPECT_EQ(Fields::KnownType(type), type);
            EXPECT_EQ(Fields::KnownScrambledType(scrambled), type);
        }
    }
    // Read back from a file, every type is the text given.
    PageRecord page;
    page.url = "https://example.test/";
    page.fields = fields;
    const std::optional<std::string> file = EncodeStore({page}, nullptr);
    ASSERT_TRUE(file);
    const DecodeResult decoded = DecodeStore(*file, nullptr);
    ASSERT_EQ(decoded.pages.size(), 1u);
    EXPECT_EQ(decoded.pages[0].fields, fields);
}

}  // namespace
}  // namespace ew::store
