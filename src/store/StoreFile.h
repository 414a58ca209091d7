// LoadStore and SaveStore: the page store mirrored in "Entrywarden.dat" in the host's data
// directory.
#pragma once

#include "store/PasswordSeal.h"
#include "store/Files.h"
#include "store/HostServices.h"
#include "store/PageStore.h"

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

    // Set when a load (or a save that read the file again) found it damaged and kept only the
    // pages before the damage; the commands tell the user once (TakeDamageNotice).
    bool damageToTell = false;

    // What the last load or save found of the file, so that a save judges it without reading it
    // all again while its stamp shows it unchanged.
    struct Disk {
        bool known = false;  // a load or a save has looked at `path` in this process
        std::string path;
        bool present = false;     // the file was there
        bool damaged = false;     // ... and damaged
        bool backedUp = false;    // ... and kept as the backup already
        uint64_t completePages = 0;  // of a damaged file: the pages before the damage
        FileStamp stamp;
    };
    Disk disk{};
};

// Empties the store and fills it from the data file. A missing file or a file of a newer version
// leave it empty; a damaged file leaves the pages read completely before the damage, keeps the
// file as "Entrywarden.dat.bak" (see SaveStore) and sets damageToTell. No data directory or a
// file that exists but cannot be read leave the store empty and not Loaded; memory running out
// leaves it as it was and not Loaded. Nothing is unsealed: password values stay in their sealed
// form (FieldRecord::sealed). Never throws for want of memory.
void LoadStore(StoreContext& ctx);

// Runs LoadStore unless the store is Loaded.
void EnsureStoreLoaded(StoreContext& ctx);

// True once after a load that found the file damaged: the caller tells the user.
bool TakeDamageNotice(StoreContext& ctx);

// What a command changed in the store since it was last loaded or saved, so that a save can make
// the same change to a file that another process wrote in the meantime.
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
    UnreadableFileKept,  // the file could not be read (at load or now), or was never read in
                         // this process, and stays untouched
    CouldNotWrite,       // a write, flush or rename failed, a password could not be sealed, the
                         // lock could not be had, or memory ran out; the previous file is kept
};

// Rewrites the data file from the store, atomically, and says what happened. The save holds the
// lock file "Entrywarden.dat.lock" from its first look at the file to its replace, so that two
// processes' saves never interleave. When the file changed since this process last read or wrote
// it (another process saved), it is read again and `change` is made to what it holds; the store
// then holds what the file holds, so no page another process stored is lost. Password values not
// yet sealed are sealed as their page is written (SealPagePasswords), and one that cannot be
// fails the save with the file as it was; every other one is written back as it was carried. A
// file that is damaged is first kept as "Entrywarden.dat.bak" (or ".bak.1", when the ".bak" there
// holds more complete pages). Never throws: running out of memory is CouldNotWrite.
SaveResult SaveStore(StoreContext& ctx, StoreChange change = StoreChange::Whole);

// The lock file that guards the data file at `path` while it is judged and replaced.
std::string LockPathOf(const std::string& path);

}  // namespace ew::store
