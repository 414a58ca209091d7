// The exact texts of a page (where their ANSI forms lost something) in the addition after the
// last counted page: what a reader of the pages alone reads stays as it was, the addition goes
// only where it still stands for the pages, and no exact password is ever in the clear.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Fakes.h"
#include "RecordBuilders.h"
#include "SameRecords.h"
#include "store/DataFile.h"
#include "store/Layout.h"
#include "store/PageStore.h"
#include "store/Validate.h"

namespace ew::store {
namespace {

// A reader of the layout as earlier versions have it, written here from the layout alone: the
// pages it counts, nothing after them. It gives the title, URL and the fields' four items.
struct OldPage {
    std::string title, url;
    std::vector<std::string> items;  // key, value, type, checked (in hex), per field
    bool operator==(const OldPage& o) const {
        return title == o.title && url == o.url && items == o.items;
    }
};

std::vector<OldPage> ReadAsEarlierVersions(const std::string& file) {
    size_t at = 0;
    auto u32 = [&]() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(static_cast<unsigned char>(file.at(at++))) << (8 * i);
        return v;
    };
    auto str = [&]() {
        const uint32_t n = u32();
        std::string s = file.substr(at, n);
        if (s.size() != n) throw std::out_of_range("cut");
        for (uint32_t i = 0; i < n; ++i)
            s[i] = static_cast<char>(s[i] ^ static_cast<char>(i & 0xFF));
        at += n;
        return s;
    };
    std::vector<OldPage> pages;
    u32();  // version
    const uint32_t count = u32();
    for (uint32_t p = 0; p < count; ++p) {
        OldPage page;
        page.title = str();
        page.url = str();
        const uint32_t fields = u32();
        for (uint32_t f = 0; f < fields; ++f) {
            page.items.push_back(str());
            page.items.push_back(str());
            page.items.push_back(str());
            page.items.push_back(std::to_string(u32()));
        }
        pages.push_back(page);
    }
    return pages;
}

// "Inbox" in a code page that lacks its characters: the ANSI forms hold "?" where the page had
// a character, the exact forms the page's own UTF-8.
PageRecord Mail() {
    PageRecord page = test::Page("https://mail.test/?", "??",
                                 {
                                     {"1_to", "text", "??@example.test"},
                                     {"2_pw", "password", "pass ??"},
                                     {"3_plain", "text", "plain"},
                                 });
    auto exact = std::make_shared<ExactTexts>();
    exact->title = "\xe6\x94\xb6\xe4\xbb\xb6";  // 收件
    exact->url = "https://mail.test/\xe7\xae\x80";
    exact->fields = {{0, "", "", "\xe7\xae\x80\xe4\xbd\x93@example.test"},
                     {1, "", "", "pass \xe7\xae\x80\xe4\xbd\x93"}};
    page.exact = exact;
    return page;
}

PageRecord Plain(std::string url) {
    return test::Page(std::move(url), "t", {{"1_q", "text", "v"}});
}

std::string Encode(const std::vector<PageRecord>& pages, PasswordSeal* protection) {
    return *EncodeStore(pages, protection);
}

// The addition's checksum is CRC-32 as zlib has it: the standard check value, and every text of up
// to 300 bytes summed whole (past 64 bytes that is zlib's own code) and in two pieces at every cut
// (short pieces are summed by code of our own) must agree.
TEST(ExactTextsTest, TheChecksumIsCrc32HoweverTheTextIsCut) {
    EXPECT_EQ(layout::Checksum("123456789"), 0xCBF43926u);
    EXPECT_EQ(layout::Checksum(""), 0u);
    uint32_t seed = 12345;
    std::string text;
    for (size_t length = 0; length <= 300; ++length) {
        const uint32_t whole = layout::Checksum(text);
        for (size_t cut = 0; cut <= length; ++cut) {
            const std::string_view view(text);
            ASSERT_EQ(layout::Checksum(view.substr(cut), layout::Checksum(view.substr(0, cut))),
                      whole)
                << "length " << length << ", cut at " << cut;
        }
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>(seed >> 16);
    }
}

TEST(ExactTextsTest, GoBackAndForthAndEarlierReadersSeeThePagesAsBefore) {
    test::ReversibleSeal protection;
    const std::vector<PageRecord> pages = {Plain("http://a/"), Mail(), Plain("http://b/")};
    const std::string file = Encode(pages, &protection);
    std::vector<PageRecord> ansiOnly = pages;
    for (PageRecord& page : ansiOnly) page.exact.reset();
    const std::string earlier = Encode(ansiOnly, &protection);

    // The counted pages are the same bytes; the addition only follows them.
    ASSERT_GT(file.size(), earlier.size());
    EXPECT_EQ(file.substr(0, earlier.size()), earlier.substr(0, earlier.size()));
    EXPECT_EQ(ReadAsEarlierVersions(file), ReadAsEarlierVersions(earlier));

    const DecodeResult read = DecodeStore(file, nullptr);
    ASSERT_EQ(read.status, DecodeResult::Status::Complete) << read.damage;
    ASSERT_EQ(read.pages.size(), 3u);
    EXPECT_FALSE(read.pages[0].exact);
    EXPECT_FALSE(read.pages[2].exact);
    ASSERT_TRUE(read.pages[1].exact);
    const ExactTexts& exact = *read.pages[1].exact;
    EXPECT_EQ(exact.title, Mail().exact->title);
    EXPECT_EQ(exact.url, Mail().exact->url);
    ASSERT_EQ(exact.fields.size(), 2u);
    EXPECT_EQ(exact.fields[0].value, Mail().exact->fields[0].value);
    // The password's exact value is sealed as its ANSI value is: its plain text is nowhere in
    // the file, and only the seal gives it back.
    EXPECT_TRUE(exact.fields[1].valueSealed);
    EXPECT_EQ(UnsealValue(exact.fields[1].value, protection), "pass \xe7\xae\x80\xe4\xbd\x93");
    const std::string plainPassword = "pass \xe7\xae\x80\xe4\xbd\x93";
    for (size_t shift = 0; shift < 256; ++shift) {
        std::string scrambled = plainPassword;
        for (size_t i = 0; i < scrambled.size(); ++i)
            scrambled[i] = static_cast<char>(scrambled[i] ^ static_cast<char>((i + shift) & 0xFF));
        EXPECT_EQ(file.find(scrambled), std::string::npos) << shift;
    }
    // Read for a dump that can unseal: the plain exact value.
    const DecodeResult shown = DecodeStore(file, &protection);
    EXPECT_EQ(shown.pages[1].exact->fields[1].value, plainPassword);

    const Validation checked = ValidateDataFile(file);
    EXPECT_EQ(checked.status, FileStatus::Complete);
    EXPECT_EQ(checked.addition, AdditionStatus::Bound);
    EXPECT_EQ(checked.additionBytes, file.size() - earlier.size());
    EXPECT_EQ(ValidateDataFile(earlier).addition, AdditionStatus::None);
}

std::vector<PageRecord> WithoutExact(std::vector<PageRecord> pages) {
    for (PageRecord& page : pages) page.exact.reset();
    return pages;
}

// Every damage to the addition (each byte changed, each cut) costs no page and applies nothing:
// the file is damaged (so a save keeps it as the backup first), and its pages read as they read
// without the addition.
TEST(ExactTextsTest, ADamagedAdditionCostsNoPageAndIsNeverApplied) {
    test::ReversibleSeal protection;
    const std::vector<PageRecord> pages = {Plain("http://a/"), Mail()};
    const std::string file = Encode(pages, &protection);
    const size_t pagesEnd = Encode(WithoutExact(pages), &protection).size();
    const std::vector<PageRecord> ansi = WithoutExact(DecodeStore(file, nullptr).pages);
    auto expectPagesOnly = [&](const std::string& bad, const std::string& what) {
        const DecodeResult read = DecodeStore(bad, nullptr);
        EXPECT_EQ(read.status, DecodeResult::Status::Damaged) << what;
        EXPECT_EQ(read.damageOffset, pagesEnd) << what;
        EXPECT_TRUE(test::SameRecords(read.pages, ansi)) << what;
        for (const PageRecord& page : read.pages) EXPECT_FALSE(page.exact) << what;
        const Validation checked = ValidateDataFile(bad);
        EXPECT_EQ(checked.status, FileStatus::Damaged) << what;
        EXPECT_EQ(checked.damage, read.damage) << what;
    };
    for (size_t at = pagesEnd; at < file.size(); ++at) {
        for (unsigned flip : {0x01u, 0x80u}) {
            std::string bad = file;
            bad[at] = static_cast<char>(bad[at] ^ flip);
            expectPagesOnly(bad, "byte " + std::to_string(at) + " ^ " + std::to_string(flip));
        }
    }
    for (size_t size = pagesEnd + 1; size < file.size(); ++size)
        expectPagesOnly(file.substr(0, size), "cut at " + std::to_string(size));
    expectPagesOnly(file + "x", "a byte after the addition");

    // One of an unknown version (its checksum right) is named as such.
    std::string newer = file;
    newer[pagesEnd + 4] = 2;
    EXPECT_EQ(ValidateDataFile(newer).addition, AdditionStatus::UnknownVersion);
    expectPagesOnly(newer, "version 2");
}

// An addition left behind by a program that rewrote the pages without knowing it: a page taken
// out (the count and the end no longer bind it) leaves it unapplied, and the file whole; a text
// changed in place (of the same length) loses only its own exact form.
TEST(ExactTextsTest, AnAdditionLeftBehindIsAppliedOnlyWhereItStillStandsForThePages) {
    test::ReversibleSeal protection;
    const std::vector<PageRecord> pages = {Plain("http://a/"), Mail()};
    const std::string file = Encode(pages, &protection);
    const std::string first = Encode({Plain("http://a/")}, &protection);

    // Page 1 cut out as an older tool would, every other byte kept.
    std::string removed =
        file.substr(0, 4) + std::string("\x01\0\0\0", 4) + file.substr(first.size());
    const DecodeResult read = DecodeStore(removed, nullptr);
    EXPECT_EQ(read.status, DecodeResult::Status::Complete) << read.damage;
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].url, "https://mail.test/?");
    EXPECT_FALSE(read.pages[0].exact);
    EXPECT_EQ(ValidateDataFile(removed).addition, AdditionStatus::Stale);

    // The mail page's title "??" changed to "!!" in place.
    std::string retitled = file;
    const size_t title = first.size() + 4;
    retitled[title] = static_cast<char>('!' ^ 0);
    retitled[title + 1] = static_cast<char>('!' ^ 1);
    const DecodeResult again = DecodeStore(retitled, nullptr);
    ASSERT_EQ(again.status, DecodeResult::Status::Complete) << again.damage;
    ASSERT_EQ(again.pages[1].title, "!!");
    ASSERT_TRUE(again.pages[1].exact);
    EXPECT_EQ(again.pages[1].exact->title, "");
    EXPECT_EQ(again.pages[1].exact->url, Mail().exact->url);
}

// A store whose texts all fit the code page writes the file of earlier versions, byte for byte,
// and sealing gives exact password values their sealed form in the store as it does the ANSI ones.
TEST(ExactTextsTest, SealingSealsExactPasswordsAndAStoreWithoutThemWritesNoAddition) {
    test::ReversibleSeal protection;
    std::vector<PageRecord> pages = {Mail()};
    ASSERT_TRUE(SealPasswords(pages, &protection));
    ASSERT_TRUE(pages[0].exact->fields[1].valueSealed);
    EXPECT_EQ(UnsealValue(pages[0].exact->fields[1].value, protection),
              "pass \xe7\xae\x80\xe4\xbd\x93");
    EXPECT_FALSE(Mail().exact->fields[1].valueSealed);  // copies share nothing they change
    protection.failProtect = true;
    std::vector<PageRecord> unsealed = {Mail()};
    EXPECT_FALSE(SealPasswords(unsealed, &protection));
    EXPECT_FALSE(EncodeStore({Mail()}, &protection));

    const std::string plain = Encode({Plain("http://a/")}, nullptr);
    EXPECT_EQ(ValidateDataFile(plain).addition, AdditionStatus::None);
    EXPECT_EQ(plain.size(), 8 + 4 + 1 + 4 + 9 + 4 + 4 + 3 + 4 + 1 + 4 + 4 + 4u);
}

// A password sealed in place leaves no plain bytes where its value was kept: the page's block of
// texts holds zeros there (the sealed form is kept after them, in the same block).
TEST(ExactTextsTest, SealingZeroesThePlainValueWhereItWasKept) {
    test::ReversibleSeal protection;
    for (const std::string plain : {"pw", "a password long enough to be kept at length"}) {
        PageRecord page = test::Page("https://a.test/", "t", {{"1_pw", "password", plain}});
        const Text before = page.fields[0].value;
        ASSERT_EQ(before, plain);
        ASSERT_TRUE(SealPagePasswords(page, &protection));
        ASSERT_TRUE(page.fields[0].sealed);
        EXPECT_EQ(before.View(), std::string(plain.size(), '\0'));
        EXPECT_EQ(UnsealValue(page.fields[0].value, protection), plain);
    }
}

// The addition's header gives its body's length and sum, and is written again once the body is:
// however the file is cut into pieces on its way out (the header in a piece already gone, the
// body summed across many), the bytes are the same and the addition reads back whole.
TEST(ExactTextsTest, TheFileIsTheSameWhateverThePiecesItIsWrittenIn) {
    test::ReversibleSeal protection;
    std::vector<PageRecord> pages = {Plain("http://first/")};
    for (int i = 0; i < 30; ++i) {
        pages.push_back(Mail());
        pages.back().url = "https://mail.test/" + std::to_string(i) + "?";
    }
    pages.push_back(Plain("http://last/"));
    ASSERT_TRUE(SealPasswords(pages, &protection));
    const std::string whole = Encode(pages, nullptr);
    const DecodeResult read = DecodeStore(whole, nullptr);
    ASSERT_EQ(read.status, DecodeResult::Status::Complete) << read.damage;
    ASSERT_EQ(ValidateDataFile(whole).addition, AdditionStatus::Bound);
    ASSERT_GT(ValidateDataFile(whole).additionBytes, 64u * 20);
    for (size_t i = 1; i <= 30; ++i) {
        ASSERT_TRUE(read.pages[i].exact) << i;
        EXPECT_EQ(read.pages[i].exact->title, Mail().exact->title) << i;
    }
    // Every piece size from the smallest to 200 bytes: the addition's header and the start of
    // its sum fall at one place after another in their piece.
    for (size_t piece = 64; piece <= 200; ++piece) {
        std::string bytes;
        StringFile file(bytes);
        ASSERT_TRUE(WriteStore(pages, file, piece)) << piece;
        EXPECT_EQ(bytes, whole) << piece;
    }
}

// Two addresses that differ only in characters the code page lacks are two pages; a record from
// an earlier version (no exact URL) is found as it always was.
TEST(ExactTextsTest, UrlLookupTellsAddressesApartByTheirExactForms) {
    PageStore store;
    PageRecord first = Mail();
    PageRecord second = Mail();
    auto other = std::make_shared<ExactTexts>(*second.exact);
    other->url = "https://mail.test/\xe4\xbd\x93";
    second.exact = other;
    store.AppendPage(first);
    store.AppendPage(second);
    EXPECT_EQ(store.FindPageByUrl("https://MAIL.test/?", "https://mail.test/\xe4\xbd\x93"),
              &store.Pages()[1]);
    EXPECT_EQ(store.FindPageByUrl("https://mail.test/?", first.exact->url), &store.Pages()[0]);
    EXPECT_EQ(store.FindPageByUrl("https://mail.test/?", ""), nullptr);  // a literal "?"

    PageStore old;
    old.AppendPage(Plain("https://mail.test/?"));
    EXPECT_EQ(old.FindPageByUrl("https://mail.test/?", first.exact->url), &old.Pages()[0]);
}

}  // namespace
}  // namespace ew::store
