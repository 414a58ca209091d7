// Whole-record equality for tests: every field of every page, where PageRecord's own == compares
// URLs only.
#pragma once

#include <vector>

#include "store/Records.h"

namespace ew::test {

inline bool SameField(const store::FieldRecord& x, const store::FieldRecord& y) {
    return x.key == y.key && x.type == y.type && x.value == y.value && x.checked == y.checked &&
           x.sealed == y.sealed;
}

inline bool SamePage(const store::PageRecord& a, const store::PageRecord& b) {
    if (a.title != b.title || a.url != b.url || a.fields.size() != b.fields.size()) return false;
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

}  // namespace ew::test
