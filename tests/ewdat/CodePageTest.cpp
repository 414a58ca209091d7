#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "TextCodePage.h"

namespace ew::ewdat {
namespace {

#include "Cp950Table.inc"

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

// A character of the table as four hex digits; -1 for "----".
long Unit(const char* hex) {
    if (hex[0] == '-') return -1;
    return std::stol(std::string(hex, 4), nullptr, 16);
}

bool IsCp950Trail(unsigned byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
}

// Every code of one byte and of two (each lead byte with every byte after it), and the character
// Windows reads it as (-1 for none).
std::vector<std::pair<std::string, long>> Cp950Codes() {
    std::vector<std::pair<std::string, long>> codes;
    for (unsigned byte = 0; byte <= 0xFF; ++byte)
        codes.emplace_back(std::string(1, static_cast<char>(byte)),
                           Unit(kCp950Single[byte / 16] + 4 * (byte % 16)));
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        const char* row = kCp950Double[lead - 0x81];
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            long unit = -1;
            if (IsCp950Trail(trail)) {
                unit = Unit(row);
                row += 4;
            }
            codes.emplace_back(std::string{static_cast<char>(lead), static_cast<char>(trail)},
                               unit);
        }
    }
    return codes;
}

std::string Hex(std::string_view bytes) {
    std::string hex;
    for (const char byte : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(byte));
        hex += two;
    }
    return hex;
}

std::string Shown(const std::optional<std::string>& text, bool utf8) {
    if (!text) return "nothing";
    return utf8 ? "UTF-8 " + Hex(*text) : Hex(*text);
}

// The conversion of code page 950 reads every code and writes every character as Windows does
// (the table was made there, and this test runs both natively and under Wine on ewdat.exe's own
// conversion), the user-defined rows and the characters two codes read as included.
TEST(CodePageTest, CodePage950ReadsEveryCodeAsWindowsDoes) {
    std::unique_ptr<CodePage> page = OpenCodePage(950);
    ASSERT_TRUE(page);
    std::vector<std::string> wrong;
    std::string allBytes, allUtf8;
    for (const auto& [bytes, unit] : Cp950Codes()) {
        const std::optional<std::string> want =
            unit < 0 ? std::nullopt : std::optional(Utf8(static_cast<char32_t>(unit)));
        const std::optional<std::string> got = page->ToUtf8(bytes);
        if (got != want)
            wrong.push_back(Hex(bytes) + ": " + Shown(got, true) + ", not " + Shown(want, true));
        if (want) {
            allBytes += bytes;
            allUtf8 += *want;
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " codes read otherwise, the first: "
                               << ::testing::PrintToString(std::vector<std::string>(
                                      wrong.begin(),
                                      wrong.begin() + std::min<size_t>(wrong.size(), 20)));
    // All in one text: where the conversion stops on a code for another to convert, it goes on.
    EXPECT_EQ(page->ToUtf8(allBytes), allUtf8);
    // A lead byte at the end, or before a byte that no code has, is no text.
    EXPECT_EQ(page->ToUtf8("\xA4\x40\xFA"), std::nullopt);
    EXPECT_EQ(page->ToUtf8("\xFA\x40\x81\x39"), std::nullopt);
}

TEST(CodePageTest, CodePage950WritesEveryCharacterAsWindowsDoes) {
    std::unique_ptr<CodePage> page = OpenCodePage(950);
    ASSERT_TRUE(page);
    // What each character is written as: the one code that reads as it, else the platform's
    // choice; strictly, only where those bytes read as it again.
    std::map<long, std::vector<std::string>> readers;
    for (const auto& [bytes, unit] : Cp950Codes()) {
        if (unit >= 0) readers[unit].push_back(bytes);
    }
    std::map<long, std::string> written;
    for (const auto& [unit, codes] : readers) {
        if (codes.size() == 1) written[unit] = codes.front();
    }
    for (const Cp950Written& exception : kCp950Written)
        written[exception.character] = exception.bytes;
    std::vector<std::string> wrong;
    std::string allBytes, allUtf8;
    for (long unit = 0; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        std::optional<std::string> want;
        const auto found = written.find(unit);
        if (found != written.end() && !found->second.empty()) {
            const auto& back = readers.find(unit);
            const bool readsBack =
                back != readers.end() && std::find(back->second.begin(), back->second.end(),
                                                   found->second) != back->second.end();
            if (readsBack) want = found->second;
        }
        const std::string utf8 = Utf8(static_cast<char32_t>(unit));
        const std::optional<std::string> got = page->FromUtf8(utf8);
        if (got != want) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04lX", unit);
            wrong.push_back(std::string(name) + ": " + Shown(got, false) + ", not " +
                            Shown(want, false));
        }
        if (want) {
            allBytes += *want;
            allUtf8 += utf8;
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " characters written otherwise, the first: "
                               << ::testing::PrintToString(std::vector<std::string>(
                                      wrong.begin(),
                                      wrong.begin() + std::min<size_t>(wrong.size(), 20)));
    EXPECT_EQ(page->FromUtf8(allUtf8), allBytes);
    // A box-drawing character that Windows writes otherwise, between others, and at the end.
    EXPECT_EQ(page->FromUtf8("a\xE2\x95\x90\xE2\x95\x91\xEE\x80\x80\xE2\x95\xAA"),
              "a\xF9\xF9\xF9\xF8\xFA\x40\xF9\xEA");
}

}  // namespace
}  // namespace ew::ewdat
