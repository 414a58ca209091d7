// What every command that uses the store does at its start and at its end: load the store and
// tell of a damaged file first; save the change and tell the user whether the file holds it.
// Internal to the commands.
#pragma once

#include <new>

#include "commands/Commands.h"
#include "commands/Texts.h"
#include "spx/Codes.h"
#include "store/StoreFile.h"

namespace ew::commands {

// Tells the user, once, that a load or a save found the data file damaged, and under which name
// it was kept (or that it could not be).
inline void TellDamage(store::StoreContext& ctx) {
    if (const auto notice = store::TakeDamageNotice(ctx)) {
        ctx.host.ShowMessage(FormatDamageMessage(notice->backup).c_str(), spx::kIconExclamation);
    }
}

// Loads the store unless it is loaded, then tells of a damaged file before anything else.
inline void LoadAndTell(store::StoreContext& ctx) {
    store::EnsureStoreLoaded(ctx);
    TellDamage(ctx);
}

// Saves the store with `change` and shows `done` (information) when the file now holds it, or
// the failed-save message (error) otherwise. The store in memory keeps the change either way.
inline void SaveAndTell(store::StoreContext& ctx, store::StoreChange change, const char* done) {
    const store::SaveResult saved = store::SaveStore(ctx, change);
    // A save that had to read the file again may have found it damaged.
    TellDamage(ctx);
    if (saved == store::SaveResult::Saved) {
        ctx.host.ShowMessage(done, spx::kIconInformation);
    } else {
        ctx.host.ShowMessage(texts::kSaveFailed, spx::kIconError);
    }
}

// Runs `command`; when memory runs out on the way, nothing was stored and the user hears so
// through `message`. The message needs no memory of ours.
template <typename Command>
void TellingOutOfMemory(store::StoreContext& ctx, const char* message, Command&& command) {
    try {
        command();
    } catch (const std::bad_alloc&) {
        ctx.host.ShowMessage(message, spx::kIconError);
    }
}

}  // namespace ew::commands
