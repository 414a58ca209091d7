#include "store/Salvage.h"

#include <utility>

#include "store/Validate.h"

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

}  // namespace

Salvaged SalvagePages(std::string_view bytes) {
    Salvaged found;
    // Judged first without its records, so that a damaged file is not held twice.
    Validation file = ValidateDataFile(bytes);
    found.status = file.status;
    found.version = file.version;
    const std::string header = OnePageHeader();
    if (file.status == DecodeResult::Status::Newer) return found;
    if (file.status == DecodeResult::Status::Complete) {
        // With their exact texts, where an addition after them holds those.
        found.pages = DecodeStore(bytes, nullptr).pages;
        const size_t pagesEnd = bytes.size() - static_cast<size_t>(file.additionBytes);
        if (!found.pages.empty())
            found.runs.push_back({header.size(), pagesEnd, found.pages.size()});
        return found;
    }
    found.damageOffset = file.damageOffset;
    found.damage = std::move(file.damage);

    std::string one = header;
    for (size_t at = header.size(); at < bytes.size();) {
        const size_t end = PageEndAt(bytes, at);
        if (end == 0) {
            ++at;
            continue;
        }
        // The page read by the reader behind a header of its own, as a load would read it.
        one.resize(header.size());
        one.append(bytes.substr(at, end - at));
        DecodeResult page = DecodeStore(one, nullptr);
        if (page.status != DecodeResult::Status::Complete || page.pages.size() != 1 ||
            !TextsHoldNoZero(page.pages[0])) {
            ++at;
            continue;
        }
        found.pages.push_back(std::move(page.pages[0]));
        if (!found.runs.empty() && found.runs.back().to == at) {
            found.runs.back().to = end;
            ++found.runs.back().pages;
        } else {
            found.runs.push_back({at, end, 1});
        }
        at = end;
    }
    return found;
}

}  // namespace ew::store
