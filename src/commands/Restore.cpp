#include <memory>
#include <optional>

#include "commands/Commands.h"
#include "commands/SaveAndTell.h"
#include "commands/Texts.h"
#include "forms/Page.h"
#include "spx/Codes.h"

namespace ew::commands {

void Restore(Environment& env) {
    store::StoreContext& ctx = env.store;
    TellingOutOfMemory(ctx, texts::kLoadFailed, [&] {
        LoadAndTell(ctx);
        const std::unique_ptr<forms::Document> document = env.activePage.ActiveDocument();
        if (!document) return;

        const forms::PageText url = document->Url();
        const store::PageRecord* const found = ctx.store.FindPageByUrl(url.ansi, url.exact);
        if (!found) {
            // A store that could not be read may well hold this page: saying it has none
            // would be false.
            ctx.host.ShowMessage(ctx.Loaded() ? texts::kRestoreNoRecord : texts::kLoadFailed,
                                 spx::kIconError);
            return;
        }
        // The page's script runs inside every call into the page: a handler of a value's change
        // may run capture, clear or restore, or put up a box whose message loop lets the user
        // do so in another window of the host, and the panel may be made anew and the store
        // read again. The writers take the record, its frames' records too, into copies of
        // their own when they are made, before the first call into the page, so that what was
        // stored when the restore began is written whole whatever the store becomes meanwhile;
        // nothing here touches `found` after that.
        const forms::PageWriter top(*found);
        std::optional<forms::FramesWriter> frames;
        if (found->frames) frames.emplace(*found->frames);
        top.Write(*document, ctx.protection);
        if (frames) frames->Write(*document, ctx.protection);
    });
}

}  // namespace ew::commands
