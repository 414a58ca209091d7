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

        const store::PageRecord* found = ctx.store.FindPageByUrl(document->Url());
        if (!found) {
            // A store that could not be read may well hold this page: saying it has none
            // would be false.
            ctx.host.ShowMessage(ctx.Loaded() ? texts::kRestoreNoRecord : texts::kLoadFailed,
                                 spx::kIconError);
            return;
        }
        // The page's own code runs as its values are written; a copy is written, so that
        // nothing of the store is held across it.
        const store::PageRecord record = *found;
        forms::WritePage(*document, record, ctx.protection);
    });
}

}  // namespace ew::commands
