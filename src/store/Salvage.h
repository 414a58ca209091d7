// The pages of a damaged data file wherever they lie, for `ewdat salvage`. Past the damage the
// layout gives no way to the start of the next page, so a page is looked for at every offset,
// and only pages that read whole, look like pages the plugin writes and chain to the end of the
// pages are taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/DataFile.h"
#include "store/Records.h"

namespace ew::store {

// Pages found one right after the other, at bytes [from, to) of the file.
struct SalvagedRun {
    size_t from = 0;
    size_t to = 0;
    size_t pages = 0;
};

struct Salvaged {
    // The file as the reader judges it: Complete (its pages are taken as they are), Damaged
    // (pages are looked for at every offset) or Newer (nothing is read).
    FileStatus status = FileStatus::Complete;
    uint32_t version = 0;
    // For a damaged file, as DecodeStore gives them.
    size_t damageOffset = 0;
    std::string damage;
    // In file order, each as the reader reads it without unsealing (a sealed password carried
    // as it is and marked so), and where they lay. Only the pages of a file whose pages all read
    // whole come with their exact texts (those whose entries still stand for them).
    std::vector<PageRecord> pages;
    std::vector<SalvagedRun> runs;
    // The section of frames the file was found to have (its bytes, 0 for none, or where the
    // pages themselves are damaged and nothing after them is read): only pages read before any
    // damage come with their frames, as with their exact texts.
    uint64_t framesBytes = 0;
};

// Every page of a data file's bytes: all of a complete file; of a damaged one, the pages that
// read whole before the damage and look like pages the plugin writes (a URL, at least one field,
// each field's checked 0 or -1, no zero byte in any text), then those that lie whole at some
// offset after them, look so, and chain, each right after the one before, to the end of the
// pages: the file's end, or sections that frame from there to it (FramesAsSections).
Salvaged SalvagePages(std::string_view bytes);

}  // namespace ew::store
