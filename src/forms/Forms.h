// Capture and restore: the two commands that read a page's INPUT elements into the store and
// write stored values back, over the document interface of Document.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "forms/Document.h"
#include "store/StoreFile.h"

namespace ew {

// The key that ties a stored field to an element: the element's ordinal in the document's
// all-collection, an underscore, and its name ("14_user", "20_" for an unnamed one).
std::string FieldKey(int32_t ordinal, std::string_view name);

// The question that capture asks before it replaces a stored record: texts::kCaptureQuestionFormat
// with `title` in place of its "% s". The title goes in as it is; a '%' in it stays a '%'.
std::string FormatCaptureQuestion(std::string_view title);

// Records every INPUT element of the active page as one record under the page's URL, asking
// before it replaces a stored record of that page, then saves the store and says whether the
// file holds it. Silent when there is no page, no element collection, no input or no URL.
// Never throws.
void CaptureForm(DocumentSource& source, store::StoreContext& ctx) noexcept;

// Writes the values stored for the active page back into its inputs: into each element whose
// key and type equal a stored field's, for every type but "checkbox" and "radio", never a
// password value that could not be unsealed. Reports a page without a record; silent otherwise.
// Changes neither the store nor the file. Never throws.
void RestoreForm(DocumentSource& source, store::StoreContext& ctx) noexcept;

}  // namespace ew
