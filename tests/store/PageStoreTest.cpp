#include <gtest/gtest.h>

#include "Fakes.h"
#include "FileBytes.h"
#include "RecordBuilders.h"
#include "SameRecords.h"
#include "store/DataFile.h"
#include "store/PageStore.h"

namespace ew::store {
namespace {

using test::Page;
using test::Str;
using test::U32;

// Comparing the whole list shows order, losses and leftovers at once, which single lookups would
// not.
std::vector<std::string> Urls(const PageStore& store) {
    std::vector<std::string> urls;
    for (const PageRecord& page : store.Pages()) urls.push_back(page.url.Copy());
    return urls;
}

TEST(PageStoreTest, EmptyStoreFindsNothing) {
    PageStore store;
    EXPECT_EQ(store.FindPageByUrl("http://a/"), nullptr);
    // An empty URL is no special case: it misses here, but finds a page stored with an empty URL
    // in the next test.
    EXPECT_EQ(store.FindPageByUrl(""), nullptr);
}

TEST(PageStoreTest, FindFoldsOnlyAsciiLetters) {
    struct Case {
        const char* stored;
        const char* looked;
        bool found;
    } cases[] = {
        {"HTTP://EXAMPLE.COM/LOGIN", "http://example.com/login", true},
        {"http://example.com/login", "HTTP://Example.Com/Login", true},
        {"HTTP://EXAMPLE.COM/LOGIN", "http://example.com/logi", false},
        {"http://a/x", "http://a/x/", false},
        {"http://a/\xc4", "http://a/\xe4", false},         // Latin-1 letters are not folded
        {"http://a/\xa4\x41", "http://a/\xa4\x61", true},  // bytewise: a trail byte 'A' folds
        // These pairs differ only in the case bit (0x20) but are no letters.
        {"http://a/[", "http://a/{", false},
        {"http://a/@", "http://a/`", false},
        {"", "", true},
    };
    // A record of the store's own, and a page of a file it mirrors (found where the file's bytes
    // hold its URL, and also when it stands among others of the same length).
    for (const Case& c : cases) {
        PageStore store;
        store.AppendPage(Page(c.stored));
        EXPECT_EQ(store.FindPageByUrl(c.looked) != nullptr, c.found)
            << c.stored << " / " << c.looked;
        std::string same(std::string_view(c.stored).size(), 'z');
        PageStore mirrored;
        mirrored.Mirror(*EncodeStore({Page(same), Page(c.stored), Page(same)}, nullptr));
        const PageRecord* found = mirrored.FindPageByUrl(c.looked);
        EXPECT_EQ(found != nullptr, c.found || same == c.looked) << c.stored << " / " << c.looked;
        if (c.found) EXPECT_EQ(found, &mirrored.Page(same == c.looked ? 0 : 1)) << c.stored;
    }
}

// The second page matches the lookup exactly, yet the first wins: stored order decides, not the
// closer match.
TEST(PageStoreTest, FindGivesTheFirstOfTwoCaseVariants) {
    PageStore store;
    store.AppendPage(Page("http://a/X", "first"));
    store.AppendPage(Page("http://a/x", "second"));
    const PageRecord* found = store.FindPageByUrl("http://a/x");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->title, "first");
}

TEST(PageStoreTest, RemovePageMatchesTheUrlExactlyAndKeepsTheOrder) {
    PageStore store;
    for (const char* url : {"a", "b", "c"}) store.AppendPage(Page(url));

    store.RemovePage(Page("B"));  // exact comparison: no match
    store.RemovePage(Page("zzz"));
    EXPECT_EQ(Urls(store), (std::vector<std::string>{"a", "b", "c"}));

    // The stored title is empty, so this removal shows that the title plays no part.
    store.RemovePage(Page("a", "any title"));
    EXPECT_EQ(Urls(store), (std::vector<std::string>{"b", "c"}));
}

TEST(PageStoreTest, RemovingTheFoundRecordAndAppendingMovesThePageToTheEnd) {
    // Capture's sequence: look up without regard to case, remove what was found, append anew.
    PageStore store;
    store.AppendPage(Page("http://a/", "old"));
    store.AppendPage(Page("http://b/"));
    const PageRecord* found = store.FindPageByUrl("HTTP://A/");
    ASSERT_NE(found, nullptr);
    store.RemovePage(*found);
    store.AppendPage(Page("http://a/", "new"));
    EXPECT_EQ(Urls(store), (std::vector<std::string>{"http://b/", "http://a/"}));
    EXPECT_EQ(store.Pages().back().title, "new");
}

TEST(PageStoreTest, RemoveAllPagesEmptiesAndIsHarmlessOnAnEmptyStore) {
    PageStore store;
    store.RemoveAllPages();
    EXPECT_TRUE(store.Empty());
    store.AppendPage(Page("a"));
    store.AppendPage(Page("b"));
    store.RemoveAllPages();
    EXPECT_TRUE(store.Empty());
}

TEST(PageStoreTest, AppendedRecordIsAnIndependentCopy) {
    PageStore store;
    PageRecord page = Page("http://a/");
    page.fields.push_back({"1_box", "checkbox", "on", -1});
    store.AppendPage(page);
    page.fields[0].checked = 0;
    page.fields.push_back({"2_x", "text", "", 0});
    page.title = "changed";

    ASSERT_EQ(store.Page(0).fields.size(), 1u);
    EXPECT_EQ(store.Page(0).fields[0].checked, -1);
    EXPECT_EQ(store.Page(0).title, "");
}

// The equal pair differs in title and fields; the unequal pair shares its title and differs only
// in URL case.
TEST(PageStoreTest, EqualityIsByUrlAlone) {
    PageRecord a = Page("http://a/", "one");
    PageRecord b = Page("http://a/", "two");
    b.fields.push_back({"1_x", "text", "v", 0});
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != Page("HTTP://A/", "one"));
}

// A store that mirrors a file holds its pages as DecodeStore reads them, each decoded when asked
// for, and finds them by their URLs as the file holds them (also those the file's first pages
// hide behind longer titles); written as it was read, it gives the file's bytes back, and a
// change writes the other pages' bytes as they stand.
TEST(PageStoreTest, AStoreOfAFileHoldsItsPagesAndWritesTheirBytesAsTheyStand) {
    test::ReversibleSeal protection;
    std::vector<PageRecord> pages;
    for (int i = 0; i < 40; ++i) {
        pages.push_back(Page("http://s" + std::to_string(i) + ".test/", std::string(i * 7, 't'),
                             {{"1_user", "text", "user " + std::to_string(i)},
                              {"2_pw", "password", "pw " + std::to_string(i)}}));
    }
    auto exact = std::make_shared<ExactTexts>();
    exact->url = "http://s7.test/\xe7\xae\x80";
    pages[7].exact = exact;
    const std::string file = *EncodeStore(pages, &protection);
    const DecodeResult read = DecodeStore(file, nullptr);
    PageStore store;
    store.Mirror(file);
    ASSERT_EQ(store.Size(), pages.size());
    EXPECT_TRUE(test::SameRecords(store.Pages(), read.pages));
    const PageRecord* found = store.FindPageByUrl("HTTP://S33.test/");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->title, std::string(33 * 7, 't'));
    EXPECT_EQ(store.FindPageByUrl("http://s7.test/", exact->url), &store.Page(7));
    EXPECT_EQ(store.FindPageByUrl("http://s7.test/", ""), nullptr);
    EXPECT_EQ(store.FindPageByUrl("http://s40.test/"), nullptr);

    std::string again;
    StringFile into(again);
    ASSERT_TRUE(store.WriteCommitted(into));
    EXPECT_EQ(again, file);

    // Page 3 goes, a new one comes: every other page's bytes as they were.
    store.AppendPage(Page("http://new.test/", "New", {{"1_q", "text", "v"}}));
    store.RemovePage(store.Page(3));
    std::string changed;
    StringFile changedFile(changed);
    ASSERT_TRUE(store.Write(changedFile, &protection));
    std::vector<PageRecord> expected = read.pages;
    expected.erase(expected.begin() + 3);
    expected.push_back(Page("http://new.test/", "New", {{"1_q", "text", "v"}}));
    EXPECT_EQ(changed, *EncodeStore(expected, &protection));
    // Until it is committed, it still writes what it read.
    std::string committed;
    StringFile committedFile(committed);
    ASSERT_TRUE(store.WriteCommitted(committedFile));
    EXPECT_EQ(committed, file);
    store.Commit();
    std::string now;
    StringFile nowFile(now);
    ASSERT_TRUE(store.WriteCommitted(nowFile));
    EXPECT_EQ(now, changed);
}

// A page that an older writer left with a plain password is written anew, its password sealed;
// the others go as they stand.
TEST(PageStoreTest, APageWithAnOlderPlainPasswordIsSealedWhenWritten) {
    test::ReversibleSeal protection;
    const std::vector<PageRecord> pages = {
        Page("http://a/", "A", {{"1_pw", "password", "plain"}}),
        Page("http://b/", "B", {{"1_pw", " Password ", "also plain"}}),
        Page("http://c/", "C", {{"1_q", "text", "v"}})};
    PageStore store;
    store.Mirror(*EncodeStore(pages, nullptr, /*plainPasswords=*/true));
    std::string written;
    StringFile file(written);
    ASSERT_TRUE(store.Write(file, &protection));
    const DecodeResult read = DecodeStore(written, nullptr);
    ASSERT_EQ(read.pages.size(), 3u);
    EXPECT_TRUE(read.pages[0].fields[0].sealed);
    EXPECT_EQ(UnsealValue(read.pages[0].fields[0].value, protection), "plain");
    EXPECT_TRUE(read.pages[1].fields[0].sealed);
    EXPECT_EQ(read.pages[2].fields[0].value, "v");
}

// A hand-made file of an earlier version that gives one page's exact texts in two entries (the
// later applied over the earlier): the store writes that page anew, so that the file it writes
// reads as the one it read.
TEST(PageStoreTest, APageWithTwoEntriesIsWrittenAsItReads) {
    const std::string pages =
        *EncodeStore({Page("http://a/", "A?", {{"1_q", "text", "v"}})}, nullptr);
    auto title = [&](const std::string& exact) {
        return U32(0) + U32(layout::kExactTitle) + U32(layout::Crc32("A?")) + Str(exact) + U32(0);
    };
    const std::string body = U32(1) + U32(static_cast<uint32_t>(pages.size())) + U32(0) + U32(2) +
                             title("A first") + title("A second");
    const std::string file = pages + "EWXT" + U32(1) + U32(static_cast<uint32_t>(body.size())) +
                             U32(layout::Crc32(body)) + body;
    ASSERT_EQ(DecodeStore(file, nullptr).pages[0].exact->title, "A second");
    PageStore store;
    store.Mirror(file);
    EXPECT_EQ(store.Page(0).exact->title, "A second");
    std::string written;
    StringFile out(written);
    ASSERT_TRUE(store.WriteCommitted(out));
    const DecodeResult read = DecodeStore(written, nullptr);
    ASSERT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
    EXPECT_EQ(read.pages[0].exact->title, "A second");
}

}  // namespace
}  // namespace ew::store
