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
        // read again. WritePage reads the record only before its first call into the page,
        // into copies of its own, so that what was stored when the restore began is written
        // whole whatever the store becomes meanwhile; nothing here touches `found` after it.
        // The frames are held here, never changed once made, so that they outlive whatever the
        // store becomes while the top document is written.
        const std::shared_ptr<const store::PageFrames> frames = found->frames;
        {
            const forms::PageWriter top(*found);
            top.Write(*document, ctx.protection);
        }
        if (frames) forms::WriteFrames(*document, *frames, ctx.protection);
    });
}

}  // namespace ew::commands
