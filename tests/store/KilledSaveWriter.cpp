// The process that the killed-save test kills: it loads the store from DIR over the platform's
// files, then saves step after step of a growing store for ever (see KilledSaveImages.h),
// printing "saved N" after each save that SaveStore reports as done. It ends with status 2 and
// "failed N" as soon as one is not: a left-over temporary file must never stop a save.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Fakes.h"
#include "KilledSaveImages.h"
#include "store/Platform.h"
#include "store/StoreFile.h"

namespace {

void Say(const std::string& line) {
    // One write per line, unbuffered: what a kill cuts off was never said.
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
    namespace store = ew::store;
    namespace images = ew::test::killed_save;
    if (argc != 2) {
        std::fprintf(stderr, "usage: killed_save_writer DIR/\n");
        return 1;
    }
    ew::test::FakeHost host{argv[1]};
    std::unique_ptr<store::Files> files = store::MakePlatformFiles();
    ew::test::ReversibleSeal protection;
    store::PageStore pages;
    store::StoreContext ctx{pages, host, *files, protection};
    store::LoadStore(ctx);
    if (!ctx.Loaded()) {
        Say("unreadable");
        return 2;
    }
    int n = static_cast<int>(pages.Pages().size());
    Say("loaded " + std::to_string(n));
    for (;;) {
        n = images::NextStep(n);
        if (n == 1) pages.RemoveAllPages();
        pages.AppendPage(images::Page(n));
        if (store::SaveStore(ctx) != store::SaveResult::Saved) {
            Say("failed " + std::to_string(n));
            return 2;
        }
        Say("saved " + std::to_string(n));
    }
}
