// A password's plain value leaves no copy in freed memory when a save seals it, in the field's
// value and in its exact text, nor when the sealed page goes: every block given back is searched
// (CountedHeap.cpp replaces operator new).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CountedHeap.h"
#include "Fakes.h"
#include "store/DataFile.h"

namespace ew::store {
namespace {

TEST(SealMemoryTest, SealingAndFreeingAPageLeaveNoPlainValueInFreedMemory) {
    // A short one kept inside its string, a long one kept apart, and an exact text.
    const std::vector<std::string> secrets = {"pl4nt3d",
                                              "a planted password long enough to be "
                                              "kept apart from its string",
                                              "p\xc3\xa4ss planted \xe7\xae\x80"};
    test::ReversibleSeal protection;
    test::SearchFreedBlocksFor(&secrets);
    {
        // Each value copied from the secrets straight into its record, so that the test itself
        // frees no copy.
        auto page = std::make_unique<PageRecord>();
        page->url = "https://a.test/";
        page->fields.emplace_back("1_pw", "password", secrets[0]);
        page->fields.emplace_back("2_pw", "password", secrets[1]);
        page->fields.emplace_back("3_pw", "password", "p\xe4ss planted ?");
        auto exact = std::make_shared<ExactTexts>();
        exact->fields.emplace_back(2, "", "", secrets[2]);
        page->exact = std::move(exact);
        // Its records moved as a list grows, as a store's do.
        std::vector<PageRecord> pages;
        pages.push_back(std::move(*page));
        page.reset();
        for (int i = 0; i < 8; ++i) pages.emplace_back();
        ASSERT_TRUE(SealPagePasswords(pages[0], &protection));
        for (const FieldRecord& field : pages[0].fields) EXPECT_TRUE(field.sealed);
        EXPECT_EQ(UnsealValue(pages[0].fields[1].value, protection), secrets[1]);
        EXPECT_EQ(UnsealValue(pages[0].exact->fields[0].value, protection), secrets[2]);
    }
    const size_t holding = test::FreedBlocksHolding();
    const std::string found = test::FirstTextFoundFreed();
    test::SearchFreedBlocksFor(nullptr);
    EXPECT_EQ(holding, 0u) << "first found: " << found;
}

}  // namespace
}  // namespace ew::store
