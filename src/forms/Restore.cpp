#include "forms/FieldIndex.h"
#include "forms/Forms.h"
#include "store/DataFile.h"
#include "ui/Texts.h"

namespace ew {

namespace {

// Checkboxes and radio buttons keep the state the page gives them: their stored value is the
// same "on" in every snapshot, and their checked state is never written back.
bool IsToggle(std::string_view type) { return type == "checkbox" || type == "radio"; }

void Restore(DocumentSource& source, store::StoreContext& ctx) {
    std::unique_ptr<Document> document = source.ActiveDocument();
    if (!document) return;

    const store::PageRecord* record = ctx.store.FindPageByUrl(document->Url());
    if (!record) {
        ctx.host.ShowMessage(texts::kRestoreNoRecord, texts::kIconError);
        return;
    }
    const FieldIndex index(record->fields);
    document->WalkInputElements([&index, &ctx](int32_t ordinal, InputElement& input) {
        const std::string name = input.Name();
        const std::string type = input.Type();
        // Of several fields with one key and type each is written in stored order, so that the
        // last one's value remains. A sealed value is unsealed only now, as it is written, and
        // one that cannot be unsealed is not written at all.
        index.ForEachMatch(ordinal, name, type, [&input, &ctx](const store::FieldRecord& field) {
            if (IsToggle(field.type)) return;
            if (!field.sealed) {
                input.PutValue(field.value);
            } else if (std::optional<std::string> plain =
                           store::UnsealValue(field.value, ctx.protection)) {
                input.PutValue(*plain);
            }
        });
    });
}

}  // namespace

void RestoreForm(DocumentSource& source, store::StoreContext& ctx) noexcept {
    try {
        Restore(source, ctx);
    } catch (...) {
        // A command ends quietly; what it holds of the page is released on the way out.
    }
}

}  // namespace ew
