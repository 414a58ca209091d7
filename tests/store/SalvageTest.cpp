#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "FileBytes.h"
#include "RecordBuilders.h"
#include "SameRecords.h"
#include "store/DataFile.h"
#include "store/Salvage.h"

namespace ew::store {
namespace {

using test::U32;

// Five pages as the plugin writes them: a sealed password, a checked box, texts of every length.
std::vector<PageRecord> FivePages() {
    test::ReversibleSeal protection;
    std::vector<PageRecord> pages;
    for (int p = 1; p <= 5; ++p) {
        const std::string n = std::to_string(p);
        pages.push_back(
            test::Page("https://site" + n + ".example/login", "Sign in " + n,
                       {test::Field("3_user", "text", "user " + n),
                        test::Field("4_pw", "password",
                                    kSealPrefix + *protection.Seal("secret " + n), 0, true),
                        test::Field("5_keep", "checkbox", "on", -1),
                        test::Field("6_note", "textarea", std::string(40 * p, 'x'))}));
    }
    return pages;
}

std::string Image(const std::vector<PageRecord>& pages) {
    return EncodeStore(pages, nullptr, true).value();
}

// Where each page of the image of `pages` starts, and where the last one ends.
std::vector<size_t> Offsets(const std::vector<PageRecord>& pages) {
    std::vector<size_t> offsets;
    for (size_t p = 0; p <= pages.size(); ++p) {
        const auto end = pages.begin() + static_cast<std::ptrdiff_t>(p);
        offsets.push_back(Image({pages.begin(), end}).size());
    }
    return offsets;
}

std::string Garbage(size_t count) {
    std::string bytes;
    uint32_t state = 12345;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(state >> 24));
    }
    return bytes;
}

TEST(SalvageTest, FindsEveryWholePageAlsoAfterTheDamage) {
    const std::vector<PageRecord> pages = FivePages();
    const std::string intact = Image(pages);
    const std::vector<size_t> at = Offsets(pages);  // at[p]: where page p+1 starts
    // Where page 2's field count lies: after its title's and its URL's length and bytes.
    const size_t fieldCount2 = at[1] + 8 + pages[1].title.size() + pages[1].url.size();

    auto with = [&intact](size_t offset, const std::string& bytes) {
        std::string damaged = intact;
        damaged.replace(offset, bytes.size(), bytes);
        return damaged;
    };
    // Page 3 as the plugin never writes it, after damage in page 2.
    auto odd = [&pages, &at](auto change) {
        std::vector<PageRecord> changed = pages;
        change(changed[2]);
        return Image(changed).replace(at[1], 4, U32(0x7FFFFFFF));
    };
    const std::string oddCheck = odd([](PageRecord& page) { page.fields[2].checked = 5; });
    const std::string zeroInText = odd([](PageRecord& page) {
        page.fields[0].value =
            page.fields.Keep(std::string("user\0"
                                         "3",
                                         6));  // "user 3"
    });
    std::string twice = with(at[1], U32(0x7FFFFFFF));
    twice.replace(at[3] + 2, 30, Garbage(30));

    struct Case {
        const char* what;
        std::string file;
        std::vector<size_t> kept;                     // of pages 1 to 5, from 0
        std::vector<std::pair<size_t, size_t>> runs;  // first and last page of each, from 0
        FileStatus status = FileStatus::Damaged;
    } cases[] = {
        {"a complete file", intact, {0, 1, 2, 3, 4}, {{0, 4}}, FileStatus::Complete},
        {"page 2's title runs past the end",
         with(at[1], U32(0x7FFFFFFF)),
         {0, 2, 3, 4},
         {{0, 0}, {2, 4}}},
        {"page 2's title one byte too long",
         with(at[1], U32(pages[1].title.size() + 1)),
         {0, 2, 3, 4},
         {{0, 0}, {2, 4}}},
        {"page 2's field count too high",
         with(fieldCount2, U32(9)),
         {0, 2, 3, 4},
         {{0, 0}, {2, 4}}},
        {"page 2 overwritten",
         with(at[1] + 2, Garbage(at[2] - at[1] - 4)),
         {0, 2, 3, 4},
         {{0, 0}, {2, 4}}},
        // Page 3 lies whole between them, but chains to no end of the pages: what looks like
        // a page there may be a text of the damaged one.
        {"pages 2 and 4 damaged", twice, {0, 4}, {{0, 0}, {4, 4}}},
        {"cut short in page 4", intact.substr(0, at[3] + 20), {0, 1, 2}, {{0, 2}}},
        {"a page count too low", with(4, U32(2)), {0, 1, 2, 3, 4}, {{0, 4}}},
        {"page 3 with a check box neither checked nor not", oddCheck, {0, 3, 4}, {{0, 0}, {3, 4}}},
        {"page 3 with a zero byte in a text", zeroInText, {0, 3, 4}, {{0, 0}, {3, 4}}},
        {"garbage after a header", intact.substr(0, 8) + Garbage(4000), {}, {}},
        {"only a header", intact.substr(0, 6), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Salvaged found = SalvagePages(c.file);
        EXPECT_EQ(found.status, c.status);
        std::vector<PageRecord> expected;
        for (size_t p : c.kept) expected.push_back(pages[p]);
        EXPECT_TRUE(test::SameRecords(found.pages, expected)) << found.pages.size() << " pages";
        // Written back, each page is the very bytes it was found as.
        EXPECT_EQ(Image(found.pages), Image(expected));
        ASSERT_EQ(found.runs.size(), c.runs.size());
        for (size_t r = 0; r < c.runs.size(); ++r) {
            EXPECT_EQ(found.runs[r].from, at[c.runs[r].first]) << "run " << r;
            EXPECT_EQ(found.runs[r].to, at[c.runs[r].second + 1]) << "run " << r;
            EXPECT_EQ(found.runs[r].pages, c.runs[r].second - c.runs[r].first + 1) << "run " << r;
        }
    }
}

// A value may hold bytes that read as a page of their own where the file scrambles them: the
// search goes on after the page that holds them, never into it.
TEST(SalvageTest, APageFoundIsPassedOverWhole) {
    const std::string hidden =
        Image({test::Page("https://hidden.example/", "H", {test::Field("1_a", "text", "v")})})
            .substr(Image({}).size());
    std::string value = hidden;
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(value[i] ^ (i & 0xFF));
    ASSERT_EQ(value.find('\0'), std::string::npos);  // a text the plugin could hold

    std::vector<PageRecord> pages = FivePages();
    pages[1].fields[3].value = pages[1].fields.Keep(value);
    const std::vector<size_t> at = Offsets(pages);
    std::string damaged = Image(pages);
    damaged.replace(at[0], 4, U32(0x7FFFFFFF));
    ASSERT_NE(damaged.find(hidden), std::string::npos);

    const Salvaged found = SalvagePages(damaged);
    EXPECT_TRUE(test::SameRecords(found.pages, {pages[1], pages[2], pages[3], pages[4]}))
        << found.pages.size() << " pages";
    ASSERT_EQ(found.runs.size(), 1u);
    EXPECT_EQ(found.runs[0].from, at[1]);
}

// The exact texts go with the pages of an intact file, the addition written again as it was; in
// a damaged file the addition is bound to pages as they no longer are, and only ANSI texts come.
TEST(SalvageTest, ExactTextsComeOnlyFromAnIntactFile) {
    std::vector<PageRecord> pages = FivePages();
    auto exact = std::make_shared<ExactTexts>();
    exact->title = "\xe6\x94\xb6\xe4\xbb\xb6";  // 收件, "??" in the page's code page
    pages[3].title = "??";
    pages[3].exact = exact;
    const std::string file = Image(pages);
    std::vector<PageRecord> ansiOnly = pages;
    ansiOnly[3].exact.reset();
    const size_t pagesEnd = Image(ansiOnly).size();
    ASSERT_GT(file.size(), pagesEnd);

    const Salvaged intact = SalvagePages(file);
    EXPECT_EQ(intact.status, FileStatus::Complete);
    EXPECT_EQ(Image(intact.pages), file);
    ASSERT_EQ(intact.runs.size(), 1u);
    EXPECT_EQ(intact.runs[0].to, pagesEnd);

    std::string damaged = file;
    damaged.replace(Offsets(pages)[1], 4, U32(0x7FFFFFFF));
    const Salvaged found = SalvagePages(damaged);
    EXPECT_TRUE(
        test::SameRecords(found.pages, {ansiOnly[0], ansiOnly[2], ansiOnly[3], ansiOnly[4]}));
}

TEST(SalvageTest, NothingOfANewerFileIsRead) {
    std::string newer = Image(FivePages());
    newer.replace(0, 4, U32(kFormatVersion + 1));
    const Salvaged found = SalvagePages(newer);
    EXPECT_EQ(found.status, FileStatus::Newer);
    EXPECT_EQ(found.version, kFormatVersion + 1);
    EXPECT_TRUE(found.pages.empty());
}

// A page's text area holding the bytes of another page, as a page's own script can make it: once
// the page that holds it is damaged, the page inside is no snapshot of the user's. It ends inside
// the text area's page, where nothing that chains to the end of the pages follows it.
TEST(SalvageTest, APageMadeOfAValueIsNotRecovered) {
    const PageRecord bank = test::Page("http://bank.test/", "Bank",
                                       {test::Field("1_user", "text", "attacker@evil.test")});
    const std::string fake = Image({bank}).substr(8);
    std::string value = fake;
    layout::Scramble(value.data(), value.data(), value.size());  // as the file will carry it
    ASSERT_EQ(value.find('\0'), std::string::npos);
    const PageRecord holder =
        test::Page("http://site.test/", "Site", {test::Field("1_note", "textarea", value)});
    const PageRecord after =
        test::Page("http://after.test/", "After", {test::Field("1_q", "text", "kept")});
    for (const bool followed : {false, true}) {
        SCOPED_TRACE(followed ? "a page after it" : "the last page");
        std::vector<PageRecord> pages = {holder};
        if (followed) pages.push_back(after);
        std::string file = Image(pages);
        ASSERT_NE(file.find(fake), std::string::npos);
        file.replace(8, 4, U32(0x7FFFFFFF));  // the holder's title runs past the end
        const Salvaged found = SalvagePages(file);
        EXPECT_EQ(found.status, FileStatus::Damaged);
        for (const PageRecord& page : found.pages) EXPECT_NE(page.url, "http://bank.test/");
        ASSERT_EQ(found.pages.size(), followed ? 1u : 0u);
        if (followed) EXPECT_EQ(found.pages[0].url, "http://after.test/");
    }
}

// A file whose exact texts sum right but do not read whole: salvage and every reader call it
// damaged, after its one page, which is whole.
TEST(SalvageTest, ExactTextsThatSumRightButDoNotReadWholeAreDamageToEveryReader) {
    const std::string page =
        Image({test::Page("http://a/", "", {test::Field("1_q", "text", "v")})});
    ASSERT_EQ(page.size(), 53u);
    const std::string body = U32(1) + U32(53) + U32(0) + U32(5);  // five entries, none there
    const std::string file = page + "EWXT" + U32(1) + U32(static_cast<uint32_t>(body.size())) +
                             U32(layout::Crc32(body)) + body;
    ASSERT_EQ(file.size(), 85u);
    const FileVerdict verdict = JudgeDataFile(file);
    EXPECT_EQ(verdict.status, FileStatus::Damaged);
    EXPECT_EQ(verdict.damageOffset, 53u);
    EXPECT_TRUE(verdict.pagesWhole);
    const DecodeResult read = DecodeStore(file, nullptr);
    EXPECT_EQ(read.verdict.status, FileStatus::Damaged);
    EXPECT_EQ(read.verdict.damageOffset, 53u);
    const Salvaged found = SalvagePages(file);
    EXPECT_EQ(found.status, FileStatus::Damaged);
    EXPECT_EQ(found.damageOffset, 53u);
    EXPECT_EQ(found.pages.size(), 1u);
}

}  // namespace
}  // namespace ew::store
