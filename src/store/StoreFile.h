// LoadStore and SaveStore: the page store mirrored in "Entrywarden.dat" in the host's data
// directory.
#pragma once

#include "store/DataProtection.h"
#include "store/Files.h"
#include "store/HostServices.h"
#include "store/PageStore.h"

namespace ew::store {

struct StoreContext {
    PageStore& store;
    HostServices& host;
    Files& files;
    DataProtection& protection;

    enum class Load {
        NotYet,      // no LoadStore has run in this process
        Loaded,      // the store mirrors the file (or there is none to mirror)
        Unreadable,  // the file is there but could not be read: the store is not its mirror
    };
    // A command that needs the store loads it first unless it is Loaded, so that it never saves
    // a nearly empty store over the user's file; an Unreadable file is tried again each time.
    Load load = Load::NotYet;
    bool Loaded() const { return load == Load::Loaded; }

    // What the last load or save found of the file, so that a save judges it without reading it
    // all again while its stamp shows it unchanged.
    struct Disk {
        bool known = false;  // a load or a save has looked at `path` in this process
        std::string path;
        bool present = false;  // the file was there
        bool damaged = false;  // ... and damaged (a save keeps it as the backup first)
        FileStamp stamp;
    };
    Disk disk{};
};

// Empties the store and fills it from the data file. A missing file, a file of a newer version,
// or no data directory leave it empty; a damaged file leaves the pages read completely before
// the damage. A file that exists but cannot be read leaves the store empty and Unreadable.
// Nothing is unsealed: password values stay in their sealed form (FieldRecord::sealed).
void LoadStore(StoreContext& ctx);

// Runs LoadStore unless the store is Loaded.
void EnsureStoreLoaded(StoreContext& ctx);

enum class SaveResult {
    Saved,               // the file now holds the store
    NoDataDirectory,     // the host named no directory: nothing was written
    NewerFileKept,       // the file on disk is of a newer version and stays untouched
    UnreadableFileKept,  // the file could not be read (at load or now) and stays untouched
    CouldNotWrite,       // a write, flush or rename failed, a password could not be sealed, or
                         // memory ran out; the previous file is kept
};

// Rewrites the data file from the store, atomically, and says what happened. Password values
// not yet sealed are sealed in the store first (see SealPasswords); every other one is written
// back as it was carried. The file on disk is judged by its version (its first four bytes) and,
// while its stamp is the one the last load or save saw, by what that found; a file changed since
// is read again. A file that is damaged is first kept as "Entrywarden.dat.bak". Never throws:
// running out of memory is CouldNotWrite.
SaveResult SaveStore(StoreContext& ctx);

}  // namespace ew::store
