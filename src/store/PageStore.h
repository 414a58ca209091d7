// The ordered list of page records, in the order of their latest capture.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "store/Records.h"

namespace ew::store {

class PageStore {
public:
    // The first record whose URL equals `url` when the ASCII letters A-Z are compared without
    // regard to case (every other byte must be equal); nullptr when none. The pointer stays
    // valid until the store is next changed.
    PageRecord* FindPageByUrl(std::string_view url);
    const PageRecord* FindPageByUrl(std::string_view url) const;

    // Puts a copy of the record at the end.
    void AppendPage(PageRecord record);

    // Removes the first record equal to `record` (identical URL); nothing when none is.
    void RemovePage(const PageRecord& record);

    void RemoveAllPages();

    // Puts `pages` in place of every record, in their order.
    void ReplaceAllPages(std::vector<PageRecord> pages) { pages_ = std::move(pages); }

    const std::vector<PageRecord>& Pages() const { return pages_; }
    // The records to change in place (a save seals their new passwords); the list keeps its
    // order and length.
    std::vector<PageRecord>& MutablePages() { return pages_; }

    bool Empty() const { return pages_.empty(); }

private:
    std::vector<PageRecord> pages_;
};

// True when a and b are equal with ASCII letters folded (no multibyte-aware folding).
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace ew::store
