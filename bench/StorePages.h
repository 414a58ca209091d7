// The store both benchmark programs measure: the native table and the Windows build's timing of
// the real seal under Wine.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "store/Records.h"

namespace ew::bench {

// `pages` pages of 20 fields with texts of the lengths forms have; with `passwords`, field 3 of
// each is a password (plain, not sealed), otherwise that field is a text field of the same value.
inline std::vector<store::PageRecord> StorePages(int pages, bool passwords = false) {
    std::vector<store::PageRecord> store;
    store.reserve(static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p) {
        store::PageRecord page;
        page.title = "Page number " + std::to_string(p) + " of the benchmark store";
        page.url = "https://www.example.com/section/" + std::to_string(p) + "/login.html?x=1";
        for (int f = 0; f < 20; ++f) {
            store::FieldInit field;
            field.key = std::to_string(f + 10) + "_field" + std::to_string(f);
            field.type = f % 5 == 0 ? "checkbox" : "text";
            field.value = "value of field " + std::to_string(f);
            field.checked = f % 5 == 0 ? -1 : 0;
            if (f == 3) {
                field.type = passwords ? "password" : "text";
                field.value = "secret " + std::to_string(p);
            }
            page.fields.push_back(std::move(field));
        }
        store.push_back(std::move(page));
    }
    return store;
}

}  // namespace ew::bench
