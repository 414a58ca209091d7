/*
 * Checks how a PageStore finds, removes and appends pages, with the URL as the key throughout.
 * Lookup ignores the case of ASCII letters, while removal and record equality compare the URL
 * exactly, so a page that lookup finds need not match the same text on removal. Each test starts
 * from its own local objects, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "RecordBuilders.h"
#include "store/PageStore.h"

namespace ew::store {
namespace {

using test::Page;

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
    // A fresh store for each case matters: the first row's page would also answer the second row's
    // lookup.
    for (const Case& c : cases) {
        PageStore store;
        store.AppendPage(Page(c.stored));
        EXPECT_EQ(store.FindPageByUrl(c.looked) != nullptr, c.found)
            << c.stored << " / " << c.looked;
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
    PageRecord* found = store.FindPageByUrl("HTTP://A/");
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

    ASSERT_EQ(store.Pages()[0].fields.size(), 1u);
    EXPECT_EQ(store.Pages()[0].fields[0].checked, -1);
    EXPECT_EQ(store.Pages()[0].title, "");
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

}  // namespace
}  // namespace ew::store
