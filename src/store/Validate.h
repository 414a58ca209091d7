// A data file judged without being read into records: one pass over its bytes that finds what
// DecodeStore would find (the version, the damage and where it lies, the complete pages and their
// fields), without building a single record or copying a single text. It takes the bytes in
// pieces as they come, so that `ewdat check` never holds the file whole in memory; a save judges
// a file that changed since the store last looked at it with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/DataFile.h"

namespace ew::store {

struct Validation {
    DecodeResult::Status status = DecodeResult::Status::Complete;
    uint32_t version = 0;
    uint64_t pages = 0;   // the complete pages
    uint64_t fields = 0;  // the fields of the complete pages
    // As DecodeResult gives them for a damaged file.
    size_t damageOffset = 0;
    std::string damage;
};

// Follows the layout through pieces of any size, handed over in file order. Nothing is kept of
// a piece once Take returns.
class PieceValidator {
public:
    void Take(std::string_view piece);
    // The verdict once every piece has been taken.
    Validation Finish();

private:
    enum class Next { Version, PageCount, Title, Url, FieldCount, Key, Value, Type, Checked, Done };

    static bool IsText(Next next);
    static const char* NameOf(Next next);
    size_t WholeFields(const unsigned char* p, size_t left);
    void OnNumber(uint32_t value);
    void AfterItem();
    void AfterField();
    void AfterPage();
    void Damage(const std::string& detail);

    Next next_ = Next::Version;
    size_t pos_ = 0;           // bytes taken so far
    unsigned char number_[4];  // a number cut by a piece's end
    size_t numberHave_ = 0;
    uint64_t skip_ = 0;  // bytes of the current text still to pass over
    size_t textAt_ = 0;  // where the current text's length field lies
    uint32_t textLength_ = 0;
    uint32_t pageCount_ = 0;
    uint32_t fieldCount_ = 0;
    uint64_t page_ = 0;   // the page being read, from 1; 0 in the header
    uint64_t field_ = 0;  // the field being read, from 1; 0 outside the fields
    uint64_t trailing_ = 0;  // bytes after the last page
    Validation result_;
};

Validation ValidateDataFile(std::string_view bytes);

}  // namespace ew::store
