#include "store/StoreFile.h"

#include <new>

#include "store/DataFile.h"
#include "store/Validate.h"

namespace ew::store {

namespace {

std::string DataFilePath(const std::string& directory) {
    // The host's directory text ends with its separator.
    return directory + kDataFileName;
}

// The version from the first four bytes; none when the file is shorter.
std::optional<uint32_t> VersionOf(std::string_view head) {
    ByteReader in(head);
    uint32_t version = 0;
    if (!in.ReadU32(version)) return std::nullopt;
    return version;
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
        if (!SealPasswords(ctx.store.MutablePages(), &ctx.protection)) return;
        std::optional<std::string> image = EncodeStore(ctx.store.Pages(), &ctx.protection);
        if (!image) return;
        // What is on disk now decides, not what was there at load time: another process may
        // have written a newer file since, so its version is read every time.
        const FileRead head = ctx.files.ReadStart(path, 4);
        if (head.status == FileRead::Status::Failed) {
            result = SaveResult::UnreadableFileKept;
            return;
        }
        if (head.Ok()) {
            const std::optional<uint32_t> version = VersionOf(head.bytes);
            if (version && *version > kFormatVersion) {
                result = SaveResult::NewerFileKept;
                return;
            }
            // Its damage is what the last look found while the file is unchanged since;
            // otherwise it is read again (passwords need not be unsealed for this).
            const StoreContext::Disk& seen = ctx.disk;
            const bool unchanged =
                seen.known && seen.present && seen.path == path && seen.stamp == head.stamp;
            std::optional<FileRead> existing;
            bool damaged = unchanged && seen.damaged;
            if (!unchanged || damaged) {
                existing = ctx.files.ReadAll(path);
                if (existing->status == FileRead::Status::Failed) {
                    result = SaveResult::UnreadableFileKept;
                    return;
                }
            }
            if (!unchanged && existing->Ok()) {
                // Judged as the reader would judge it, without building its records.
                const Validation old = ValidateDataFile(existing->bytes);
                if (old.status == DecodeResult::Status::Newer) {
                    result = SaveResult::NewerFileKept;
                    return;
                }
                damaged = old.status == DecodeResult::Status::Damaged;
            }
            if (damaged && existing->Ok() &&
                !ReplaceFileAtomically(ctx.files, path + ".bak", existing->bytes)) {
                return;
            }
        }
        // Nothing after the replace may fail the save: the file holds the store, and the user
        // must hear so. What is needed to remember the file is made first, and a stamp that
        // cannot be read (or does not fit) only makes the next save read the file again.
        StoreContext::Disk after{true, path, true, false, FileStamp{}};
        if (!ReplaceFileAtomically(ctx.files, path, *image)) return;
        result = SaveResult::Saved;
        ctx.disk = StoreContext::Disk{};
        try {
            const FileRead written = ctx.files.Stat(path);
            if (written.Ok()) {
                after.stamp = written.stamp;
                ctx.disk = std::move(after);
            }
        } catch (const std::bad_alloc&) {
        }
    });
    return result;
}

}  // namespace

void LoadStore(StoreContext& ctx) {
    // Built aside and moved in at the end, so that running out of memory halfway leaves the
    // store as it was and not yet loaded, never a part of the file taken for all of it.
    PageStore loaded;
    StoreContext::Load outcome = StoreContext::Load::Loaded;
    StoreContext::Disk disk;
    ctx.host.WithDataDirectory([&](const std::string* directory) {
        if (!directory) return;
        const std::string path = DataFilePath(*directory);
        FileRead file = ctx.files.ReadAll(path);
        if (file.status == FileRead::Status::Failed) {
            outcome = StoreContext::Load::Unreadable;
            return;
        }
        disk.known = true;
        disk.path = path;
        if (!file.Ok()) return;
        disk.present = true;
        disk.stamp = file.stamp;
        // Nothing is unsealed here: a password value is unsealed only when a restore writes it.
        DecodeResult decoded = DecodeStore(file.bytes, nullptr);
        disk.damaged = decoded.status == DecodeResult::Status::Damaged;
        loaded.ReplaceAllPages(std::move(decoded.pages));
    });
    ctx.store = std::move(loaded);
    ctx.load = outcome;
    ctx.disk = std::move(disk);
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
