#include <memory>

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
        const store::PageRecord* found = ctx.store.FindPageByUrl(url.ansi, url.exact);
        if (!found) {
            // A store that could not be read may well hold this page: saying it has none
            // would be false.
            ctx.host.ShowMessage(ctx.Loaded() ? texts::kRestoreNoRecord : texts::kLoadFailed,
                                 spx::kIconError);
            return;
        }
        // Writing the values asks nothing of the host and shows nothing, so no other command
        // can run and change the store while the record is written from where it lies.
        forms::WritePage(*document, *found, ctx.protection);
    });
}

}  // namespace ew::commands
