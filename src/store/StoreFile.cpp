#include "store/StoreFile.h"

#include <new>

#include "store/DataFile.h"

namespace ew::store {

namespace {

std::string DataFilePath(const std::string& directory) {
    // The host's directory text ends with its separator.
    return directory + kDataFileName;
}

SaveResult Save(StoreContext& ctx) {
    SaveResult result = SaveResult::NoDataDirectory;
    ctx.host.WithDataDirectory([&ctx, &result](const std::string* directory) {
        if (!directory) return;
        // The store holds none of the pages of a file that could not be read: writing it
        // would lose them all.
        if (ctx.load == StoreContext::Load::Unreadable) {
            result = SaveResult::UnreadableFileKept;
            return;
        }
        result = SaveResult::CouldNotWrite;
        const std::string path = DataFilePath(*directory);
        std::optional<std::string> image = EncodeStore(ctx.store.Pages(), &ctx.protection);
        if (!image) return;
        // What is on disk now decides, not what was there at load time: another process may
        // have written a newer file since. Passwords need not be unsealed for this look.
        FileRead existing = ctx.files.ReadAll(path);
        if (existing.status == FileRead::Status::Failed) {
            result = SaveResult::UnreadableFileKept;
            return;
        }
        if (existing.Ok()) {
            DecodeResult old = DecodeStore(existing.bytes, nullptr);
            if (old.status == DecodeResult::Status::Newer) {
                result = SaveResult::NewerFileKept;
                return;
            }
            if (old.status == DecodeResult::Status::Damaged &&
                !ReplaceFileAtomically(ctx.files, path + ".bak", existing.bytes)) {
                return;
            }
        }
        if (ReplaceFileAtomically(ctx.files, path, *image)) result = SaveResult::Saved;
    });
    return result;
}

}  // namespace

void LoadStore(StoreContext& ctx) {
    // Built aside and moved in at the end, so that running out of memory halfway leaves the
    // store as it was and not yet loaded, never a part of the file taken for all of it.
    PageStore loaded;
    StoreContext::Load outcome = StoreContext::Load::Loaded;
    ctx.host.WithDataDirectory([&](const std::string* directory) {
        if (!directory) return;
        FileRead file = ctx.files.ReadAll(DataFilePath(*directory));
        if (file.status == FileRead::Status::Failed) {
            outcome = StoreContext::Load::Unreadable;
            return;
        }
        if (!file.Ok()) return;
        DecodeResult decoded = DecodeStore(file.bytes, &ctx.protection);
        for (PageRecord& page : decoded.pages) loaded.AppendPage(std::move(page));
    });
    ctx.store = std::move(loaded);
    ctx.load = outcome;
}

void EnsureStoreLoaded(StoreContext& ctx) {
    if (!ctx.Loaded()) LoadStore(ctx);
}

SaveResult SaveStore(StoreContext& ctx) {
    try {
        return Save(ctx);
    } catch (const std::bad_alloc&) {
        // The image or a copy of the old file did not fit: nothing was replaced (the atomic
        // writer removes its temporary file on every way out), and the user must hear of it.
        return SaveResult::CouldNotWrite;
    }
}

}  // namespace ew::store
