#include "ui/Commands.h"

#include "forms/Forms.h"
#include "forms/win/WinDocumentSource.h"
#include "host/Module.h"
#include "ui/Texts.h"

namespace ew {
namespace {

WinDocumentSource ActivePage() {
    return WinDocumentSource(
        [](int code, void* arg, void* out) { return HostQuery(code, arg, out); });
}

// Runs a page command on the host's active page, with the store loaded first; ends quietly
// whatever goes wrong.
void RunOnActivePage(void (*command)(DocumentSource&, store::StoreContext&) noexcept) noexcept {
    try {
        store::StoreContext& ctx = TheStoreContext();
        store::EnsureStoreLoaded(ctx);
        WinDocumentSource source = ActivePage();
        command(source, ctx);
    } catch (...) {
    }
}

}  // namespace

void CaptureForm() noexcept { RunOnActivePage(CaptureForm); }

void RestoreForm() noexcept { RunOnActivePage(RestoreForm); }

void ClearStore() noexcept {
    try {
        store::StoreContext& ctx = TheStoreContext();
        store::EnsureStoreLoaded(ctx);
        if (ctx.host.ShowMessage(texts::kClearQuestion, texts::kYesNoExclamation) != texts::kIdYes)
            return;
        ctx.store.RemoveAllPages();
        // The store stays empty in memory either way; the user learns whether the file is too.
        if (store::SaveStore(ctx) == store::SaveResult::Saved) {
            ctx.host.ShowMessage(texts::kClearDone, texts::kIconInformation);
        } else {
            ctx.host.ShowMessage(texts::kSaveFailed, texts::kIconError);
        }
    } catch (...) {
    }
}

void ShowAbout() noexcept {
    try {
        TheHostServices().ShowMessage(texts::kAbout, texts::kIconInformation);
    } catch (...) {
    }
}

}  // namespace ew
