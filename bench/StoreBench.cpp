// Encoding and decoding a large store, and looking pages up in it.
#include <benchmark/benchmark.h>

#include "store/DataFile.h"
#include "store/PageStore.h"

namespace {

// `pages` pages of `fields` fields each, with texts of typical lengths; no passwords, so that
// the figures are the codec's own and not the data protection's.
std::vector<ew::store::PageRecord> LargeStore(int pages, int fields) {
    std::vector<ew::store::PageRecord> store;
    for (int p = 0; p < pages; ++p) {
        ew::store::PageRecord page;
        page.title = "Page number " + std::to_string(p) + " of the benchmark store";
        page.url = "https://www.example.com/section/" + std::to_string(p) + "/login.html?x=1";
        for (int f = 0; f < fields; ++f) {
            page.fields.push_back({std::to_string(f + 10) + "_field" + std::to_string(f),
                                   f % 5 == 0 ? "checkbox" : "text",
                                   "value of field " + std::to_string(f), f % 5 == 0 ? -1 : 0});
        }
        store.push_back(std::move(page));
    }
    return store;
}

void BM_EncodeStore(benchmark::State& state) {
    const auto pages =
        LargeStore(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    size_t bytes = 0;
    for (auto _ : state) {
        auto image = ew::store::EncodeStore(pages, nullptr);
        bytes = image->size();
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeStore)->Args({1000, 50})->Unit(benchmark::kMillisecond);

void BM_DecodeStore(benchmark::State& state) {
    const auto image = *ew::store::EncodeStore(
        LargeStore(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))), nullptr);
    for (auto _ : state) {
        auto result = ew::store::DecodeStore(image, nullptr);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_DecodeStore)->Args({1000, 50})->Unit(benchmark::kMillisecond);

// The worst lookup: the URL of the last page, written in other letter cases.
void BM_FindPageByUrl(benchmark::State& state) {
    ew::store::PageStore store;
    for (auto& page : LargeStore(static_cast<int>(state.range(0)), 0)) store.AppendPage(page);
    std::string url = store.Pages().back().url;
    for (char& c : url) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (auto _ : state) benchmark::DoNotOptimize(store.FindPageByUrl(url));
}
BENCHMARK(BM_FindPageByUrl)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
