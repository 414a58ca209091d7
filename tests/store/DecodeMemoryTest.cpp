// The decoder's room is bounded by the file it reads, whatever its counts claim: a page or field
// count above what the file holds costs no more than the pages and fields present. Every
// allocation of this program is counted (CountedHeap.cpp replaces operator new).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CountedHeap.h"
#include "FileBytes.h"
#include "store/DataFile.h"

namespace ew::store {
namespace {

using test::U32;

std::string Header(uint32_t pageCount) { return U32(kFormatVersion) + U32(pageCount); }

// The smallest page (empty title and URL, no fields) and field (empty texts, unchecked).
std::string EmptyPage() { return U32(0) + U32(0) + U32(0); }
std::string EmptyField() { return U32(0) + U32(0) + U32(0) + U32(0); }

std::string Times(const std::string& piece, size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(DecodeMemoryTest, CountsAboveWhatTheFileHoldsStayWithinTheBound) {
    // Enough entries that the bound's constant part hides nothing.
    constexpr size_t kN = 20000;
    const std::string pages = Times(EmptyPage(), kN);
    const std::string fields = Times(EmptyField(), kN);
    auto onePage = [&fields](uint32_t pageCount, uint32_t fieldCount) {
        return Header(pageCount) + U32(0) + U32(0) + U32(fieldCount) + fields;
    };
    struct Case {
        const char* what;
        std::string file;
        size_t pagesRead;
        FileStatus status = FileStatus::Damaged;
    } cases[] = {
        // The page after the last one present starts when the list is exactly full.
        {"one page more than present", Header(kN + 1) + pages, kN},
        {"one page more, and a piece of it", Header(kN + 1) + pages + std::string(11, '\0'), kN},
        {"the largest page count", Header(0xFFFFFFFF) + pages, kN},
        {"one field more than present", onePage(1, kN + 1), 0},
        {"the largest field count", onePage(1, 0xFFFFFFFF), 0},
        // The page list's room for what the file could hold, then the field list's doubled.
        {"both counts too high", onePage(0xFFFFFFFF, kN + 1), 0},
        {"every count right", Header(kN) + pages, kN, FileStatus::Complete},
    };
    for (const Case& c : cases) {
        test::StartHeapPeak();
        const DecodeResult result = DecodeStore(c.file, nullptr);
        const size_t peak = test::HeapPeak();
        EXPECT_EQ(result.verdict.status, c.status) << c.what;
        EXPECT_EQ(result.pages.size(), c.pagesRead) << c.what;
        EXPECT_LE(peak, test::DecodeMemoryBound(c.file.size()))
            << c.what << ": " << double(peak) / double(c.file.size()) << " bytes per byte";
    }
}

// Pages of texts longer than a string keeps in itself, and types both known and not: every page
// reads back as it was written, within the bound that any decode keeps.
TEST(DecodeMemoryTest, PagesReadBackWholeWithinTheBound) {
    constexpr size_t kPages = 500;
    std::vector<PageRecord> pages(kPages);
    for (size_t p = 0; p < kPages; ++p) {
        pages[p].title = "The title of page number " + std::to_string(p) + std::string(300, 't');
        pages[p].url = "https://www.example.test/section/" + std::to_string(p) + "/login.html";
        for (int f = 0; f < 20; ++f) {
            pages[p].fields.emplace_back(std::to_string(f) + "_name of field",
                                         f % 2 ? "text" : "x-own",
                                         "the value of field " + std::to_string(f), f % 3 ? 0 : -1);
        }
    }
    const std::string file = *EncodeStore(pages, nullptr);
    test::StartHeapPeak();
    const DecodeResult result = DecodeStore(file, nullptr);
    const size_t peak = test::HeapPeak();
    ASSERT_EQ(result.verdict.status, FileStatus::Complete);
    ASSERT_EQ(result.pages.size(), kPages);
    for (size_t p = 0; p < kPages; ++p) {
        EXPECT_EQ(result.pages[p].title, pages[p].title) << p;
        EXPECT_EQ(result.pages[p].url, pages[p].url) << p;
        EXPECT_EQ(result.pages[p].fields, pages[p].fields) << p;
    }
    EXPECT_LE(peak, test::DecodeMemoryBound(file.size()));
}

}  // namespace
}  // namespace ew::store
