#include "store/StoreFile.h"

#include <new>
#include <optional>
#include <utility>

#include "store/DataFile.h"
#include "store/Validate.h"

namespace ew::store {

namespace {

// How long a save waits for another process's save to end before it gives up. A save of a very
// large store takes well under a second.
constexpr unsigned kLockWaitMilliseconds = 10000;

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

// Keeps the bytes of a damaged data file as its backup. A backup already there that holds more
// complete pages than this one is the better copy of the user's snapshots and stays: this one
// then goes beside it as ".bak.1".
FileDone KeepBackup(Files& files, const std::string& path, std::string_view damaged,
                    uint64_t completePages) {
    const std::string backup = path + ".bak";
    const FileRead there = files.ReadAll(backup);
    if (there.Ok() && ValidateDataFile(there.bytes).pages > completePages)
        return ReplaceFileAtomically(files, backup + ".1", damaged);
    // Something at the backup's name that is no file to read (a folder, say) is none of ours.
    if (there.status == FileRead::Status::Failed) files.Remove(backup);
    return ReplaceFileAtomically(files, backup, damaged);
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

SaveResult SaveLocked(StoreContext& ctx, const std::string& path, StoreChange change) {
    // What is on disk now decides, not what was there at load time: another process may have
    // written the file since.
    const FileRead head = ctx.files.ReadStart(path, 4);
    if (head.status == FileRead::Status::Failed) return SaveResult::UnreadableFileKept;
    if (head.Ok()) {
        const std::optional<uint32_t> version = VersionOf(head.bytes);
        if (version && *version > kFormatVersion) return SaveResult::NewerFileKept;
    }
    const StoreContext::Disk& seen = ctx.disk;
    const bool unchanged = seen.known && seen.path == path && seen.present == head.Ok() &&
                           (!head.Ok() || seen.stamp == head.stamp);

    // The file as it is, read again when it changed since this process looked, or when it is
    // the damaged file loaded and its backup is still to be kept.
    std::optional<FileRead> existing;
    bool damaged = unchanged && seen.damaged;
    uint64_t completePages = seen.completePages;
    std::optional<std::vector<PageRecord>> replayed;
    if (head.Ok() && (!unchanged || (damaged && !seen.backedUp))) {
        existing = ctx.files.ReadAll(path);
        if (existing->status == FileRead::Status::Failed) return SaveResult::UnreadableFileKept;
    }
    if (!unchanged) {
        replayed.emplace();
        if (existing && existing->Ok()) {
            if (change == StoreChange::Whole) {
                // Judged as the reader would judge it, without building its records.
                const Validation old = ValidateDataFile(existing->bytes);
                if (old.status == DecodeResult::Status::Newer) return SaveResult::NewerFileKept;
                damaged = old.status == DecodeResult::Status::Damaged;
                completePages = old.pages;
            } else {
                DecodeResult read = DecodeStore(existing->bytes, nullptr);
                if (read.status == DecodeResult::Status::Newer) return SaveResult::NewerFileKept;
                damaged = read.status == DecodeResult::Status::Damaged;
                completePages = read.pages.size();
                *replayed = std::move(read.pages);
            }
        }
        if (change == StoreChange::Whole) {
            replayed.reset();
        } else {
            Replay(change, ctx.store, *replayed);
        }
    }

    // The file is written as the pages carry their values, piece by piece, with no image of it
    // in memory; each page's passwords are sealed just before the page is written (one pass over
    // the store), and one that cannot be sealed fails the save with nothing replaced.
    std::vector<PageRecord>& pages = replayed ? *replayed : ctx.store.MutablePages();

    if (damaged && existing && existing->Ok()) {
        if (!KeepBackup(ctx.files, path, existing->bytes, completePages))
            return SaveResult::CouldNotWrite;
        if (!unchanged) ctx.damageToTell = true;
    }

    // Nothing after the replace may fail the save: the file holds the store, and the user
    // must hear so. What is needed to remember the file is made first, and a stamp that
    // cannot be read (or does not fit) only makes the next save read the file again.
    StoreContext::Disk after{true, path, true, false, false, 0, FileStamp{}};
    const FileDone written = ReplaceFileAtomically(ctx.files, path, [&pages, &ctx](NewFile& out) {
        return WriteStore(pages, out, size_t{1} << 20, [&pages, &ctx](size_t index) {
            return SealPagePasswords(pages[index], &ctx.protection);
        });
    });
    if (!written) return SaveResult::CouldNotWrite;
    if (replayed) ctx.store.ReplaceAllPages(std::move(*replayed));
    ctx.disk = StoreContext::Disk{};
    try {
        const FileRead written = ctx.files.Stat(path);
        if (written.Ok()) {
            after.stamp = written.stamp;
            ctx.disk = std::move(after);
        }
    } catch (const std::bad_alloc&) {
    }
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

// Reads the file at `path` piece by piece straight into `decoded`, never holding it whole beside
// the records. The reader is told the file's size, which a file that changes meanwhile makes
// wrong: then it is read again.
FileRead ReadAndDecode(Files& files, const std::string& path,
                       std::optional<DecodeResult>& decoded) {
    constexpr size_t kPieceBytes = size_t{1} << 20;
    for (int attempt = 0;; ++attempt) {
        const FileRead before = files.Stat(path);
        if (!before.Ok()) return before;
        PieceDecoder decoder(nullptr, before.stamp.size);
        FileRead file = files.ReadInPieces(
            path, kPieceBytes, [&decoder](std::string_view piece) { decoder.Take(piece); });
        if (!file.Ok()) return file;
        if (file.stamp.size != before.stamp.size && attempt < 3) continue;
        // Nothing is unsealed here: a password value is unsealed only when a restore writes it.
        decoded = decoder.Finish();
        return file;
    }
}

void Load(StoreContext& ctx) {
    // Built aside and moved in at the end, so that running out of memory halfway leaves the
    // store as it was and not loaded, never a part of the file taken for all of it.
    std::optional<DecodeResult> decoded;
    StoreContext::Load outcome = StoreContext::Load::NotYet;
    StoreContext::Disk disk;
    ctx.host.WithDataDirectory([&](const std::string* directory) {
        if (!directory) return;
        const std::string path = DataFilePath(*directory);
        FileRead file = ReadAndDecode(ctx.files, path, decoded);
        if (file.status == FileRead::Status::Failed) {
            outcome = StoreContext::Load::Unreadable;
            return;
        }
        outcome = StoreContext::Load::Loaded;
        disk.known = true;
        disk.path = path;
        if (!file.Ok()) return;
        disk.present = true;
        disk.stamp = file.stamp;
        if (decoded->status == DecodeResult::Status::Damaged) {
            disk.damaged = true;
            disk.completePages = decoded->pages.size();
            // Kept now, so that the user, told of the damage, finds the backup there; a backup
            // that cannot be kept now is kept by the save that would replace the file.
            try {
                FileDone locked;
                const std::unique_ptr<FileLock> lock =
                    ctx.files.Lock(LockPathOf(path), kLockWaitMilliseconds, locked);
                if (lock) {
                    const FileRead now = ctx.files.ReadAll(path);
                    disk.backedUp = now.Ok() && now.stamp == file.stamp &&
                                    KeepBackup(ctx.files, path, now.bytes, disk.completePages).ok;
                }
            } catch (const std::bad_alloc&) {
                // The pages read stay read; the save keeps the backup or fails.
            }
        }
    });
    // A load empties the store first, also when it reads nothing; the store then mirrors no
    // file, and the next command loads again.
    std::vector<PageRecord> pages;
    if (decoded) pages = std::move(decoded->pages);
    ctx.store.ReplaceAllPages(std::move(pages));
    ctx.load = outcome;
    if (outcome != StoreContext::Load::Loaded) return;
    ctx.damageToTell = disk.damaged;
    ctx.disk = std::move(disk);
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

bool TakeDamageNotice(StoreContext& ctx) { return std::exchange(ctx.damageToTell, false); }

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
