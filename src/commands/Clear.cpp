#include "commands/Commands.h"
#include "commands/Texts.h"
#include "spx/Codes.h"

namespace ew::commands {

void Clear(Environment& env) {
    store::StoreContext& ctx = env.store;
    store::EnsureStoreLoaded(ctx);
    if (ctx.host.ShowMessage(texts::kClearQuestion, spx::kYesNoExclamation) != spx::kIdYes) return;
    ctx.store.RemoveAllPages();
    // The store stays empty in memory either way; the user learns whether the file is too.
    if (store::SaveStore(ctx) == store::SaveResult::Saved) {
        ctx.host.ShowMessage(texts::kClearDone, spx::kIconInformation);
    } else {
        ctx.host.ShowMessage(texts::kSaveFailed, spx::kIconError);
    }
}

void About(Environment& env) { env.store.host.ShowMessage(texts::kAbout, spx::kIconInformation); }

}  // namespace ew::commands
