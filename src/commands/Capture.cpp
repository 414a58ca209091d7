#include <memory>
#include <optional>
#include <utility>

#include "commands/Commands.h"
#include "commands/SaveAndTell.h"
#include "commands/Texts.h"
#include "forms/Page.h"
#include "spx/Codes.h"

namespace ew::commands {

namespace {

// `format` with `text` in place of its "% s". The text is spliced in, never handed to a
// formatter: titles come from web pages, and a "%n" or "%s" in one must not be read as a
// directive.
std::string Spliced(std::string_view format, std::string_view text) {
    const std::string_view placeholder = "% s";
    const size_t at = format.find(placeholder);
    std::string spliced(format.substr(0, at));
    spliced += text;
    spliced += format.substr(at + placeholder.size());
    return spliced;
}

}  // namespace

std::string FormatCaptureQuestion(std::string_view title) {
    return Spliced(texts::kCaptureQuestionFormat, title);
}

std::string FormatDamageMessage(std::string_view backup) {
    if (backup.empty()) return texts::kDamagedFileNotKept;
    return Spliced(texts::kDamagedFileKeptFormat, backup);
}

void Capture(Environment& env) {
    store::StoreContext& ctx = env.store;
    TellingOutOfMemory(ctx, texts::kSaveFailed, [&] {
        LoadAndTell(ctx);
        // Held to the end of the command: the page's objects stay alive through the question,
        // the save and the message that follow the walk.
        const std::unique_ptr<forms::Document> document = env.activePage.ActiveDocument();
        if (!document) return;

        std::optional<store::PageRecord> record = forms::ReadPage(*document);
        if (!record || record->url.empty()) return;
        // The top document's page is what it is without frames; the frames' fields go with it.
        // A frameset's page has no field of its own, and is kept for its frames'.
        forms::ReadFrames(*document, *record);
        if (record->fields.empty() && !record->frames) return;

        // Two addresses that differ only in characters the code page lacks are two pages:
        // where the page's URL lost something, the lookup asks for its exact form too.
        const std::string exactUrl(record->ExactUrl());
        if (const store::PageRecord* found = ctx.store.FindPageByUrl(record->url, exactUrl)) {
            // The question shows the stored title's ANSI form: host messages are ANSI. While
            // the user reads it the host runs on: the panel may be made anew (the store read
            // again), another capture or a clear may run. Nothing of the store is held across
            // it; the page is looked up again once it is answered.
            const std::string question = FormatCaptureQuestion(found->title);
            if (ctx.host.ShowMessage(question.c_str(), spx::kYesNoExclamation) == spx::kIdNo)
                return;
        }
        // RemovePage takes the first record with this URL and exact URL, byte for byte: the one
        // found here, since a record ahead of it with both would have been found first. The new
        // one goes in first, which alone may run out of memory: the store then is as it was.
        const store::PageRecord* found = ctx.store.FindPageByUrl(record->url, exactUrl);
        ctx.store.AppendPage(std::move(*record));
        if (found) ctx.store.RemovePage(*found);
        SaveAndTell(ctx, store::StoreChange::Captured, texts::kCaptureStored);
    });
}

}  // namespace ew::commands
