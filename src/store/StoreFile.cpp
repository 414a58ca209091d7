#include "store/StoreFile.h"

#include <new>
#include <optional>
#include <utility>

#include "store/DataFile.h"
#include "store/Salvage.h"

namespace ew::store {

namespace {

// How long a save waits for another process's save to end before it gives up. A save of a very
// large store takes well under a second.
constexpr unsigned kLockWaitMilliseconds = 10000;

std::string DataFilePath(const std::string& directory) {
    // The host's directory text ends with its separator.
    return directory + kDataFileName;
}

// How many backup names a damaged file may be kept under: "PATH.bak", then "PATH.bak.1" up to
// this less one. Each is passed over only for a better backup or a name that cannot be written.
constexpr int kBackupNames = 100;

// The pages that salvage recovers from a file's bytes: every complete page, wherever it lies.
size_t RecoverablePages(std::string_view bytes) { return SalvagePages(bytes).pages.size(); }

std::string FileNameOf(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// `pages` (a file's, as read) with the change that the store's command made.
void Replay(StoreChange change, const PageStore& store, std::vector<PageRecord>& pages) {
    switch (change) {
        case StoreChange::Cleared:
            pages.clear();
            return;
        case StoreChange::Captured: {
            if (store.Pages().empty()) return;
            const PageRecord& snapshot = store.Pages().back();
            for (auto it = pages.begin(); it != pages.end(); ++it) {
                if (IsPageAt(*it, snapshot.url, snapshot.ExactUrl())) {
                    pages.erase(it);
                    break;
                }
            }
            pages.push_back(snapshot);
            return;
        }
        case StoreChange::Whole:
            return;
    }
}

// A damaged file found by a load or a save, under the lock: kept as a backup (where it is kept
// already, KeepBackup finds it there), and told once, unless these very bytes were told of
// already (a save after the load that found them).
void KeepAndTell(StoreContext& ctx, const std::string& path, std::string&& damaged) {
    const std::optional<std::string> backup = KeepBackup(ctx.files, path, damaged);
    if (damaged == ctx.damagedTold) return;
    ctx.damageToTell = StoreContext::DamageNotice{backup ? *backup : std::string()};
    ctx.damagedTold = std::move(damaged);
}

SaveResult SaveLocked(StoreContext& ctx, const std::string& path, StoreChange change) {
    // The file as it is now decides, never what this process saw of it before: another process
    // may have written it since, also leaving its size and time as they were.
    FileRead existing = ctx.files.ReadAll(path);
    if (existing.status == FileRead::Status::Failed) return SaveResult::UnreadableFileKept;
    std::vector<PageRecord> pages;
    if (existing.Ok()) {
        DecodeResult read = DecodeStore(existing.bytes, nullptr);
        if (read.status == DecodeResult::Status::Newer) return SaveResult::NewerFileKept;
        if (read.status == DecodeResult::Status::Damaged) {
            KeepAndTell(ctx, path, std::move(existing.bytes));
        }
        pages = std::move(read.pages);
    }
    existing.bytes = std::string();
    const bool replay = change != StoreChange::Whole;
    if (replay) {
        Replay(change, ctx.store, pages);
    } else {
        pages.clear();
    }

    // The file is written as the pages carry their values, piece by piece, with no image of it
    // in memory; each page's passwords are sealed just before the page is written (one pass over
    // the store), and one that cannot be sealed fails the save with nothing replaced.
    std::vector<PageRecord>& written = replay ? pages : ctx.store.MutablePages();
    const FileDone done = ReplaceFileAtomically(ctx.files, path, [&written, &ctx](NewFile& out) {
        return WriteStore(written, out, size_t{1} << 20, [&written, &ctx](size_t index) {
            return SealPagePasswords(written[index], &ctx.protection);
        });
    });
    if (!done) return SaveResult::CouldNotWrite;
    if (replay) ctx.store.ReplaceAllPages(std::move(pages));
    // The damaged file is gone: one found again later is news.
    ctx.damagedTold = std::string();
    return SaveResult::Saved;
}

SaveResult Save(StoreContext& ctx, StoreChange change) {
    SaveResult result = SaveResult::NoDataDirectory;
    ctx.host.WithDataDirectory([&](const std::string* directory) {
        if (!directory) return;
        // The store holds none of the pages of a file that this process could not read, or
        // never read: writing it would lose them all.
        if (!ctx.Loaded()) {
            result = SaveResult::UnreadableFileKept;
            return;
        }
        const std::string path = DataFilePath(*directory);
        FileDone locked;
        const std::unique_ptr<FileLock> lock =
            ctx.files.Lock(LockPathOf(path), kLockWaitMilliseconds, locked);
        if (!lock) {
            result = SaveResult::CouldNotWrite;
            return;
        }
        result = SaveLocked(ctx, path, change);
    });
    return result;
}

void Load(StoreContext& ctx) {
    // Built aside and moved in at the end, so that running out of memory halfway leaves the
    // store as it was and not loaded, never a part of the file taken for all of it.
    std::optional<DecodeResult> decoded;
    StoreContext::Load outcome = StoreContext::Load::NotYet;
    ctx.host.WithDataDirectory([&](const std::string* directory) {
        if (!directory) return;
        const std::string path = DataFilePath(*directory);
        // Read whole, and decoded from what the read gave: a file that changes meanwhile is read
        // as one state of it, never as a size of one and the bytes of another.
        FileRead file = ctx.files.ReadAll(path);
        if (file.status == FileRead::Status::Failed) {
            outcome = StoreContext::Load::Unreadable;
            return;
        }
        outcome = StoreContext::Load::Loaded;
        if (!file.Ok()) return;
        // Nothing is unsealed here: a password value is unsealed only when a restore writes it.
        decoded = DecodeStore(file.bytes, nullptr);
        if (decoded->status != DecodeResult::Status::Damaged) return;
        // Kept now, so that the user, told of the damage, finds the backup there. Under the lock
        // the file is read again, as a save would read it: what is kept and loaded is the file
        // as it is then. Without the lock the save that would replace the file keeps it.
        try {
            FileDone locked;
            const std::unique_ptr<FileLock> lock =
                ctx.files.Lock(LockPathOf(path), kLockWaitMilliseconds, locked);
            if (!lock) return;
            FileRead now = ctx.files.ReadAll(path);
            if (now.status == FileRead::Status::Failed) return;
            if (!now.Ok()) {
                decoded.reset();
                return;
            }
            if (now.bytes != file.bytes) decoded = DecodeStore(now.bytes, nullptr);
            if (decoded->status == DecodeResult::Status::Damaged)
                KeepAndTell(ctx, path, std::move(now.bytes));
        } catch (const std::bad_alloc&) {
            // The pages read stay read; the save keeps the backup or fails.
        }
    });
    // A load empties the store first, also when it reads nothing; the store then mirrors no
    // file, and the next command loads again.
    std::vector<PageRecord> pages;
    if (decoded && decoded->status != DecodeResult::Status::Newer)
        pages = std::move(decoded->pages);
    ctx.store.ReplaceAllPages(std::move(pages));
    ctx.load = outcome;
}

}  // namespace

std::string LockPathOf(const std::string& path) { return path + ".lock"; }

void LoadStore(StoreContext& ctx) {
    try {
        Load(ctx);
    } catch (const std::bad_alloc&) {
        // The file did not fit: the store is no mirror of it, and no save may replace it.
        ctx.load = StoreContext::Load::Unreadable;
    }
}

void EnsureStoreLoaded(StoreContext& ctx) {
    if (!ctx.Loaded()) LoadStore(ctx);
}

std::optional<StoreContext::DamageNotice> TakeDamageNotice(StoreContext& ctx) {
    return std::exchange(ctx.damageToTell, std::nullopt);
}

std::optional<std::string> KeepBackup(Files& files, const std::string& path,
                                      std::string_view damaged) {
    const size_t recoverable = RecoverablePages(damaged);
    for (int n = 0; n < kBackupNames; ++n) {
        const std::string name = path + ".bak" + (n == 0 ? "" : "." + std::to_string(n));
        const FileRead there = files.ReadAll(name);
        if (there.Ok()) {
            if (there.bytes == damaged) return FileNameOf(name);
            // The better copy of the user's snapshots is never replaced by a worse one.
            if (RecoverablePages(there.bytes) > recoverable) continue;
        }
        // Something at the name that is no file to read (a folder, say) is none of ours: set
        // aside, so that the name is free. Whatever else is there is replaced, never followed.
        if (there.status == FileRead::Status::Failed) files.Remove(name);
        if (ReplaceFileAtomically(files, name, damaged)) return FileNameOf(name);
    }
    return std::nullopt;
}

SaveResult SaveStore(StoreContext& ctx, StoreChange change) {
    try {
        return Save(ctx, change);
    } catch (const std::bad_alloc&) {
        // The image or a copy of the old file did not fit: nothing was replaced (the atomic
        // writer removes its temporary file on every way out), and the user must hear of it.
        return SaveResult::CouldNotWrite;
    }
}

}  // namespace ew::store
