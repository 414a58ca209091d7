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
#include "store/Salvage.h"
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
    EXPECT_EQ(layout::Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(layout::Crc32(""), 0u);
    uint32_t seed = 12345;
    std::string text;
    for (size_t length = 0; length <= 300; ++length) {
        const uint32_t whole = layout::Crc32(text);
        for (size_t cut = 0; cut <= length; ++cut) {
            const std::string_view view(text);
            ASSERT_EQ(layout::Crc32(view.substr(cut), layout::Crc32(view.substr(0, cut))), whole)
                << "length " << length << ", cut at " << cut;
        }
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>(seed >> 16);
    }
}

TEST(ExactTextsTest, GoBackAndForthAndEarlierReadersSeeTheSamePages) {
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
    ASSERT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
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

    const FileVerdict checked = JudgeDataFile(file);
    EXPECT_EQ(checked.status, FileStatus::Complete);
    EXPECT_EQ(checked.exact, ExactState::Bound);
    EXPECT_EQ(checked.exactBytes, file.size() - earlier.size());
    EXPECT_EQ(checked.pagesEnd, earlier.size());
    EXPECT_EQ(JudgeDataFile(earlier).exact, ExactState::None);
}

std::vector<PageRecord> WithoutExact(std::vector<PageRecord> pages) {
    for (PageRecord& page : pages) page.exact.reset();
    return pages;
}

// Every damage to the exact texts (each byte changed, each cut) costs no page: the file is
// damaged (so a save keeps it as the backup first), its pages read as they read without exact
// texts, and each is marked as having lost them, so that no address with an exact form finds
// it; a change that makes the section one of a kind or version not known here is passed over.
TEST(ExactTextsTest, DamagedExactTextsCostNoPage) {
    test::ReversibleSeal protection;
    const std::vector<PageRecord> pages = {Plain("http://a/"), Mail()};
    const std::string file = Encode(pages, &protection);
    const size_t pagesEnd = Encode(WithoutExact(pages), &protection).size();
    const std::vector<PageRecord> ansi = WithoutExact(DecodeStore(file, nullptr).pages);
    size_t kept = 0;
    auto expectPagesOnly = [&](const std::string& bad, const std::string& what) {
        const DecodeResult read = DecodeStore(bad, nullptr);
        EXPECT_TRUE(test::SameRecords(WithoutExact(read.pages), ansi)) << what;
        const FileVerdict checked = JudgeDataFile(bad);
        EXPECT_EQ(checked.status, read.verdict.status) << what;
        EXPECT_EQ(checked.damage, read.verdict.damage) << what;
        if (read.verdict.status == FileStatus::Complete) {
            // The mark or the version changed: a section not known here, passed over.
            EXPECT_EQ(checked.exact, ExactState::None) << what;
            EXPECT_EQ(checked.unknownBytes, file.size() - pagesEnd) << what;
            for (const PageRecord& page : read.pages) EXPECT_FALSE(page.exact) << what;
            return;
        }
        EXPECT_EQ(read.verdict.damageOffset, pagesEnd) << what;
        EXPECT_TRUE(checked.pagesWhole) << what;
        // Each page has the exact texts written for it, where its own entry sums and reads
        // whole, or has lost them.
        ASSERT_EQ(read.pages.size(), pages.size()) << what;
        for (size_t i = 0; i < pages.size(); ++i) {
            const PageRecord& page = read.pages[i];
            ASSERT_TRUE(page.exact) << what;
            if (page.exact->lost) {
                EXPECT_TRUE(page.exact->url.empty()) << what;
                continue;
            }
            ++kept;
            ASSERT_TRUE(pages[i].exact) << what;
            EXPECT_EQ(page.exact->url, pages[i].exact->url) << what;
            EXPECT_EQ(page.exact->title, pages[i].exact->title) << what;
        }
    };
    size_t skipped = 0;
    for (size_t at = pagesEnd; at < file.size(); ++at) {
        for (unsigned flip : {0x01u, 0x80u}) {
            std::string bad = file;
            bad[at] = static_cast<char>(bad[at] ^ flip);
            expectPagesOnly(bad, "byte " + std::to_string(at) + " ^ " + std::to_string(flip));
            skipped += JudgeDataFile(bad).status == FileStatus::Complete;
        }
    }
    // The mark's letters to other letters, and the version's bits: passed over. A change to the
    // section's own sum leaves the entry, which sums on its own.
    EXPECT_GE(skipped, 4u + 2u);
    EXPECT_GE(kept, 4u * 2);
    for (size_t size = pagesEnd + 1; size < file.size(); ++size)
        expectPagesOnly(file.substr(0, size), "cut at " + std::to_string(size));
    // A byte after the sections is damage there; the exact texts before it stand.
    const FileVerdict after = JudgeDataFile(file + "x");
    EXPECT_EQ(after.status, FileStatus::Damaged);
    EXPECT_EQ(after.damageOffset, file.size());
    EXPECT_EQ(after.damage, "1 byte after the sections");
    EXPECT_EQ(DecodeStore(file + "x", nullptr).pages[1].exact->url, Mail().exact->url);
}

// A program that rewrote the pages without knowing the exact texts left them behind: a page
// taken out, and a text changed in place (of the same length), lose their exact texts and the
// others keep theirs. The file is whole: nothing of it is damaged.
TEST(ExactTextsTest, ExactTextsLeftBehindGoOnlyToThePageBytesTheyWereWrittenFor) {
    test::ReversibleSeal protection;
    PageRecord other = Mail();
    other.url = "https://mail.test/2?";
    auto otherExact = std::make_shared<ExactTexts>(*other.exact);
    otherExact->url = "https://mail.test/2\xe4\xbd\x93";
    other.exact = otherExact;
    const std::vector<PageRecord> pages = {Plain("http://a/"), Mail(), other};
    const std::string file = Encode(pages, &protection);
    const std::string first = Encode({Plain("http://a/")}, &protection);
    const std::string firstTwo = Encode(WithoutExact({Plain("http://a/"), Mail()}), &protection);

    // Page 1 cut out as an older tool would, every other byte kept: the page after it now
    // stands where it stood, and gets no exact texts either.
    const std::string removed = file.substr(0, 4) + std::string("\x02\0\0\0", 4) +
                                file.substr(8, first.size() - 8) + file.substr(firstTwo.size());
    const DecodeResult read = DecodeStore(removed, nullptr);
    EXPECT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
    ASSERT_EQ(read.pages.size(), 2u);
    EXPECT_EQ(read.pages[1].url, "https://mail.test/2?");
    EXPECT_FALSE(read.pages[1].exact);
    EXPECT_EQ(JudgeDataFile(removed).unboundEntries, 2u);

    // The first mail page's title "??" changed to "!!" in place: its exact texts go, all of
    // them, and the second keeps its own.
    std::string retitled = file;
    const size_t title = first.size() + 4;
    retitled[title] = static_cast<char>('!' ^ 0);
    retitled[title + 1] = static_cast<char>('!' ^ 1);
    const DecodeResult again = DecodeStore(retitled, nullptr);
    ASSERT_EQ(again.verdict.status, FileStatus::Complete) << again.verdict.damage;
    ASSERT_EQ(again.pages[1].title, "!!");
    EXPECT_FALSE(again.pages[1].exact);
    ASSERT_TRUE(again.pages[2].exact);
    EXPECT_EQ(again.pages[2].exact->url, other.exact->url);
    EXPECT_EQ(JudgeDataFile(retitled).unboundEntries, 1u);
}

// A store whose texts all fit the code page writes the file of earlier versions, byte for byte,
// and sealing gives exact password values their sealed form in the store as it does the ANSI ones.
TEST(ExactTextsTest, SealingSealsExactPasswordsAndAStoreWithoutThemWritesNoAddition) {
    test::ReversibleSeal protection;
    PageRecord page = Mail();
    ASSERT_TRUE(SealPagePasswords(page, &protection));
    ASSERT_TRUE(page.exact->fields[1].valueSealed);
    EXPECT_EQ(UnsealValue(page.exact->fields[1].value, protection),
              "pass \xe7\xae\x80\xe4\xbd\x93");
    EXPECT_FALSE(Mail().exact->fields[1].valueSealed);  // copies share nothing they change
    protection.failSeal = true;
    PageRecord unsealed = Mail();
    EXPECT_FALSE(SealPagePasswords(unsealed, &protection));
    EXPECT_FALSE(EncodeStore({Mail()}, &protection));

    const std::string plain = Encode({Plain("http://a/")}, nullptr);
    EXPECT_EQ(JudgeDataFile(plain).exact, ExactState::None);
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
    for (PageRecord& page : pages) ASSERT_TRUE(SealPagePasswords(page, &protection));
    const std::string whole = Encode(pages, nullptr);
    const DecodeResult read = DecodeStore(whole, nullptr);
    ASSERT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
    ASSERT_EQ(JudgeDataFile(whole).exact, ExactState::Bound);
    ASSERT_GT(JudgeDataFile(whole).exactBytes, 64u * 20);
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
// a file of an earlier version (no exact URL) is found by its ANSI URL alone.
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
              &store.Page(1));
    EXPECT_EQ(store.FindPageByUrl("https://mail.test/?", first.exact->url), &store.Page(0));
    EXPECT_EQ(store.FindPageByUrl("https://mail.test/?", ""), nullptr);  // a literal "?"

    PageStore old;
    old.AppendPage(Plain("https://mail.test/?"));
    EXPECT_EQ(old.FindPageByUrl("https://mail.test/?", first.exact->url), &old.Page(0));
}

// Two pages swapped by a program that rewrote the pages alone, the exact texts left behind: each
// entry is bound to its page's bytes and place, so neither page gets the other's, and B's value
// stays the "?" of its code page.
TEST(ExactTextsTest, SwappedPagesGetNoExactTexts) {
    PageRecord a = test::Page("http://a.test/", "A?", {{"1_q", "text", "?"}});
    auto exact = std::make_shared<ExactTexts>();
    exact->title = "A\xe7\xae\x80";
    exact->fields = {{0, "", "", "\xe7\xae\x80"}};
    a.exact = exact;
    const PageRecord b = test::Page("http://b.test/", "B?", {{"1_q", "text", "?"}});
    const std::string file = Encode({a, b}, nullptr);
    const std::string pageA = Encode(WithoutExact({a}), nullptr).substr(8);
    const std::string pageB = Encode({b}, nullptr).substr(8);
    ASSERT_EQ(pageA.size(), pageB.size());
    ASSERT_EQ(file.substr(8, pageA.size()), pageA);
    std::string swapped = file;
    swapped.replace(8, pageB.size(), pageB);
    swapped.replace(8 + pageB.size(), pageA.size(), pageA);

    const DecodeResult read = DecodeStore(swapped, nullptr);
    ASSERT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
    ASSERT_EQ(read.pages.size(), 2u);
    EXPECT_EQ(read.pages[0].url, "http://b.test/");
    EXPECT_FALSE(read.pages[0].exact);
    EXPECT_FALSE(read.pages[1].exact);
    EXPECT_EQ(JudgeDataFile(swapped).unboundEntries, 1u);
    // Before the swap, A had them.
    ASSERT_TRUE(DecodeStore(file, nullptr).pages[0].exact);
}

// Two addresses that differ only in characters the code page lacks, and one bit flipped in the
// first one's entry: the other keeps its exact texts (salvage keeps them too), and the first,
// having lost its own, is found by neither address, so that the two never merge; a save writes
// it so again.
TEST(ExactTextsTest, AFlippedBitInOnePagesEntryCostsThatPageAlone) {
    auto at = [](const std::string& name, const std::string& exactUrl) {
        PageRecord page = test::Page("http://x.test/?", name, {{"1_q", "text", name}});
        auto exact = std::make_shared<ExactTexts>();
        exact->url = exactUrl;
        page.exact = exact;
        return page;
    };
    const std::string chen = "http://x.test/\xe9\x99\x88";
    const std::string zhang = "http://x.test/\xe5\xbc\xa0";
    const std::vector<PageRecord> pages = {at("chen", chen), at("zhang", zhang)};
    const std::string file = Encode(pages, nullptr);
    const FileVerdict whole = JudgeDataFile(file);
    ASSERT_EQ(whole.entries.size(), 2u);
    std::string flipped = file;
    flipped[whole.entries[0].at + 6] ^= 0x10;

    const DecodeResult read = DecodeStore(flipped, nullptr);
    EXPECT_EQ(read.verdict.status, FileStatus::Damaged);
    EXPECT_TRUE(read.verdict.pagesWhole);
    ASSERT_EQ(read.pages.size(), 2u);
    ASSERT_TRUE(read.pages[1].exact);
    EXPECT_EQ(read.pages[1].exact->url, zhang);
    ASSERT_TRUE(read.pages[0].exact);
    EXPECT_TRUE(read.pages[0].exact->lost);

    PageStore store;
    store.ReplaceAllPages(read.pages);
    EXPECT_EQ(store.FindPageByUrl("http://x.test/?", zhang), &store.Page(1));
    EXPECT_EQ(store.FindPageByUrl("http://x.test/?", chen), nullptr);
    // Written again, the first page is still one that lost its exact texts.
    const DecodeResult again = DecodeStore(Encode(read.pages, nullptr), nullptr);
    ASSERT_EQ(again.verdict.status, FileStatus::Complete) << again.verdict.damage;
    ASSERT_TRUE(again.pages[0].exact);
    EXPECT_TRUE(again.pages[0].exact->lost);
    EXPECT_EQ(again.pages[1].exact->url, zhang);
    // Salvage keeps the exact texts that still stand.
    const Salvaged found = SalvagePages(flipped);
    ASSERT_EQ(found.pages.size(), 2u);
    ASSERT_TRUE(found.pages[1].exact);
    EXPECT_EQ(found.pages[1].exact->url, zhang);
}

// A section of a kind a later version writes, after the exact texts, is passed over: the file is
// whole, its exact texts apply, and a save writes it without that section, as a reader of the
// pages alone drops them all.
TEST(ExactTextsTest, ASectionNotKnownHereIsPassedOverAndDropped) {
    test::ReversibleSeal protection;
    const std::vector<PageRecord> pages = {Plain("http://a/"), Mail()};
    const std::string file = Encode(pages, &protection);
    const std::string later =
        "FRMS" + std::string("\x01\0\0\0\x03\0\0\0", 8) + std::string(4, '\0') + "abc";
    std::string withLater = file + later;
    const uint32_t sum = layout::Crc32("abc");
    for (int i = 0; i < 4; ++i) withLater[file.size() + 12 + i] = static_cast<char>(sum >> (8 * i));
    const FileVerdict verdict = JudgeDataFile(withLater);
    ASSERT_EQ(verdict.status, FileStatus::Complete) << verdict.damage;
    EXPECT_EQ(verdict.unknownBytes, later.size());
    const DecodeResult read = DecodeStore(withLater, nullptr);
    ASSERT_TRUE(read.pages[1].exact);
    EXPECT_EQ(read.pages[1].exact->url, Mail().exact->url);
    EXPECT_EQ(Encode(read.pages, &protection), file);
    // Its checksum wrong, it is damage like any other.
    std::string wrong = withLater;
    wrong.back() ^= 1;
    EXPECT_EQ(JudgeDataFile(wrong).damage, "a section after the last page is damaged");
}

}  // namespace
}  // namespace ew::store
