// Whole-record equality for tests: every field of every page, where PageRecord's own == compares
// URLs only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/DataFile.h"
#include "store/PasswordSeal.h"
#include "store/Records.h"

namespace ew::test {

inline bool SameField(const store::FieldRecord& x, const store::FieldRecord& y) {
    return x.key == y.key && x.type == y.type && x.value == y.value && x.checked == y.checked &&
           x.sealed == y.sealed;
}

inline bool SameExact(const store::PageRecord& a, const store::PageRecord& b) {
    const bool none = !a.exact || a.exact->Empty();
    if (none != (!b.exact || b.exact->Empty())) return false;
    if (none) return true;
    const store::ExactTexts& x = *a.exact;
    const store::ExactTexts& y = *b.exact;
    if (x.title != y.title || x.url != y.url || x.fields.size() != y.fields.size()) return false;
    for (size_t f = 0; f < x.fields.size(); ++f) {
        const store::ExactField& p = x.fields[f];
        const store::ExactField& q = y.fields[f];
        if (p.field != q.field || p.key != q.key || p.type != q.type || p.value != q.value ||
            p.valueSealed != q.valueSealed)
            return false;
    }
    return true;
}

inline bool SamePage(const store::PageRecord& a, const store::PageRecord& b);

// The frames of two pages: the same paths, each frame's page the same.
inline bool SameFrames(const store::PageRecord& a, const store::PageRecord& b) {
    const bool none = !a.frames || a.frames->empty();
    if (none != (!b.frames || b.frames->empty())) return false;
    if (none) return true;
    if (a.frames->size() != b.frames->size()) return false;
    for (size_t f = 0; f < a.frames->size(); ++f) {
        const store::FrameRecord& x = (*a.frames)[f];
        const store::FrameRecord& y = (*b.frames)[f];
        if (x.path != y.path || !SamePage(x.page, y.page)) return false;
    }
    return true;
}

inline bool SamePage(const store::PageRecord& a, const store::PageRecord& b) {
    if (a.title != b.title || a.url != b.url || a.fields.size() != b.fields.size()) return false;
    if (!SameExact(a, b) || !SameFrames(a, b)) return false;
    for (size_t f = 0; f < a.fields.size(); ++f) {
        if (!SameField(a.fields[f], b.fields[f])) return false;
    }
    return true;
}

inline bool SameRecords(const std::vector<store::PageRecord>& a,
                        const std::vector<store::PageRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t p = 0; p < a.size(); ++p) {
        if (!SamePage(a[p], b[p])) return false;
    }
    return true;
}

// The pages with every value that `seal` can unseal in its plain form: a save seals the store's
// passwords in place (and a load keeps them sealed), so stores are compared by what they hold.
inline std::vector<store::PageRecord> Unsealed(std::vector<store::PageRecord> pages,
                                               store::PasswordSeal& seal) {
    for (store::PageRecord& page : pages) {
        for (store::FieldRecord& field : page.fields) {
            if (!field.sealed) continue;
            if (std::optional<store::PlainText> plain = store::UnsealValue(field.value, seal)) {
                field.value = page.fields.Keep(*plain);
                field.sealed = false;
            }
        }
        // And so are the frames' values.
        if (page.frames) {
            auto frames = std::make_shared<store::PageFrames>(*page.frames);
            for (store::FrameRecord& frame : *frames)
                frame.page = std::move(Unsealed({frame.page}, seal)[0]);
            page.frames = std::move(frames);
        }
        // And so are the exact password values.
        if (!page.exact) continue;
        auto exact = std::make_shared<store::ExactTexts>(*page.exact);
        for (store::ExactField& field : exact->fields) {
            if (!field.valueSealed) continue;
            if (std::optional<store::PlainText> plain = store::UnsealValue(field.value, seal)) {
                field.value = exact->fields.Keep(*plain);
                field.valueSealed = false;
            }
        }
        page.exact = std::move(exact);
    }
    return pages;
}

}  // namespace ew::test
