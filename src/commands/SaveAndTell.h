// The end of every command that changes the store: save it, then tell the user whether the file
// holds it. Internal to the commands.
#pragma once

#include "commands/Texts.h"
#include "spx/Codes.h"
#include "store/StoreFile.h"

namespace ew::commands {

// Saves the store and shows `done` (information) when the file now holds it, or the failed-save
// message (error) otherwise. The store in memory keeps the change either way.
inline void SaveAndTell(store::StoreContext& ctx, const char* done) {
    if (store::SaveStore(ctx) == store::SaveResult::Saved) {
        ctx.host.ShowMessage(done, spx::kIconInformation);
    } else {
        ctx.host.ShowMessage(texts::kSaveFailed, spx::kIconError);
    }
}

}  // namespace ew::commands
