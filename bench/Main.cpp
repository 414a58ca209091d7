// make bench: runs every case next to its limit and prints one table of both figures, their
// ratio and the bound that ratio must stay under.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "Bench.h"
#include "Fakes.h"

namespace ew::bench {

namespace {

struct TableRow {
    std::string label, name, limitLabel, limit;
    double bound = 0;
    // For rows measured apart.
    bool fixed = false;
    bool timed = false;  // a fixed row of seconds
    double value = 0, limitValue = 0, slack = 0;
    std::string boundText;
};

std::vector<TableRow>& Rows() {
    static std::vector<TableRow> rows;
    return rows;
}

std::map<std::string, Clock>& Clocks() {
    static std::map<std::string, Clock> clocks;
    return clocks;
}

// The fastest of each benchmark's repetitions, in seconds, by the clock it asked for.
class Collect : public benchmark::BenchmarkReporter {
public:
    std::map<std::string, double> seconds;

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                std::fprintf(stderr, "bench: %s: %s\n", name.c_str(), run.error_message.c_str());
                continue;
            }
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "min") continue;
            const double perUnit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            const double time = Clocks()[name] == Clock::Wall ? run.GetAdjustedRealTime()
                                                              : run.GetAdjustedCPUTime();
            seconds[name] = time / perUnit;
            std::fprintf(stderr, "  %-44s %s\n", name.c_str(), Time(seconds[name]).c_str());
        }
    }

    static std::string Time(double s) {
        char text[32];
        if (s >= 1) {
            std::snprintf(text, sizeof text, "%.3g s", s);
        } else if (s >= 1e-3) {
            std::snprintf(text, sizeof text, "%.3g ms", s * 1e3);
        } else if (s >= 1e-6) {
            std::snprintf(text, sizeof text, "%.3g us", s * 1e6);
        } else {
            std::snprintf(text, sizeof text, "%.3g ns", s * 1e9);
        }
        return text;
    }
};

std::string Megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

int PrintTable(const Collect& collected) {
    std::printf("\n%-46s %10s  %-32s %10s %8s  %-12s %s\n", "case", "figure", "reference", "figure",
                "ratio", "must hold", "");
    std::printf("%s\n", std::string(130, '-').c_str());
    int missed = 0;
    int measured = 0;
    std::vector<std::string> missedNames;
    for (const TableRow& row : Rows()) {
        std::string value, limit, bound;
        double ratio = 0;
        bool holds = false;
        if (row.fixed) {
            value = row.timed ? Collect::Time(row.value) : Megabytes(row.value);
            limit = row.timed ? Collect::Time(row.limitValue) : Megabytes(row.limitValue);
            ratio = row.value / row.limitValue;
            holds = row.value < row.bound * row.limitValue + row.slack;
            bound = row.boundText;
        } else {
            auto a = collected.seconds.find(row.name);
            auto b = collected.seconds.find(row.limit);
            if (a == collected.seconds.end() || b == collected.seconds.end()) {
                std::printf("%-46s (not run)\n", row.label.c_str());
                continue;
            }
            value = Collect::Time(a->second);
            limit = Collect::Time(b->second);
            ratio = a->second / b->second;
            holds = ratio < row.bound;
            char text[32];
            std::snprintf(text, sizeof text, "< %g", row.bound);
            bound = text;
        }
        // A row without a bound shows what the limits themselves allow; it counts for nothing.
        const bool compared = !row.fixed && row.bound <= 0;
        if (compared) bound = "-";
        if (!compared) {
            ++measured;
            if (!holds) ++missed;
        }
        std::printf("%-46s %10s  %-32s %10s %8.2f  %-12s %s\n", row.label.c_str(), value.c_str(),
                    row.limitLabel.c_str(), limit.c_str(), ratio, bound.c_str(),
                    compared ? "(for comparison)"
                    : holds  ? "ok"
                             : "MISSED");
        if (!compared && !holds) missedNames.push_back(row.label);
    }
    std::printf("\n%d of %d measured bounds hold\n", measured - missed, measured);
    for (const std::string& name : missedNames) std::printf("missed: %s\n", name.c_str());
    return missed;
}

}  // namespace

void Add(const std::string& name, Clock clock, std::function<void(benchmark::State&)> body) {
    Clocks()[name] = clock;
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
        name.c_str(), [body](benchmark::State& state) { body(state); });
    // The fastest of fifteen short runs: on a machine shared with other work, the least
    // disturbed. Other work comes in spells of a second or more; runs this short, taken in an
    // interleaved order (main), let a case and its limit each find a quiet moment.
    b->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
    b->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->MinTime(0.07);
    if (clock == Clock::Wall) b->UseRealTime();
}

void Row(std::string label, std::string name, std::string limitLabel, std::string limit,
         double bound) {
    TableRow row;
    row.label = std::move(label);
    row.name = std::move(name);
    row.limitLabel = std::move(limitLabel);
    row.limit = std::move(limit);
    row.bound = bound;
    Rows().push_back(std::move(row));
}

void TimedRow(std::string label, double seconds, std::string referenceLabel, double reference,
              double bound, double slack, std::string boundText) {
    if (boundText.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "< %g", bound);
        boundText = text;
    }
    FixedRow(std::move(label), seconds, std::move(referenceLabel), reference, bound, slack,
             std::move(boundText));
    Rows().back().timed = true;
}

void FixedRow(std::string label, double value, std::string limitLabel, double limit, double bound,
              double slack, std::string boundText) {
    TableRow row;
    row.label = std::move(label);
    row.limitLabel = std::move(limitLabel);
    row.fixed = true;
    row.value = value;
    row.limitValue = limit;
    row.bound = bound;
    row.slack = slack;
    row.boundText = std::move(boundText);
    Rows().push_back(std::move(row));
}

const std::string& DataDirectory() {
    static const std::string directory = [] {
        const char* chosen = std::getenv("EW_BENCH_DIR");
        std::filesystem::path dir = chosen ? chosen : EW_BENCH_DEFAULT_DIR;
        std::filesystem::create_directories(dir);
        return dir.string() + "/";
    }();
    return directory;
}

void CostlySeal::Spend() const {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::nanoseconds(static_cast<int64_t>(microseconds_ * 1000));
    while (std::chrono::steady_clock::now() < end) {
    }
}

namespace {
constexpr size_t kBlobOverhead = 148;
}  // namespace

std::optional<std::string> CostlySeal::Seal(std::string_view plain) {
    ++calls;
    Spend();
    // A protected blob of the system's holds 148 bytes besides the secret: seal_timing's "secret
    // 1" comes back as 208 characters of base64.
    std::string blob(kBlobOverhead, '\x5a');
    blob += plain;
    return test::Base64(blob);
}

std::optional<store::PlainText> CostlySeal::Unseal(std::string_view sealed) {
    ++calls;
    Spend();
    std::optional<std::string> blob = test::FromBase64(sealed);
    if (!blob || blob->size() < kBlobOverhead) return std::nullopt;
    return store::PlainText(std::string_view(*blob).substr(kBlobOverhead));
}

double SealMicroseconds() {
    if (const char* chosen = std::getenv("EW_BENCH_SEAL_US")) return std::atof(chosen);
    return EW_BENCH_SEAL_MICROSECONDS;
}

}  // namespace ew::bench

int main(int argc, char** argv) {
    if (ew::bench::RunMemoryChild(argc, argv)) return 0;
    // The measures of memory run in processes of their own, unless a filter leaves them out.
    bool memory = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--benchmark_filter=", 0) == 0)
            memory = arg.find("memory") != std::string::npos;
    }
    // The repetitions of all cases in a random order, unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    std::fprintf(stderr, "bench: data files in %s; one seal or unseal costs %g us\n",
                 ew::bench::DataDirectory().c_str(), ew::bench::SealMicroseconds());
    ew::bench::AddFormsCases();
    ew::bench::AddStoreCases();
    ew::bench::Collect collected;
    benchmark::RunSpecifiedBenchmarks(&collected);
    if (memory) ew::bench::AddMemoryRows(argv[0]);
    benchmark::Shutdown();
    // A bound missed fails the run.
    return ew::bench::PrintTable(collected) == 0 ? 0 : 1;
}
