#include <optional>

#include "forms/FieldIndex.h"
#include "forms/Page.h"
#include "store/DataFile.h"

namespace ew::forms {

namespace {

// Checkboxes and radio buttons keep the state the page gives them: their stored value is the
// same "on" in every snapshot, and their checked state is never written back.
bool IsToggle(std::string_view type) { return type == "checkbox" || type == "radio"; }

}  // namespace

void WritePage(Document& document, const store::PageRecord& record,
               store::DataProtection& protection) {
    const FieldIndex index(record.fields);
    document.WalkInputElements([&index, &protection](int32_t ordinal, InputElement& input) {
        const std::string name = input.Name();
        const std::string type = input.Type();
        // Of several fields with one key and type each is written in stored order, so that the
        // last one's value remains. A sealed value is unsealed only now, as it is written, and
        // one that cannot be unsealed is not written at all.
        index.ForEachMatch(ordinal, name, type,
                           [&input, &protection](const store::FieldRecord& field) {
                               if (IsToggle(field.type)) return;
                               if (!field.sealed) {
                                   input.PutValue(field.value);
                               } else if (std::optional<std::string> plain =
                                              store::UnsealValue(field.value, protection)) {
                                   input.PutValue(*plain);
                               }
                           });
    });
}

}  // namespace ew::forms
