// A data file judged without being read into records: the one reader of the layout
// (LayoutReader.h) with a sink that only counts, so that it finds what DecodeStore finds (the
// version, the damage and where it lies, the complete pages and their fields) without building a
// single record or copying a single text. It takes the bytes in pieces as they come, so that
// `ewdat check` never holds the file whole in memory; a save judges a file that changed since the
// store last looked at it with it.
#pragma once

#include <memory>
#include <string_view>

#include "store/LayoutReader.h"

namespace ew::store {

using Validation = LayoutVerdict;

// Follows the layout through pieces of any size, handed over in file order. Nothing is kept of
// a piece once Take returns.
class PieceValidator {
public:
    PieceValidator() : reader_(sink_) {}
    PieceValidator(const PieceValidator&) = delete;
    PieceValidator& operator=(const PieceValidator&) = delete;
    void Take(std::string_view piece) { reader_.Take(piece); }
    // The verdict once every piece has been taken.
    Validation Finish() { return reader_.Finish(); }

private:
    CountingSink sink_;
    LayoutReader<CountingSink> reader_;
};

Validation ValidateDataFile(std::string_view bytes);

}  // namespace ew::store
