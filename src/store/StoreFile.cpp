#include "store/StoreFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "store/DataFile.h"
#include "store/Salvage.h"
#include "store/Sections.h"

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

// The change that the store's command made, made to `file` (the store of the file as it is now).
void Replay(StoreChange change, const PageStore& store, PageStore& file) {
    switch (change) {
        case StoreChange::Cleared:
            file.RemoveAllPages();
            return;
        case StoreChange::Captured: {
            const std::vector<const PageRecord*> added = store.Added();
            if (added.empty()) return;
            const PageRecord& snapshot = *added.back();
            if (const PageRecord* there = file.FindPageByUrl(snapshot.url, snapshot.ExactUrl()))
                file.RemovePage(*there);
            file.AppendPage(snapshot);
            return;
        }
        case StoreChange::Whole:
            return;
    }
}

// A file as a store would write it, compared byte for byte with the file at `path` as it is
// read, a window at a time, so that neither is held whole.
class ComparingFile : public NewFile {
public:
    ComparingFile(Files& files, const std::string& path) : files_(files), path_(path) {}

    FileDone Write(std::string_view bytes) override {
        Compare(at_, bytes);
        at_ += bytes.size();
        return {};
    }
    // A header written again once what follows it is known: where it differed before, it may
    // agree now.
    FileDone WriteAt(uint64_t offset, std::string_view bytes) override {
        if (!Compare(offset, bytes, false)) {
            differs_.push_back({offset, offset + bytes.size()});
            return {};
        }
        const uint64_t end = offset + bytes.size();
        differs_.erase(
            std::remove_if(differs_.begin(), differs_.end(),
                           [&](const Range& r) { return r.from >= offset && r.to <= end; }),
            differs_.end());
        return {};
    }
    FileDone Flush() override { return {}; }
    FileDone Close() override { return {}; }

    // Once everything is written: the file is those bytes, no more and no fewer.
    FileRead::Status Verdict(bool& same) {
        if (status_ == FileRead::Status::Read) Window(at_, 1);
        same = status_ == FileRead::Status::Read && differs_.empty() && windowAt_ == at_ &&
               window_.empty();
        return status_;
    }

private:
    // Reads the file's bytes from `offset` on into the window, a piece or more.
    void Window(uint64_t offset, size_t count) {
        FileRead read = files_.ReadAt(path_, offset, std::max(count, kWindow));
        if (read.status != FileRead::Status::Read) {
            if (status_ == FileRead::Status::Read) status_ = read.status;
            window_.clear();
        } else {
            window_ = std::move(read.bytes);
        }
        windowAt_ = offset;
    }

    // Whether `bytes` are the file's from `offset` on; where not, the bytes that differ are noted
    // (when `note`), so that a header written again over them may still agree.
    bool Compare(uint64_t offset, std::string_view bytes, bool note = true) {
        bool agrees = true;
        for (size_t done = 0; done < bytes.size();) {
            const uint64_t at = offset + done;
            if (status_ == FileRead::Status::Read &&
                (at < windowAt_ || at >= windowAt_ + window_.size())) {
                Window(at, bytes.size() - done);
            }
            if (status_ != FileRead::Status::Read || window_.empty()) {
                // The file ends here (or cannot be read): the rest differs.
                if (note) differs_.push_back({at, offset + bytes.size()});
                return false;
            }
            const size_t from = static_cast<size_t>(at - windowAt_);
            const size_t n = std::min(bytes.size() - done, window_.size() - from);
            const char* theirs = window_.data() + from;
            const char* ours = bytes.data() + done;
            if (std::memcmp(theirs, ours, n) != 0) {
                agrees = false;
                if (note) {
                    size_t first = 0;
                    while (theirs[first] == ours[first]) ++first;
                    size_t last = n;
                    while (theirs[last - 1] == ours[last - 1]) --last;
                    differs_.push_back({at + first, at + last});
                }
            }
            done += n;
        }
        return agrees;
    }

    static constexpr size_t kWindow = size_t{1} << 20;
    Files& files_;
    const std::string& path_;
    FileRead::Status status_ = FileRead::Status::Read;
    uint64_t at_ = 0;
    std::string window_;
    uint64_t windowAt_ = 0;
    struct Range {
        uint64_t from, to;
    };
    std::vector<Range> differs_;  // the bytes written that differ from the file's
};

enum class FileIs { TheStores, Other, Unreadable };

// Whether the file at `path` holds what the store held when it was last loaded or saved: read
// and compared byte for byte, never judged by a stamp.
FileIs Compared(Files& files, const std::string& path, const PageStore& store) {
    ComparingFile compared(files, path);
    if (!store.WriteCommitted(compared)) return FileIs::Other;
    bool same = false;
    const FileRead::Status status = compared.Verdict(same);
    if (status == FileRead::Status::Failed) return FileIs::Unreadable;
    return same ? FileIs::TheStores : FileIs::Other;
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
    // The file as it is now decides, never what this process remembers of it: another process
    // may have written it since, also leaving its size and time as they were. Where it holds
    // what the store last read or wrote, the store with its change is written; otherwise the
    // file is read whole, judged, and the change is made to its pages.
    const FileIs there = Compared(ctx.files, path, ctx.store);
    if (there == FileIs::Unreadable) return SaveResult::UnreadableFileKept;
    PageStore fresh;
    PageStore* written = &ctx.store;
    if (there == FileIs::Other) {
        FileRead existing = ctx.files.ReadAll(path);
        if (existing.status == FileRead::Status::Failed) return SaveResult::UnreadableFileKept;
        if (existing.Ok()) {
            const FileVerdict verdict = JudgeDataFile(existing.bytes);
            if (verdict.status == FileStatus::Newer) return SaveResult::NewerFileKept;
            if (verdict.status == FileStatus::Damaged) {
                std::string damaged = existing.bytes;
                KeepAndTell(ctx, path, std::move(damaged));
            }
            if (change != StoreChange::Whole) fresh.Mirror(std::move(existing.bytes));
        }
        if (change != StoreChange::Whole) {
            Replay(change, ctx.store, fresh);
            written = &fresh;
        }
    }

    // The file is written piece by piece, with no image of it in memory: the pages that were
    // read as their bytes stand, only those added encoded, each of their passwords sealed first
    // (one that cannot be fails the save with nothing replaced).
    const FileDone done = ReplaceFileAtomically(
        ctx.files, path, [&](NewFile& out) { return written->Write(out, &ctx.protection); });
    if (!done) return SaveResult::CouldNotWrite;
    written->Commit();
    if (written == &fresh) ctx.store = std::move(fresh);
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
            result = ctx.load == StoreContext::Load::NotYet ? SaveResult::NeverReadFileKept
                                                            : SaveResult::UnreadableFileKept;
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
    PageStore loaded;
    StoreContext::Load outcome = StoreContext::Load::NotYet;
    ctx.host.WithDataDirectory([&](const std::string* directory) {
        if (!directory) return;
        const std::string path = DataFilePath(*directory);
        // Read whole, and judged from what the read gave: a file that changes meanwhile is read
        // as one state of it, never as a size of one and the bytes of another.
        // Nothing is decoded or unsealed here: a page is decoded when a command asks for it, a
        // password value unsealed only when a restore writes it.
        const FileRead file = loaded.ReadFrom(ctx.files, path);
        if (file.status == FileRead::Status::Failed) {
            outcome = StoreContext::Load::Unreadable;
            return;
        }
        outcome = StoreContext::Load::Loaded;
        if (!file.Ok()) return;
        if (loaded.File().status != FileStatus::Damaged) return;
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
                loaded = PageStore();
                return;
            }
            loaded.Mirror(now.bytes);
            if (loaded.File().status == FileStatus::Damaged)
                KeepAndTell(ctx, path, std::move(now.bytes));
        } catch (const std::bad_alloc&) {
            // The pages read stay read; the save keeps the backup or fails.
        }
    });
    // A load empties the store first, also when it reads nothing; the store then mirrors no
    // file, and the next command loads again.
    ctx.store = std::move(loaded);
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
