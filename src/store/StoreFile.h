// LoadStore and SaveStore: the page store mirrored in "Entrywarden.dat" in the host's data
// directory.
#pragma once

#include "store/PageStore.h"
#include "store/Seams.h"

namespace ew {

struct StoreContext {
    PageStore& store;
    HostServices& host;
    Files& files;
    DataProtection& protection;
    // Set by the first LoadStore, so that a command running before any panel exists can load
    // the store first instead of saving a nearly empty one over the user's file.
    bool loaded = false;
};

// Empties the store and fills it from the data file. A missing file, a file of a newer version,
// or no data directory leave it empty; a damaged file leaves the pages read completely before
// the damage.
void LoadStore(StoreContext& ctx);

// Runs LoadStore when no LoadStore has run yet.
void EnsureStoreLoaded(StoreContext& ctx);

// Rewrites the data file from the store, atomically. Returns true when the file now holds the
// store; false when there is no data directory, the file on disk is of a newer version (left
// untouched), a password cannot be sealed, or the write fails (the previous file is kept). A file
// that is damaged is first kept as "Entrywarden.dat.bak".
bool SaveStore(StoreContext& ctx);

}  // namespace ew
