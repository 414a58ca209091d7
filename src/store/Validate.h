// A data file judged without being read into records: the one reader of the layout
// (LayoutReader.h) with a sink that ignores what it is shown, then the sections' judge
// (Sections.h), so that it finds what DecodeStore finds (the version, the damage and where it
// lies, the complete pages and their fields, the exact texts and the sections unknown here)
// without building a single record or copying a single text. It takes the pages' bytes in
// pieces as they come, so that a reader of a large file never holds it whole.
#pragma once

#include <string_view>

#include "store/LayoutReader.h"
#include "store/Sections.h"

namespace ew::store {

// Follows the layout through pieces of any size, handed over in file order. Nothing is kept of
// a piece once Take returns.
class PieceValidator {
public:
    explicit PieceValidator(uint64_t totalBytes = kUnknownFileSize) : reader_(sink_, totalBytes) {}
    PieceValidator(const PieceValidator&) = delete;
    PieceValidator& operator=(const PieceValidator&) = delete;
    void Take(std::string_view piece) { reader_.Take(piece); }
    // The verdict once every piece has been taken, the sections read from `file` (the same file).
    FileVerdict Finish(ByteSource& file) {
        FileVerdict verdict = reader_.Finish();
        JudgeSections(file, verdict);
        return verdict;
    }

private:
    IgnoringSink sink_;
    LayoutReader<IgnoringSink> reader_;
};

}  // namespace ew::store
