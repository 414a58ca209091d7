// libFuzzer target for the salvage of a damaged data file: any bytes are searched without a
// crash, an over-read or more memory than the decoder's bound. A complete file gives its pages as
// the reader reads them; every page found lies at its run's bytes exactly as the writer writes it
// and looks like a page the plugin writes; the pages found, written anew, make a complete file
// that salvages to the same pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CountedHeap.h"
#include "SameRecords.h"
#include "store/DataFile.h"
#include "store/Salvage.h"

namespace {

using ew::store::DecodeResult;
using ew::store::FileStatus;
using ew::store::PageRecord;

void Check(bool holds) {
    if (!holds) abort();
}

std::string Image(const std::vector<PageRecord>& pages) {
    return ew::store::EncodeStore(pages, nullptr, /*plainPasswords=*/true).value();
}

bool LooksWritten(const PageRecord& page) {
    auto plain = [](std::string_view text) { return text.find('\0') == std::string_view::npos; };
    if (page.url.empty() || page.fields.empty() || !plain(page.title) || !plain(page.url))
        return false;
    for (const ew::store::FieldRecord& field : page.fields) {
        if (field.checked != 0 && field.checked != -1) return false;
        if (!plain(field.key) || !plain(field.type) || !plain(field.value)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ew::test::StartHeapPeak();
    const ew::store::Salvaged found = ew::store::SalvagePages(bytes);
    ew::test::CheckHeapPeak("the salvage", size);

    if (found.status == FileStatus::Newer) {
        Check(found.pages.empty() && found.runs.empty());
        return 0;
    }
    if (found.status == FileStatus::Complete) {
        Check(ew::test::SameRecords(found.pages, ew::store::DecodeStore(bytes, nullptr).pages));
    } else {
        // Exact texts only where they are bound to pages that all read whole before the damage.
        const bool pagesWhole = ew::store::JudgeDataFile(bytes).pagesWhole;
        for (const PageRecord& page : found.pages)
            Check(LooksWritten(page) && (pagesWhole || !page.exact));
    }

    // Each run holds its pages, one after the other, as the writer writes them.
    const size_t header = Image({}).size();
    size_t next = 0;
    size_t end = header;
    for (const ew::store::SalvagedRun& run : found.runs) {
        Check(run.pages > 0 && run.from >= end && run.to <= size &&
              next + run.pages <= found.pages.size());
        const auto first = found.pages.begin() + static_cast<std::ptrdiff_t>(next);
        std::vector<PageRecord> pages(first, first + static_cast<std::ptrdiff_t>(run.pages));
        for (PageRecord& page : pages) page.exact.reset();  // the addition follows the runs
        Check(Image(pages).substr(header) == bytes.substr(run.from, run.to - run.from));
        next += run.pages;
        end = run.to;
    }
    Check(next == found.pages.size());

    const std::string rewritten = Image(found.pages);
    const ew::store::Salvaged again = ew::store::SalvagePages(rewritten);
    Check(again.status == FileStatus::Complete);
    Check(ew::test::SameRecords(again.pages, found.pages));
    return 0;
}
