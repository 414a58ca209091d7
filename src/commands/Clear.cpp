#include "commands/Commands.h"
#include "commands/SaveAndTell.h"
#include "commands/Texts.h"
#include "spx/Codes.h"

namespace ew::commands {

void Clear(Environment& env) {
    store::StoreContext& ctx = env.store;
    TellingOutOfMemory(ctx, texts::kSaveFailed, [&] {
        LoadAndTell(ctx);
        if (ctx.host.ShowMessage(texts::kClearQuestion, spx::kYesNoExclamation) != spx::kIdYes)
            return;
        ctx.store.RemoveAllPages();
        // The store stays empty in memory either way; the user learns whether the file is too.
        SaveAndTell(ctx, store::StoreChange::Cleared, texts::kClearDone);
    });
}

void About(Environment& env) { env.store.host.ShowMessage(texts::kAbout, spx::kIconInformation); }

}  // namespace ew::commands
