/*
 * Judges a file already in memory by passing it as one piece.
 */
#include "store/Validate.h"

namespace ew::store {

Validation ValidateDataFile(std::string_view bytes) {
    PieceValidator validator;
    validator.Take(bytes);
    return validator.Finish();
}

}  // namespace ew::store
