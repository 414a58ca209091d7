#include "forms/Page.h"

namespace ew::forms {

namespace {

// Checkboxes and radio buttons keep the state the page gives them: their stored value is the
// same "on" in every snapshot, and their checked state is never written back.
bool IsToggle(const std::string& type) { return type == "checkbox" || type == "radio"; }

}  // namespace

void WritePage(Document& document, const store::PageRecord& record) {
    document.WalkInputElements([&record](int32_t ordinal, InputElement& input) {
        const std::string key = FieldKey(ordinal, input.Name());
        const std::string type = input.Type();
        // Every field is compared with every element, so that of several fields with one key
        // and type each is written in stored order and the last one's value remains.
        for (const store::FieldRecord& field : record.fields) {
            if (field.key == key && field.type == type && !IsToggle(field.type) && !field.sealed)
                input.PutValue(field.value);
        }
    });
}

}  // namespace ew::forms
