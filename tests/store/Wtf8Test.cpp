// The exact texts' encoding: every sequence of UTF-16 units comes back as it was, and the bytes of
// a text without lone surrogates are its UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/Wtf8.h"

namespace ew::store {
namespace {

std::string Encoded(const std::u16string& units) {
    std::string bytes(wtf8::Encode(units.data(), units.size(), nullptr), '\0');
    wtf8::Encode(units.data(), units.size(), bytes.data());
    return bytes;
}

std::optional<std::u16string> Decoded(const std::string& bytes) {
    const std::optional<size_t> count = wtf8::Decode<char16_t>(bytes, nullptr);
    if (!count) return std::nullopt;
    std::u16string units(*count, u'\0');
    wtf8::Decode(bytes, units.data());
    return units;
}

TEST(Wtf8Test, EveryUnitSequenceComesBackAsItWas) {
    struct Case {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {std::u16string(u"a\0b\0\0c", 6), std::string("a\0b\0\0c", 6)},
        {u"\u00e9\u7b80", "\xc3\xa9\xe7\xae\x80"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},  // a pair is one character, as in UTF-8
        {{0x61, 0xDC00, 0x62},
         "a\xed\xb0\x80"
         "b"},
        {{0xD800}, "\xed\xa0\x80"},
        {{0xDBFF, 0x41},
         "\xed\xaf\xbf"
         "A"},
        {{0xDC00, 0xD800}, "\xed\xb0\x80\xed\xa0\x80"},  // a low one first: no pair
        {{0xD800, 0xD83D, 0xDE00}, "\xed\xa0\x80\xf0\x9f\x98\x80"},
        {{0xFFFF, 0xFFFD}, "\xef\xbf\xbf\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encoded(c.units), c.bytes);
        EXPECT_EQ(Decoded(c.bytes), c.units) << c.bytes;
    }
    // Texts that differ only in a lone surrogate stay apart.
    EXPECT_NE(Encoded({0x61, 0xDC00}), Encoded({0x61, 0xDC01}));
    EXPECT_NE(Encoded({0x61, 0xDC00}), Encoded({0x61, 0xFFFD}));
}

TEST(Wtf8Test, BytesThatAreNoGeneralizedUtf8AreRefused) {
    for (const std::string bytes : {"\x80", "a\xbf", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80",
                                    "\xf0\x80\x80\x80", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",
                                    "\xff", "\xe7\xae", "\xf0\x9f\x98", "\xc3", "\xe7\x41\x80"}) {
        EXPECT_FALSE(Decoded(bytes)) << bytes;
    }
    // A surrogate pair written as two 3-byte forms reads as the pair.
    EXPECT_EQ(Decoded("\xed\xa0\xbd\xed\xb8\x80"), std::u16string(u"\U0001F600"));
    EXPECT_TRUE(wtf8::LoneSurrogateAt("a\xed\xb0\x80", 1));
    EXPECT_FALSE(wtf8::LoneSurrogateAt("\xed\x9f\xbf", 0));  // U+D7FF
}

}  // namespace
}  // namespace ew::store
