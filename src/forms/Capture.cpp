#include <cstring>
#include <utility>

#include "forms/Forms.h"
#include "ui/Texts.h"

namespace ew {

std::string FormatCaptureQuestion(std::string_view title) {
    // The title is spliced in, never handed to a formatter: titles come from web pages, and a
    // "%n" or "%s" in one must not be read as a directive.
    const std::string_view format = texts::kCaptureQuestionFormat;
    const std::string_view placeholder = "% s";
    const size_t at = format.find(placeholder);
    std::string question(format.substr(0, at));
    question += title;
    question += format.substr(at + placeholder.size());
    return question;
}

namespace {

void Capture(DocumentSource& source, store::StoreContext& ctx) {
    std::unique_ptr<Document> document = source.ActiveDocument();
    if (!document) return;

    store::PageRecord record;
    record.url = document->Url();
    record.title = document->Title();
    const bool walked =
        document->WalkInputElements([&record](int32_t ordinal, InputElement& input) {
            // The reads go in this order, as the element is asked for them one after another.
            std::string name = input.Name();
            std::string value = input.Value();
            std::string type = input.Type();
            const int32_t checked = input.Checked();
            store::FieldRecord field;
            field.key = FieldKey(ordinal, name);
            field.type = std::move(type);
            field.value = std::move(value);
            field.checked = checked;
            record.fields.push_back(std::move(field));
        });
    if (!walked || record.url.empty() || record.fields.empty()) return;

    if (const store::PageRecord* found = ctx.store.FindPageByUrl(record.url)) {
        const std::string question = FormatCaptureQuestion(found->title);
        if (ctx.host.ShowMessage(question.c_str(), texts::kYesNoExclamation) == texts::kIdNo)
            return;
        // RemovePage takes the first record with this exact URL: the one just found, since a
        // record ahead of it with that URL would have been found first. It gets a record of its
        // own to compare with, not a reference into the list it is changing.
        store::PageRecord identity;
        identity.url = found->url;
        ctx.store.RemovePage(identity);
    }
    ctx.store.AppendPage(std::move(record));

    if (store::SaveStore(ctx) == store::SaveResult::Saved) {
        ctx.host.ShowMessage(texts::kCaptureStored, texts::kIconInformation);
    } else {
        ctx.host.ShowMessage(texts::kSaveFailed, texts::kIconError);
    }
}

}  // namespace

void CaptureForm(DocumentSource& source, store::StoreContext& ctx) noexcept {
    try {
        Capture(source, ctx);
    } catch (...) {
        // A command ends quietly; what it holds of the page is released on the way out.
    }
}

}  // namespace ew
