#include <optional>

#include "forms/FieldIndex.h"
#include "forms/Page.h"
#include "store/DataFile.h"

namespace ew::forms {

namespace {

// Checkboxes and radio buttons keep the state the page gives them: their stored value is the
// same "on" in every snapshot, and their checked state is never written back. A list of several
// choices is kept as well: its stored value is only the first of them, and writing it would
// leave that one alone chosen.
bool KeepsItsState(std::string_view type) {
    return type == "checkbox" || type == "radio" || type == "select-multiple";
}

}  // namespace

void WritePage(Document& document, const store::PageRecord& record,
               store::DataProtection& protection) {
    const FieldIndex index(record.fields);
    document.WalkFormElements([&index, &protection](int32_t ordinal, FormElement& element) {
        const std::string name = element.Name();
        const std::string type = element.Type();
        // Of several fields with one key and type each is written in stored order, so that the
        // last one's value remains. A sealed value is unsealed only now, as it is written, and
        // one that cannot be unsealed is not written at all.
        index.ForEachMatch(ordinal, name, type,
                           [&element, &protection](const store::FieldRecord& field) {
                               if (KeepsItsState(field.type)) return;
                               if (!field.sealed) {
                                   element.PutValue(field.value);
                               } else if (std::optional<std::string> plain =
                                              store::UnsealValue(field.value, protection)) {
                                   element.PutValue(*plain);
                               }
                           });
    });
}

}  // namespace ew::forms
