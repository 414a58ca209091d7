#include <memory>

#include "commands/Commands.h"
#include "commands/Texts.h"
#include "forms/Page.h"
#include "spx/Codes.h"

namespace ew::commands {

void Restore(Environment& env) {
    store::StoreContext& ctx = env.store;
    store::EnsureStoreLoaded(ctx);
    const std::unique_ptr<forms::Document> document = env.activePage.ActiveDocument();
    if (!document) return;

    const store::PageRecord* record = ctx.store.FindPageByUrl(document->Url());
    if (!record) {
        ctx.host.ShowMessage(texts::kRestoreNoRecord, spx::kIconError);
        return;
    }
    forms::WritePage(*document, *record, ctx.protection);
}

}  // namespace ew::commands
