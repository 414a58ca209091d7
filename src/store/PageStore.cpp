#include "store/PageStore.h"

#include <algorithm>

namespace ew::store {

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

bool IsPageAt(const PageRecord& record, std::string_view url, std::string_view exactUrl) {
    if (!EqualsIgnoringAsciiCase(record.url, url)) return false;
    // A record with an exact URL was taken from an address with a character the code page
    // lacks; a page without one has none, so the two differ. A record without one may come
    // from an earlier version that kept no exact texts, and is found as it always was.
    const std::string_view stored = record.ExactUrl();
    // One whose exact texts were lost to damage is no earlier version's: its URL may stand for
    // any address that differs from it only in characters the code page lacks.
    if (stored.empty() && record.exact && record.exact->lost) return exactUrl.empty();
    return stored.empty() || EqualsIgnoringAsciiCase(stored, exactUrl);
}

namespace {

template <typename Pages>
auto FindIn(Pages& pages, std::string_view url, const std::string_view* exactUrl)
    -> decltype(&pages.front()) {
    for (auto& page : pages) {
        if (exactUrl ? IsPageAt(page, url, *exactUrl) : EqualsIgnoringAsciiCase(page.url, url))
            return &page;
    }
    return nullptr;
}

}  // namespace

PageRecord* PageStore::FindPageByUrl(std::string_view url) { return FindIn(pages_, url, nullptr); }

const PageRecord* PageStore::FindPageByUrl(std::string_view url) const {
    return FindIn(pages_, url, nullptr);
}

PageRecord* PageStore::FindPageByUrl(std::string_view url, std::string_view exactUrl) {
    return FindIn(pages_, url, &exactUrl);
}

const PageRecord* PageStore::FindPageByUrl(std::string_view url, std::string_view exactUrl) const {
    return FindIn(pages_, url, &exactUrl);
}

void PageStore::AppendPage(PageRecord record) { pages_.push_back(std::move(record)); }

void PageStore::RemovePage(const PageRecord& record) {
    // `record` may be one of pages_ (Capture passes what FindPageByUrl returned): its URLs are
    // read only before the erase, which moves the records after it.
    const std::string_view url = record.url;
    const std::string_view exactUrl = record.ExactUrl();
    auto it = std::find_if(pages_.begin(), pages_.end(), [&](const PageRecord& page) {
        return page.url == url && page.ExactUrl() == exactUrl;
    });
    if (it != pages_.end()) pages_.erase(it);
}

void PageStore::RemoveAllPages() { pages_.clear(); }

}  // namespace ew::store
