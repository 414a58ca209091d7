#include <gtest/gtest.h>

#include "Fakes.h"
#include "FileBytes.h"
#include "RecordBuilders.h"
#include "store/DataFile.h"

namespace ew::store {
namespace {

using test::ReversibleSeal;
using test::Str;
using test::U32;

// Takes ints so that a case can list 0xFF or a zero byte directly: in a braced list of signed
// chars 0xFF would not compile, and a string literal handed over as a C string would end at the
// zero.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// A refused encoding is recorded as a failure and gives an empty string, so that a table of cases
// goes on to its next row instead of reading an empty optional.
std::string Encode(const std::vector<PageRecord>& pages) {
    ReversibleSeal protection;
    std::optional<std::string> bytes = EncodeStore(pages, &protection);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or("");
}

// The size assertions guard the indexing after them. A failed ASSERT leaves only this function, so
// the calling test goes on with its own next line.
void ExpectSameRecords(const std::vector<PageRecord>& actual,
                       const std::vector<PageRecord>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p) {
        EXPECT_EQ(actual[p].title, expected[p].title);
        EXPECT_EQ(actual[p].url, expected[p].url);
        ASSERT_EQ(actual[p].fields.size(), expected[p].fields.size()) << "page " << p;
        for (size_t f = 0; f < expected[p].fields.size(); ++f) {
            const FieldRecord& a = actual[p].fields[f];
            const FieldRecord& e = expected[p].fields[f];
            EXPECT_EQ(a.key, e.key);
            EXPECT_EQ(a.type, e.type);
            EXPECT_EQ(a.value, e.value);
            EXPECT_EQ(a.checked, e.checked);
            EXPECT_EQ(a.sealed, e.sealed);
        }
    }
}

TEST(ScrambleTest, StringBytes) {
    std::string long300(300, 'a');
    std::string expected300 = U32(300);
    // The text is XORed with its own index, which starts again at 0 after 255: byte 255 is 'a' ^
    // 255, byte 256 is plain 'a' again.
    for (int i = 0; i < 300; ++i) expected300.push_back(static_cast<char>('a' ^ (i % 256)));
    struct Case {
        std::string text;
        // For "abc" the length 3 comes first, then 0x61 ^ 0, 0x62 ^ 1 and 0x63 ^ 2, which is 61 63
        // 61. The length itself is not scrambled.
        std::string bytes;
    } cases[] = {
        {"abc", Bytes({3, 0, 0, 0, 0x61, 0x63, 0x61})},
        {"", Bytes({0, 0, 0, 0})},
        {std::string(1, '\0') + "\xff", Bytes({2, 0, 0, 0, 0x00, 0xFE})},
        {long300, expected300},  // the pattern starts again after 256 bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(c.text), c.bytes);
        ByteReader in(c.bytes);
        // Starts filled, so that a reader that appended to the text instead of replacing it would
        // be caught, above all by the empty string.
        std::string back = "leftover";
        ASSERT_TRUE(UnscrambleString(in, back));
        EXPECT_EQ(back, c.text);
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

TEST(ScrambleTest, UnscrambleThatCannotReadWholeStaysPutAndEmptiesTheText) {
    // The length itself cut short, a length of 3 with two bytes behind it, and the largest length
    // there is. For the last, a check that added the 4 length bytes in 32 bits would wrap round to
    // 3 and let it pass.
    for (const std::string& bytes :
         {Bytes({3, 0, 0}), Bytes({3, 0, 0, 0, 0x61, 0x63}), U32(0xFFFFFFFF) + "abc"}) {
        ByteReader in(bytes);
        std::string text = "leftover";
        EXPECT_FALSE(UnscrambleString(in, text));
        // The reader goes back to before the length even where the length could be read, so that
        // the damage is later reported at the start of the string.
        EXPECT_EQ(in.Offset(), 0u);
        EXPECT_EQ(text, "");
    }
}

TEST(EncodeStoreTest, FileBytes) {
    FieldInit checkedBox{"1_box", "checkbox", "on", -1};
    FieldInit text{"2_user", "text", "bob", 0};
    struct Case {
        const char* name;
        std::vector<PageRecord> pages;
        std::string bytes;
    } cases[] = {
        {"empty store", {}, Bytes({0x64, 0, 0, 0, 0, 0, 0, 0})},
        {"page without fields",
         {test::Page("u", "T")},
         U32(100) + U32(1) + Str("T") + Str("u") + U32(0)},
        {"value before type, checked -1 and 0",
         {test::Page("u", "T", {checkedBox, text})},
         U32(100) + U32(1) + Str("T") + Str("u") + U32(2) + Str("1_box") + Str("on") +
             Str("checkbox") + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + Str("2_user") + Str("bob") +
             Str("text") + Bytes({0, 0, 0, 0})},
        {"two pages in order",
         {test::Page("a", "A"), test::Page("b", "B")},
         U32(100) + U32(2) + Str("A") + Str("a") + U32(0) + Str("B") + Str("b") + U32(0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.pages), c.bytes) << c.name;
        DecodeResult back = DecodeStore(c.bytes, nullptr);
        EXPECT_EQ(back.verdict.status, FileStatus::Complete) << c.name;
        ExpectSameRecords(back.pages, c.pages);
    }
}

TEST(EncodeStoreTest, SaveThenLoadGivesTheSameRecordsPasswordsIncluded) {
    std::vector<PageRecord> pages = {
        test::Page("http://a/login", "Login \xb5n\xa4J",
                   {{"3_user", "text", "bob", 0},
                    {"4_pass", "password", "s3cr\xa4J t", 0},
                    {"5_empty", "password", "", 0},
                    {"6_remember", "checkbox", "on", -1}}),
        test::Page("", ""),
        test::Page("http://b/", "Second", {{"1_", "radio", std::string(600, 'x'), -1}}),
    };
    ReversibleSeal protection;
    std::optional<std::string> bytes = EncodeStore(pages, &protection);
    ASSERT_TRUE(bytes);
    DecodeResult back = DecodeStore(*bytes, &protection);
    EXPECT_EQ(back.verdict.status, FileStatus::Complete);
    EXPECT_EQ(back.verdict.version, 100u);
    ExpectSameRecords(back.pages, pages);
}

TEST(EncodeStoreTest, PasswordIsCarriedSealedBehindThePrefix) {
    ReversibleSeal protection;
    std::optional<std::string> bytes =
        EncodeStore({test::Page("u", "T", {{"1_p", "password", "hunter2", 0}})}, &protection);
    ASSERT_TRUE(bytes);
    // The literal is split because a hex escape takes every hex digit that follows: "\x01D" in one
    // piece would be the single byte 0x1D and not 01 and a D.
    std::string expectedValue = std::string(
                                    "\x01"
                                    "DPAPI"
                                    "\x01") +
                                *protection.Seal("hunter2");
    // The prefix and the sealed text are scrambled together as one string. Sealing the same
    // password a second time for the expected value works only because the test's seal gives the
    // same result each time.
    EXPECT_EQ(*bytes, U32(100) + U32(1) + Str("T") + Str("u") + U32(1) + Str("1_p") +
                          Str(expectedValue) + Str("password") + U32(0));
}

// The type as a page reports it: letter case and the blanks around it do not make a password
// input anything else, so each of these is sealed, round-trips, and stays sealed for another
// user; the last ones are not password inputs.
TEST(EncodeStoreTest, EverySpellingOfThePasswordTypeIsSealed) {
    struct Case {
        const char* type;
        bool password;
    } cases[] = {
        {"password", true},       {"PASSWORD", true},   {"Password ", true},  {" pAsSwOrD\t", true},
        {"\r\npassword\f", true}, {"passwords", false}, {"pass word", false}, {"", false},
        {"text", false}};
    ReversibleSeal mine("me");
    ReversibleSeal theirs("someone else");
    for (const Case& c : cases) {
        EXPECT_EQ(IsPasswordType(c.type), c.password) << c.type;
        const std::vector<PageRecord> pages = {
            test::Page("u", "T", {{"1_p", c.type, "hunter2", 0}})};
        const std::string bytes = EncodeStore(pages, &mine).value();
        // Drops the four length bytes and looks for the scrambled password itself. The pattern
        // starts anew with each string, so a value written plainly would hold exactly these bytes
        // wherever it stands in the file.
        EXPECT_EQ(bytes.find(Str("hunter2").substr(4)) == std::string::npos, c.password) << c.type;
        ExpectSameRecords(DecodeStore(bytes, &mine).pages, pages);
        // Another user's seal cannot open a sealed value, so the flag shows whether the encoder
        // sealed it; a value written plainly reads back unsealed for anyone.
        EXPECT_EQ(DecodeStore(bytes, &theirs).pages[0].fields[0].sealed, c.password) << c.type;
    }
}

TEST(EncodeStoreTest, PasswordThatCannotBeSealedFailsTheWholeEncoding) {
    std::vector<PageRecord> pages = {test::Page("u", "T", {{"1_p", "password", "hunter2", 0}})};
    ReversibleSeal failing;
    failing.failSeal = true;
    EXPECT_FALSE(EncodeStore(pages, &failing));
    EXPECT_FALSE(EncodeStore(pages, nullptr));
    // Asked for, an older file's plain form is written instead.
    EXPECT_EQ(EncodeStore(pages, nullptr, true), U32(100) + U32(1) + Str("T") + Str("u") + U32(1) +
                                                     Str("1_p") + Str("hunter2") + Str("password") +
                                                     U32(0));
}

TEST(DecodeStoreTest, PasswordValues) {
    ReversibleSeal mine("me");
    ReversibleSeal theirs("someone else");
    const std::string prefix =
        "\x01"
        "DPAPI"
        "\x01";
    const std::string theirValue = prefix + *theirs.Seal("their secret");
    struct Case {
        const char* name;
        std::string type;
        std::string carried;
        bool withProtection;
        std::string value;
        bool sealed;
    } cases[] = {
        {"sealed here", "password", prefix + *mine.Seal("pw"), true, "pw", false},
        {"older plain value", "password", "plain pw", true, "plain pw", false},
        {"another user's", "password", theirValue, true, theirValue, true},
        {"damaged blob", "password", prefix + "@@not base64", true, prefix + "@@not base64", true},
        {"no protection here", "password", theirValue, false, theirValue, true},
        {"prefix on a text field", "text", theirValue, true, theirValue, false},
    };
    for (const Case& c : cases) {
        std::string bytes = U32(100) + U32(1) + Str("T") + Str("u") + U32(1) + Str("1_p") +
                            Str(c.carried) + Str(c.type) + U32(0);
        DecodeResult back = DecodeStore(bytes, c.withProtection ? &mine : nullptr);
        ASSERT_EQ(back.verdict.status, FileStatus::Complete) << c.name;
        ASSERT_EQ(back.pages.size(), 1u);
        ASSERT_EQ(back.pages[0].fields.size(), 1u);
        EXPECT_EQ(back.pages[0].fields[0].value, c.value) << c.name;
        EXPECT_EQ(back.pages[0].fields[0].sealed, c.sealed) << c.name;
        // Whatever could not be unsealed goes back to the file exactly as it came.
        if (c.sealed) {
            EXPECT_EQ(EncodeStore(back.pages, &mine), bytes) << c.name;
        }
    }
}

TEST(DecodeStoreTest, Versions) {
    struct Case {
        uint32_t version;
        FileStatus status;
        size_t pages;
    } cases[] = {
        {0, FileStatus::Complete, 1},       {99, FileStatus::Complete, 1},
        {100, FileStatus::Complete, 1},     {101, FileStatus::Newer, 0},
        {0xFFFFFFFF, FileStatus::Newer, 0},
    };
    for (const Case& c : cases) {
        DecodeResult r =
            DecodeStore(U32(c.version) + U32(1) + Str("T") + Str("u") + U32(0), nullptr);
        EXPECT_EQ(r.verdict.status, c.status) << c.version;
        EXPECT_EQ(r.verdict.version, c.version);
        EXPECT_EQ(r.pages.size(), c.pages) << c.version;
    }
}

// Every cut of a valid file reads without over-reading (the sanitizers watch), keeps exactly the
// pages that lie wholly before the cut, and names the entry at which the cut falls.
TEST(DecodeStoreTest, EveryTruncationKeepsTheCompletePagesBeforeIt) {
    std::vector<PageRecord> pages = {
        test::Page("http://1/", "one", {{"1_a", "text", "x", 0}, {"2_b", "password", "pw", -1}}),
        test::Page("http://2/", "two"),
        test::Page("http://3/", "three", {{"1_c", "checkbox", "", -1}}),
    };
    ReversibleSeal protection;
    const std::string full = *EncodeStore(pages, &protection);
    // Where each page's entry ends.
    std::vector<size_t> pageEnds;
    for (size_t n = 1; n <= pages.size(); ++n) {
        std::vector<PageRecord> prefix(pages.begin(), pages.begin() + n);
        pageEnds.push_back(EncodeStore(prefix, &protection)->size());
    }
    for (size_t cut = 0; cut < full.size(); ++cut) {
        std::string head = full.substr(0, cut);
        DecodeResult r = DecodeStore(head, &protection);
        ASSERT_EQ(r.verdict.status, FileStatus::Damaged) << "cut at " << cut;
        size_t complete = 0;
        while (complete < pageEnds.size() && pageEnds[complete] <= cut) ++complete;
        ASSERT_EQ(r.pages.size(), complete) << "cut at " << cut;
        ExpectSameRecords(r.pages,
                          std::vector<PageRecord>(pages.begin(), pages.begin() + complete));
        EXPECT_LE(r.verdict.damageOffset, cut);
        EXPECT_GE(r.verdict.damageOffset, complete == 0 ? 0 : pageEnds[complete - 1]);
        EXPECT_FALSE(r.verdict.damage.empty());
    }
    EXPECT_EQ(DecodeStore(full, &protection).verdict.status, FileStatus::Complete);
}

// Huge counts and lengths wherever they may stand: each four bytes of a valid file in turn are
// overwritten; the pages that end before them come back unchanged, whatever follows.
TEST(DecodeStoreTest, HugeNumberAnywhereKeepsThePagesBeforeIt) {
    std::vector<PageRecord> pages = {
        test::Page("http://1/", "one", {{"1_a", "text", "x", 0}, {"2_b", "password", "pw", -1}}),
        test::Page("http://2/", "two", {{"1_c", "checkbox", "", -1}}),
        test::Page("http://3/", "three"),
    };
    ReversibleSeal protection;
    const std::string full = *EncodeStore(pages, &protection);
    std::vector<size_t> pageEnds;
    for (size_t n = 1; n <= pages.size(); ++n) {
        pageEnds.push_back(
            EncodeStore(std::vector<PageRecord>(pages.begin(), pages.begin() + n), &protection)
                ->size());
    }
    for (uint32_t huge : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu, 0x10000u}) {
        for (size_t at = 4; at + 4 <= full.size(); ++at) {
            std::string bytes = full;
            bytes.replace(at, 4, U32(huge));
            DecodeResult r = DecodeStore(bytes, &protection);
            size_t before = 0;
            while (before < pageEnds.size() && pageEnds[before] <= at) ++before;
            ASSERT_GE(r.pages.size(), before) << huge << " at " << at;
            ExpectSameRecords(std::vector<PageRecord>(r.pages.begin(), r.pages.begin() + before),
                              std::vector<PageRecord>(pages.begin(), pages.begin() + before));
            if (r.verdict.status == FileStatus::Damaged) {
                EXPECT_LE(r.verdict.damageOffset, bytes.size());
            }
        }
    }
}

TEST(DecodeStoreTest, CountsAndLengthsTheFileCannotFill) {
    const std::string page1 = Str("T") + Str("u") + U32(0);  // bytes 8 to 21
    struct Case {
        const char* name;
        std::string bytes;
        size_t pages;
        size_t offset;
        std::string damage;
    } cases[] = {
        {"empty file", "", 0, 0, "version: the file ends"},
        {"page count cut", U32(100) + Bytes({1, 0}), 0, 4, "page count: the file ends"},
        {"huge page count", U32(100) + U32(0xFFFFFFFF) + page1, 1, 22,
         "title of page 2: the file ends"},
        {"huge title length", U32(100) + U32(2) + page1 + U32(0xFFFFFFFF) + "abc", 1, 22,
         "title of page 2: length 4294967295, 3 bytes left"},
        {"URL length one too many", U32(100) + U32(1) + Str("T") + U32(2) + "u", 0, 13,
         "URL of page 1: length 2, 1 byte left"},
        {"huge field count", U32(100) + U32(1) + Str("T") + Str("u") + U32(0xFFFFFFFF), 0, 22,
         "key of field 1 of page 1: the file ends"},
        {"huge value length",
         U32(100) + U32(1) + Str("T") + Str("u") + U32(1) + Str("k") + U32(0x7FFFFFFF), 0, 27,
         "value of field 1 of page 1: length 2147483647, 0 bytes left"},
        {"checked cut",
         U32(100) + U32(1) + Str("T") + Str("u") + U32(1) + Str("k") + Str("v") + Str("t") +
             Bytes({0xFF, 0xFF}),
         0, 37, "checked of field 1 of page 1: the file ends"},
    };
    for (const Case& c : cases) {
        DecodeResult r = DecodeStore(c.bytes, nullptr);
        EXPECT_EQ(r.verdict.status, FileStatus::Damaged) << c.name;
        EXPECT_EQ(r.pages.size(), c.pages) << c.name;
        EXPECT_EQ(r.verdict.damageOffset, c.offset) << c.name;
        EXPECT_EQ(r.verdict.damage, c.damage) << c.name;
    }
}

// A page count made too low (one flipped bit) leaves pages behind the last counted one: the
// counted pages are read, and the file is damaged where they end, so that a save keeps it.
TEST(DecodeStoreTest, BytesAfterTheLastPageMakeTheFileDamaged) {
    const std::string page = Str("T") + Str("u") + U32(0);
    const struct {
        const char* name;
        std::string bytes;
        std::string damage;
    } cases[] = {
        {"junk", U32(100) + U32(1) + page + "junk", "4 bytes after the last page"},
        {"a page not counted", U32(100) + U32(1) + page + page, "14 bytes after the last page"},
        {"one byte", U32(100) + U32(0) + "x", "1 byte after the last page"},
    };
    for (const auto& c : cases) {
        DecodeResult r = DecodeStore(c.bytes, nullptr);
        EXPECT_EQ(r.verdict.status, FileStatus::Damaged) << c.name;
        EXPECT_EQ(r.pages.size(), c.bytes.size() > 20 ? 1u : 0u) << c.name;
        EXPECT_EQ(r.verdict.damageOffset, c.bytes.size() - std::stoul(c.damage)) << c.name;
        EXPECT_EQ(r.verdict.damage, c.damage) << c.name;
    }
}

}  // namespace
}  // namespace ew::store
