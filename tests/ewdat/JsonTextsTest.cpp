// Lone surrogates and null characters of exact texts past the JSON library: what the dump writes
// for them, and what build makes of the JSON text before the library reads it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "JsonTexts.h"

namespace ew::ewdat {
namespace {

TEST(JsonTextsTest, LoneSurrogatesGoPastTheLibraryBothWays) {
    struct Case {
        std::string json;   // a JSON string as a text may give it
        std::string exact;  // what build takes from it
    } cases[] = {
        {R"("a\udc00b")",
         "a\xed\xb0\x80"
         "b"},
        {R"("\uDBFF")", "\xed\xaf\xbf"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},                    // a pair: one character
        {R"("\udc00\ud800")", "\xed\xb0\x80\xed\xa0\x80"},            // no pair
        {R"("\ud800\ud83d\ude00")", "\xed\xa0\x80\xf0\x9f\x98\x80"},  // a lone one, then a pair
        {R"("a\u0000b")", std::string("a\0b", 3)},
        {R"("\u0000dc00")", std::string("\0dc00", 5)},  // a null, then letters
        {R"("\\udc00")", "\\udc00"},                    // a backslash, then text
        {R"("\\\udc00")", "\\\xed\xb0\x80"},
        {R"("\"\u00e9\n")", "\"\xc3\xa9\n"},
    };
    for (const Case& c : cases) {
        const nlohmann::json parsed = nlohmann::json::parse(ReadableSurrogates(c.json));
        EXPECT_EQ(ExactFromJson(parsed.get<std::string>()), c.exact) << c.json;
        // The dump's form reads back to the same bytes.
        const std::optional<std::string> shown = ExactJson(c.exact);
        ASSERT_TRUE(shown) << c.json;
        const nlohmann::json again = nlohmann::json::parse(ReadableSurrogates(*shown));
        EXPECT_EQ(ExactFromJson(again.get<std::string>()), c.exact) << *shown;
    }
    EXPECT_EQ(ExactJson("a\xed\xb0\x80"
                        "b"),
              R"("a\udc00b")");
    EXPECT_FALSE(ExactJson("a\xff\xed\xb0\x80"));  // the rest is no UTF-8
    // A text with neither comes back as it was.
    const std::string plain = R"({"a":"\u00e9\ud83d\ude00\\u0000"})";
    EXPECT_EQ(ReadableSurrogates(plain), plain);
}

}  // namespace
}  // namespace ew::ewdat
