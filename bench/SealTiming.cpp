// Under Wine with the Windows build: what one seal and one unseal of the current user's data
// protection cost, and what a save and a load of 1,000 pages cost with a password on each page
// against the same pages without; and, for the save of one changed password, its least: the same
// seal, then a save of the same bytes. The native benchmarks' sealing double spends as long as the
// seal measured here. Prints one line per figure, medians of several runs.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "StorePages.h"
#include "store/DataFile.h"
#include "store/Platform.h"
#include "store/StoreFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double MedianMicroseconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

class Host : public ew::store::HostServices {
public:
    explicit Host(std::string directory) : directory_(std::move(directory)) {}
    int ShowMessage(const char*, unsigned) override { return 1; }
    void WithDataDirectory(const std::function<void(const std::string*)>& work) override {
        work(&directory_);
    }

private:
    std::string directory_;
};

}  // namespace

int main() {
    auto protection = ew::store::MakePlatformSeal();
    auto files = ew::store::MakePlatformFiles();
    std::string sealed;
    const double seal = MedianMicroseconds(200, [&] { sealed = *protection->Seal("secret 1"); });
    const double unseal = MedianMicroseconds(200, [&] { protection->Unseal(sealed); });
    std::printf("seal: %.1f us (sealed text %zu bytes)\nunseal: %.1f us\n", seal, sealed.size(),
                unseal);

    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    for (bool passwords : {false, true}) {
        const std::string folder =
            std::string(temp) + (passwords ? "ew-seal-pw\\" : "ew-seal-plain\\");
        CreateDirectoryA(folder.c_str(), nullptr);
        Host host(folder);
        ew::store::PageStore store;
        store.ReplaceAllPages(ew::bench::StorePages(1000, passwords));
        ew::store::StoreContext ctx{store, host, *files, *protection,
                                    ew::store::StoreContext::Load::Loaded};
        if (ew::store::SaveStore(ctx) != ew::store::SaveResult::Saved) return 1;
        ew::store::LoadStore(ctx);
        int round = 0;
        const double save = MedianMicroseconds(15, [&] {
            ew::bench::CaptureChangedValue(store, static_cast<size_t>(round % 1000),
                                           "changed " + std::to_string(round));
            ++round;
            ew::store::SaveStore(ctx, ew::store::StoreChange::Captured);
        });
        // With passwords, the least that save does: the same seal, then a save of the same
        // bytes whose changed password is sealed already.
        const double sealedBeforehand = !passwords ? 0 : MedianMicroseconds(15, [&] {
            const std::optional<std::string> blob =
                protection->Seal("changed " + std::to_string(round));
            ew::bench::CaptureChangedValue(store, static_cast<size_t>(round % 1000),
                                           std::string(ew::store::kSealPrefixText) + *blob, true);
            ++round;
            ew::store::SaveStore(ctx, ew::store::StoreChange::Captured);
        });
        const double load = MedianMicroseconds(15, [&] {
            store.RemoveAllPages();
            ew::store::LoadStore(ctx);
        });
        std::printf(
            "%s: save with one changed value %.0f us, load %.0f us\n",
            passwords ? "1,000 pages with a password each" : "1,000 pages without passwords", save,
            load);
        if (passwords)
            std::printf("  its seal, then a save of the value sealed beforehand %.0f us\n",
                        sealedBeforehand);
    }
    return 0;
}
