#include "store/Salvage.h"

#include <algorithm>
#include <utility>

#include "store/Sections.h"

namespace ew::store {

namespace {

// The header of a file of one page, as the writer makes it: the image of one empty page without
// that page (as long as the header of a file of none). Written through the writer's smallest
// buffer, which is all that two headers need.
std::string OnePageHeader() {
    constexpr size_t kSmallPieces = 64;
    std::string none;
    std::string one;
    StringFile noneFile(none);
    StringFile oneFile(one);
    WriteStore({}, noneFile, kSmallPieces);
    WriteStore({PageRecord{}}, oneFile, kSmallPieces);
    return one.substr(0, none.size());
}

// Where the page at `offset` ends when its layout lies there whole with an address, at least one
// field and each field's checked 0 or -1; 0 when not. Only the lengths are read, never a text's
// bytes, so that random bytes, whose lengths now and then fit the file, cost little to pass.
size_t PageEndAt(std::string_view bytes, size_t offset) {
    ByteReader in(bytes);
    in.Rewind(offset);
    auto skipText = [&in](bool mayBeEmpty) {
        uint32_t length = 0;
        return in.ReadU32(length) && (mayBeEmpty || length > 0) && in.ReadBytes(length);
    };
    uint32_t fields = 0;
    if (!skipText(true) || !skipText(false) || !in.ReadU32(fields) || fields == 0) return 0;
    for (uint32_t field = 0; field < fields; ++field) {
        uint32_t checked = 0;
        if (!skipText(true) || !skipText(true) || !skipText(true) || !in.ReadU32(checked)) return 0;
        // A page's check box is checked (-1) or not (0).
        if (checked != 0 && checked != 0xFFFFFFFFu) return 0;
    }
    return in.Offset();
}

// The plugin's texts are strings of the page, which end at a zero byte.
bool HoldsNoZero(std::string_view text) { return text.find('\0') == std::string_view::npos; }

bool TextsHoldNoZero(const PageRecord& page) {
    if (!HoldsNoZero(page.title) || !HoldsNoZero(page.url)) return false;
    for (const FieldRecord& field : page.fields) {
        if (!HoldsNoZero(field.key) || !HoldsNoZero(field.type) || !HoldsNoZero(field.value))
            return false;
    }
    return true;
}

// Whether a page read whole looks like one the plugin writes: a URL, at least one field, each
// field checked or not, no zero byte in a text.
bool LooksWritten(const PageRecord& page) {
    // A frameset's page has no field of its own: its frames' fields are what it holds.
    const bool holds = !page.fields.empty() || (page.frames && !page.frames->empty());
    if (page.url.empty() || !holds || !TextsHoldNoZero(page)) return false;
    for (const FieldRecord& field : page.fields) {
        if (field.checked != 0 && field.checked != -1) return false;
    }
    return true;
}

// A page taken from bytes [from, to): it goes on the last run when it follows it.
void AddToRuns(std::vector<SalvagedRun>& runs, uint64_t from, uint64_t to) {
    if (!runs.empty() && runs.back().to == from) {
        runs.back().to = static_cast<size_t>(to);
        ++runs.back().pages;
        return;
    }
    runs.push_back({static_cast<size_t>(from), static_cast<size_t>(to), 1});
}

// A page found at some offset of a damaged file: where it lies.
struct Found {
    uint64_t from = 0;
    uint64_t to = 0;
};

// Every page that lies whole from some offset at or after `from` and looks like one the plugin
// writes, by rising offset, each read as a load would read it (`read`, by its index).
std::vector<Found> PagesFrom(std::string_view bytes, size_t from, const std::string& header,
                             std::vector<PageRecord>& read) {
    std::vector<Found> found;
    std::string one = header;
    for (size_t at = std::max(from, header.size()); at < bytes.size(); ++at) {
        const size_t end = PageEndAt(bytes, at);
        if (end == 0) continue;
        // The page read by the reader behind a header of its own, as a load would read it.
        one.resize(header.size());
        one.append(bytes.substr(at, end - at));
        DecodeResult page = DecodeStore(one, nullptr);
        if (page.verdict.status != FileStatus::Complete || page.pages.size() != 1 ||
            !TextsHoldNoZero(page.pages[0])) {
            continue;
        }
        found.push_back({at, end});
        read.push_back(std::move(page.pages[0]));
    }
    return found;
}

}  // namespace

Salvaged SalvagePages(std::string_view bytes) {
    Salvaged found;
    const FileVerdict file = JudgeDataFile(bytes);
    found.status = file.status;
    found.version = file.version;
    found.framesBytes = file.framesBytes;
    const std::string header = OnePageHeader();
    if (file.status == FileStatus::Newer) return found;
    // The pages that read whole in their order, with the exact texts that still stand for them.
    DecodeResult counted = DecodeStore(bytes, nullptr);
    const bool complete = file.status == FileStatus::Complete;
    for (size_t index = 0; index < counted.pages.size(); ++index) {
        PageRecord& page = counted.pages[index];
        // In a damaged file, only what looks like a page the plugin writes is taken.
        if (!complete && !LooksWritten(page)) continue;
        // Recovered as the file carries them: a page whose exact texts were lost has its texts
        // in the code page alone, as every page found after the damage has.
        if (page.exact && page.exact->lost) page.exact.reset();
        found.pages.push_back(std::move(page));
        AddToRuns(found.runs, file.PageStart(index), file.PageEnd(index));
    }
    if (complete) return found;
    found.damageOffset = file.damageOffset;
    found.damage = file.damage;

    // After them, where the layout gives no way on, the pages that chain, each one right after
    // the one before, to the end of the pages: the file's end, or sections that frame from there
    // to it. A page made to look like one inside a text of another ends inside that page, where
    // no page follows it; a chain of such pages never reaches the end.
    std::vector<PageRecord> read;
    const std::vector<Found> candidates = PagesFrom(bytes, file.pagesEnd, header, read);
    BytesInMemory source(bytes);
    std::vector<bool> chained(candidates.size(), false);
    for (size_t i = candidates.size(); i-- > 0;) {
        const uint64_t end = candidates[i].to;
        auto next =
            std::lower_bound(candidates.begin() + static_cast<std::ptrdiff_t>(i), candidates.end(),
                             end, [](const Found& c, uint64_t at) { return c.from < at; });
        if (next != candidates.end() && next->from == end) {
            chained[i] = chained[static_cast<size_t>(next - candidates.begin())];
        } else {
            chained[i] = end == bytes.size() || FramesAsSections(source, end);
        }
    }
    size_t at = 0;
    while (at < candidates.size() && !chained[at]) ++at;
    for (uint64_t next = at < candidates.size() ? candidates[at].from : 0; at < candidates.size();
         ++at) {
        if (candidates[at].from != next) continue;
        found.pages.push_back(std::move(read[at]));
        AddToRuns(found.runs, candidates[at].from, candidates[at].to);
        next = candidates[at].to;
    }
    return found;
}

}  // namespace ew::store
