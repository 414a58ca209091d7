// LoadStore and SaveStore: the page store mirrored in "Entrywarden.dat" in the host's data
// directory.
#pragma once

#include <optional>
#include <string>

#include "store/Files.h"
#include "store/HostServices.h"
#include "store/PageStore.h"
#include "store/PasswordSeal.h"

namespace ew::store {

struct StoreContext {
    PageStore& store;
    HostServices& host;
    Files& files;
    PasswordSeal& protection;

    enum class Load {
        NotYet,      // no load has read the file in this process (none ran, or it had no data
                     // directory to read from)
        Loaded,      // the store mirrors the file (or there is none to mirror)
        Unreadable,  // the file is there but could not be read (or memory ran out reading it):
                     // the store is not its mirror
    };
    // A command that needs the store loads it first unless it is Loaded, so that it never saves
    // a nearly empty store over the user's file; a load that could not read is tried again
    // each time, and no save replaces a file while the store is not Loaded.
    Load load = Load::NotYet;
    bool Loaded() const { return load == Load::Loaded; }

    // What the user is to hear, once, of a damaged data file that a load or a save found
    // (TakeDamageNotice): the name under which it was kept, or that no backup could be made.
    struct DamageNotice {
        std::string backup;  // the backup's file name ("Entrywarden.dat.bak.1"); empty: none
    };
    std::optional<DamageNotice> damageToTell{};
    // The damaged file that this process last found and told of, as it was: a save that finds
    // those very bytes again has its backup kept and told already.
    std::string damagedTold{};
};

// Empties the store and makes it the data file's, read whole (its size is what the read gave):
// the store keeps the file's bytes and decodes a page only when a command asks for it.
// A missing file or a file of a newer version leave it empty; a damaged file leaves the pages read
// completely before the damage, is kept as a backup under the lock (KeepBackup) and sets
// damageToTell. No data directory or a file that exists but cannot be read leave the store empty
// and not Loaded; memory running out leaves it as it was and not Loaded. Nothing is unsealed:
// password values stay in their sealed form (FieldRecord::sealed). Never throws for want of
// memory.
void LoadStore(StoreContext& ctx);

// Runs LoadStore unless the store is Loaded.
void EnsureStoreLoaded(StoreContext& ctx);

// Once after a load or a save that found the file damaged: what the caller tells the user.
std::optional<StoreContext::DamageNotice> TakeDamageNotice(StoreContext& ctx);

// The change a command made to the store, which a save makes to the file as it finds it.
enum class StoreChange {
    Captured,  // the store's last page is a new snapshot: it takes the place of the first page
               // of its URL (A-Z in either case), or goes to the end
    Cleared,   // every page was removed
    Whole,     // nothing to replay: the store is written as it is, over whatever is there
};

enum class SaveResult {
    Saved,               // the file now holds the store
    NoDataDirectory,     // the host named no directory: nothing was written
    NewerFileKept,       // the file on disk is of a newer version and stays untouched
    UnreadableFileKept,  // the file could not be read (at the load, memory running out included,
                         // or now) and stays untouched
    NeverReadFileKept,   // no load in this process has read the file (none ran, or it had no
                         // data directory then): it stays untouched
    CouldNotWrite,       // a write, flush or rename failed, a password could not be sealed, the
                         // lock could not be had, or memory ran out; the previous file is kept
};

// Rewrites the data file from the store, atomically, and says what happened. The save holds the
// lock file "Entrywarden.dat.lock" from its reading of the file to its replace, so that two
// processes' saves never interleave. Under it the file is read as it is then, and compared byte
// for byte with what the store held when it was last loaded or saved (nothing remembered, no
// stamp, stands in for reading it): where it is that, the store with its command's change is
// written; where it is not (another process wrote it), it is judged (a newer file is kept, a
// damaged one kept as a backup first, KeepBackup), `change` is made to its pages, and that is
// written. The store then holds what the file holds, so no page another process stored is
// lost. The pages read are written as their bytes stand; only those added are encoded, their
// password values sealed first (one that cannot be fails the save with the file as it was), and a
// page with a password that an older writer left plain is sealed and written anew. Never throws:
// running out of memory is CouldNotWrite.
SaveResult SaveStore(StoreContext& ctx, StoreChange change = StoreChange::Whole);

// The lock file that guards the data file at `path` while it is judged and replaced.
std::string LockPathOf(const std::string& path);

// Keeps `damaged`, the bytes of the damaged data file at `path`, as its backup: at the first of
// "PATH.bak", "PATH.bak.1", "PATH.bak.2", ... that holds no better backup. A backup from which
// salvage recovers more pages (SalvagePages: every complete page, after the damage too) stays; a
// name that holds those very bytes already is used as it is; one that cannot be written (a
// folder that cannot be set aside, say) is passed over. Returns the backup's file name (without
// the folder), or nullopt when none could be made. Call it under the data file's lock.
std::optional<std::string> KeepBackup(Files& files, const std::string& path,
                                      std::string_view damaged);

}  // namespace ew::store
