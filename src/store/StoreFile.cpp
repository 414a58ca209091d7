#include "store/StoreFile.h"

#include "store/DataFile.h"

namespace ew {

namespace {

std::string DataFilePath(const std::string& directory) {
    // The host's directory text ends with its separator.
    return directory + kDataFileName;
}

}  // namespace

void LoadStore(StoreContext& ctx) {
    ctx.store.RemoveAllPages();
    ctx.loaded = true;
    ctx.host.WithDataDirectory([&ctx](const std::string* directory) {
        if (!directory) return;
        std::optional<std::string> bytes = ctx.files.ReadAll(DataFilePath(*directory));
        if (!bytes) return;
        DecodeResult file = DecodeStore(*bytes, &ctx.protection);
        for (PageRecord& page : file.pages) ctx.store.AppendPage(std::move(page));
    });
}

void EnsureStoreLoaded(StoreContext& ctx) {
    if (!ctx.loaded) LoadStore(ctx);
}

bool SaveStore(StoreContext& ctx) {
    bool saved = false;
    ctx.host.WithDataDirectory([&ctx, &saved](const std::string* directory) {
        if (!directory) return;
        const std::string path = DataFilePath(*directory);
        std::optional<std::string> image = EncodeStore(ctx.store.Pages(), &ctx.protection);
        if (!image) return;
        // What is on disk now decides, not what was there at load time: another process may
        // have written a newer file since. Passwords need not be unsealed for this look.
        if (std::optional<std::string> existing = ctx.files.ReadAll(path)) {
            DecodeResult old = DecodeStore(*existing, nullptr);
            if (old.status == DecodeResult::Status::Newer) return;
            if (old.status == DecodeResult::Status::Damaged &&
                !ReplaceFileAtomically(ctx.files, path + ".bak", *existing)) {
                return;
            }
        }
        saved = ReplaceFileAtomically(ctx.files, path, *image);
    });
    return saved;
}

}  // namespace ew
