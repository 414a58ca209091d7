#include <gtest/gtest.h>

#include "TextCodePage.h"

namespace ew::ewdat {
namespace {

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Code page 1252 as Windows converts it: Latin-1 outside 0x80..0x9F, and there these, the five
// bytes without a character of their own being the C1 controls of the same numbers.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The file's texts read and write alike in the native tool and in ewdat.exe.
TEST(CodePageTest, CodePage1252ConvertsEveryByteAsWindowsDoes) {
    std::unique_ptr<CodePage> page = OpenCodePage(1252);
    ASSERT_TRUE(page);
    std::string allBytes, allUtf8;
    for (unsigned byte = 1; byte <= 0xFF; ++byte) {
        const char32_t expected =
            byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char32_t(byte);
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(page->ToUtf8(one), Utf8(expected)) << "byte " << byte;
        EXPECT_EQ(page->FromUtf8(Utf8(expected)), one) << "byte " << byte;
        allBytes += one;
        allUtf8 += Utf8(expected);
    }
    // The same in one text, with the gaps among other characters.
    EXPECT_EQ(page->ToUtf8(allBytes), allUtf8);
    EXPECT_EQ(page->FromUtf8(allUtf8), allBytes);
    // What the code page lacks stays an error: U+0080 has no byte, nor has a CJK character.
    EXPECT_EQ(page->FromUtf8("a" + Utf8(0x80)), std::nullopt);
    EXPECT_EQ(page->FromUtf8(Utf8(0x767B)), std::nullopt);
    EXPECT_EQ(page->FromUtf8("\xC2"), std::nullopt);  // a cut UTF-8 sequence
}

}  // namespace
}  // namespace ew::ewdat
