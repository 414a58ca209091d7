#include <memory>
#include <optional>
#include <string>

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

// Writes a field of which a value is sealed: a password's exact value is sealed as its ANSI one
// is, and unsealed with it; an ANSI value that cannot be unsealed is not written, and an exact
// one that cannot be leaves the ANSI value, which could. Kept out of the walk's way: most fields
// are no passwords.
// The unsealed texts are zeroed as they go, however the write ends (PlainText).
void WriteSealed(FormElement& element, const FieldIndex::Field& field,
                 const store::ExactField* texts, store::PasswordSeal& protection) {
    std::optional<store::PlainText> value;
    if (field.sealed) {
        value = store::UnsealValue(field.value, protection);
        if (!value) return;
    }
    std::optional<store::PlainText> exact;
    if (texts && texts->valueSealed) exact = store::UnsealValue(texts->value, protection);
    std::string_view exactText = texts ? std::string_view(texts->value) : "";
    // A sealed exact value that cannot be unsealed leaves the ANSI value.
    if (texts && texts->valueSealed) exactText = exact ? exact->View() : "";
    element.PutValue(value ? value->View() : field.value, exactText);
}

}  // namespace

PageWriter::PageWriter(const store::PageRecord& record)
    : index_(std::make_unique<FieldIndex>(
          record.fields, [](std::string_view type) { return !KeepsItsState(type); })),
      exact_(record.exact) {}

PageWriter::~PageWriter() = default;

void PageWriter::Write(Document& document, store::PasswordSeal& protection) const {
    const FieldIndex& index = *index_;
    const store::ExactTexts* exact = exact_.get();
    // One buffer for each of the two texts serves every element.
    TextSink name;
    TextSink type;
    document.WalkFormElements([&](int32_t ordinal, FormElement& element) {
        // Keys and types match by their ANSI forms, as in files of earlier versions, which
        // hold nothing else.
        name.Clear();
        element.Name(name);
        type.Clear();
        element.Type(type);
        // Of several fields with one key and type each is written in stored order, so that the
        // last one's value remains. A sealed value is unsealed only now, as it is written.
        index.ForEachMatch(ordinal, name.Ansi(), type.Ansi(), [&](const FieldIndex::Field& field) {
            const store::ExactField* texts = exact ? exact->Field(field.place) : nullptr;
            if (field.sealed || (texts && texts->valueSealed)) {
                WriteSealed(element, field, texts, protection);
            } else {
                element.PutValue(field.value, texts ? std::string_view(texts->value) : "");
            }
        });
    });
}

void WritePage(Document& document, const store::PageRecord& record,
               store::PasswordSeal& protection) {
    // The page's script may run inside any call into the page, and may change the store that
    // `record` lies in: the record is not read after the first call. The index holds copies of
    // the fields' texts; the exact texts are never changed once made, and are held by it.
    const PageWriter writer(record);
    writer.Write(document, protection);
}

}  // namespace ew::forms
