// `ewdat check`'s reading of a data file: one pass over its bytes that finds what the plugin's
// reader would find (the version, the damage and where it lies, the complete pages and their
// fields), without building a single record or copying a single text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/DataFile.h"

namespace ew::ewdat {

struct Validation {
    store::DecodeResult::Status status = store::DecodeResult::Status::Complete;
    uint32_t version = 0;
    uint64_t pages = 0;   // the complete pages
    uint64_t fields = 0;  // the fields of the complete pages
    // As store::DecodeResult gives them for a damaged file.
    size_t damageOffset = 0;
    std::string damage;
};

Validation ValidateDataFile(std::string_view bytes);

}  // namespace ew::ewdat
