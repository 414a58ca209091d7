// What the commands' tests run a command against: an in-memory page, the store's doubles and a
// data folder, as the panel and the menu hand them to a command.
#pragma once

#include <string>

#include "FakePage.h"
#include "Fakes.h"
#include "commands/Commands.h"
#include "store/PageStore.h"
#include "store/StoreFile.h"

namespace ew::commands {

inline constexpr char kDir[] = "C:\\data\\";
inline const std::string kDataFile = std::string(kDir) + store::kDataFileName;

// Runs `command` on `page` with the store context `ctx`.
inline void RunOn(void (*command)(Environment&), test::FakePage& page, store::StoreContext& ctx) {
    Environment env{ctx, page};
    command(env);
}

// The doubles of one process's store over the data folder kDir, loaded as after a load that
// found no file: the pages a test puts in the store are this process's own.
struct StoreDoubles {
    test::FakeHost host{kDir};
    test::MemoryFiles files;
    test::ReversibleSeal protection;
    store::PageStore store;
    store::StoreContext ctx{store, host, files, protection, store::StoreContext::Load::Loaded};
};

}  // namespace ew::commands
