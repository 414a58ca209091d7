// The stores that the killed-save writer saves one after another: the store of step n holds
// pages 1 to n, each with a few fields and a password, so that every step's file image is known
// from n alone. After kMaxPages the store starts again from one page.
#pragma once

#include <string>
#include <vector>

#include "store/Records.h"

namespace ew::test::killed_save {

inline constexpr int kMaxPages = 150;

inline int NextStep(int n) { return n >= kMaxPages ? 1 : n + 1; }

inline store::PageRecord Page(int n) {
    store::PageRecord page;
    const std::string tag = std::to_string(n);
    page.url = "https://site" + tag + ".example/sign-in";
    page.title = "Page " + tag;
    for (int f = 0; f < 8; ++f) {
        store::FieldInit field;
        field.key = std::to_string(2 * f + 3) + "_f" + std::to_string(f);
        field.type = f == 0 ? "password" : "text";
        field.value = std::string(120, static_cast<char>('a' + (n + f) % 26)) + tag;
        page.fields.push_back(field);
    }
    return page;
}

inline std::vector<store::PageRecord> Pages(int n) {
    std::vector<store::PageRecord> pages;
    for (int k = 1; k <= n; ++k) pages.push_back(Page(k));
    return pages;
}

}  // namespace ew::test::killed_save
