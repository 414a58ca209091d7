// The store both benchmark programs measure: the native table and the Windows build's timing of
// the real seal under Wine.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/PageStore.h"
#include "store/Records.h"

namespace ew::bench {

// `pages` pages of 20 fields with texts of the lengths forms have; with `passwords`, field 3 of
// each is a password (plain, not sealed), otherwise that field is a text field of the same value.
// With `exact`, every title, URL, key and value holds a character the code page lacks: its ANSI
// form a "?" there, its exact form kept in the addition.
inline std::vector<store::PageRecord> StorePages(int pages, bool passwords = false,
                                                 bool exact = false) {
    std::vector<store::PageRecord> store;
    store.reserve(static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p) {
        store::PageRecord page;
        std::shared_ptr<store::ExactTexts> exactTexts;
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
            if (exact) {
                store::ExactFieldInit texts;
                texts.field = static_cast<uint32_t>(f);
                texts.key = field.key + "\xe7\xae\x80";  // 简
                texts.value = field.value + "\xe7\xae\x80";
                field.key += "?";
                field.value += "?";
                if (!exactTexts) exactTexts = std::make_shared<store::ExactTexts>();
                exactTexts->fields.push_back(std::move(texts));
            }
            page.fields.push_back(std::move(field));
        }
        if (exact) {
            exactTexts->title = page.title.Copy() + " \xe7\xae\x80";
            exactTexts->url = page.url.Copy() + "&\xe7\xae\x80";
            page.title = page.title.Copy() + " ?";
            page.url = page.url.Copy() + "&?";
            page.exact = std::move(exactTexts);
        }
        store.push_back(std::move(page));
    }
    return store;
}

// What a capture does to the store when the page at `index` comes back with a new value in its
// fourth field: the changed copy goes to the end, the old record goes; the save's StoreChange is
// Captured. `sealed`: the value is a password sealed already, which the save carries as it is.
inline void CaptureChangedValue(store::PageStore& store, size_t index, const std::string& value,
                                bool sealed = false) {
    store::PageRecord page = store.Page(index);
    page.fields[3].value = page.fields.Keep(value);
    page.fields[3].sealed = sealed;
    const store::PageRecord& old = store.Page(index);
    store.AppendPage(std::move(page));
    store.RemovePage(old);
}

}  // namespace ew::bench
