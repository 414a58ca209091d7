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
    // As above; and a record that has an exact URL must have `exactUrl` (the page's URL as it
    // gave it, where its ANSI form lost something; empty otherwise), A-Z folded, so that two
    // addresses that differ only in characters the code page lacks are two pages. A record
    // without one (from an earlier version, or one whose URL fits the code page) matches by
    // its ANSI URL alone.
    PageRecord* FindPageByUrl(std::string_view url, std::string_view exactUrl);
    const PageRecord* FindPageByUrl(std::string_view url, std::string_view exactUrl) const;

    // Puts a copy of the record at the end.
    void AppendPage(PageRecord record);

    // Removes the first record with `record`'s URL and exact URL, each identical byte for byte
    // (so that of two addresses differing only in characters the code page lacks, the one meant
    // goes); nothing when none has. `record` may be one of this store's own, as FindPageByUrl
    // returns it.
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

// True when `record` is the snapshot of the page at `url` (ANSI), `exactUrl` (as the page gave it
// where its ANSI form lost something; empty otherwise): the rule of FindPageByUrl with both.
bool IsPageAt(const PageRecord& record, std::string_view url, std::string_view exactUrl);

}  // namespace ew::store
