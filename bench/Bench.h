// What the benchmarks share: the table they fill, and the doubles they run against.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "StorePages.h"
#include "store/Files.h"
#include "store/HostServices.h"
#include "store/PasswordSeal.h"
#include "store/Records.h"

namespace ew::bench {

// Which clock a case is timed by: the process's CPU time for work in memory, which other loads
// on a shared machine disturb least, or the wall clock for work that waits on the disk.
enum class Clock { Cpu, Wall };

// Registers one benchmark, run in the order registered; its figure is the fastest of its runs.
void Add(const std::string& name, Clock clock, std::function<void(benchmark::State&)> body);

// A row of the table: the figure of benchmark `name` against that of `limit`; it holds when
// their ratio stays below `bound`. A bound of 0 makes a row shown for comparison only.
void Row(std::string label, std::string name, std::string limitLabel, std::string limit,
         double bound);

// A row of two times measured apart (seconds): the case against its reference, holding when
// seconds < bound * reference + slack. `boundText` is the bound as the table shows it; empty:
// "< bound".
void TimedRow(std::string label, double seconds, std::string referenceLabel, double reference,
              double bound, double slack = 0, std::string boundText = "");
// A row of two sizes measured apart (bytes of memory, shown in megabytes): `value` against
// `limit`, holding when value < bound * limit + slack. `boundText` is the bound as the table
// shows it.
void FixedRow(std::string label, double value, std::string limitLabel, double limit, double bound,
              double slack, std::string boundText);

// The folder for the benchmarks' data files (created on first use).
const std::string& DataDirectory();

// The benchmarks of each part, registered in the order they run.
void AddFormsCases();
void AddStoreCases();
// The measures that need a process of their own (memory); may add rows.
void AddMemoryRows(const char* self);
// A child process's entry for a memory measure; true when `argv` asked for one.
bool RunMemoryChild(int argc, char** argv);

// A host that hands out `directory` and answers yes to every question.
class BenchHost : public store::HostServices {
public:
    explicit BenchHost(std::string directory) : directory_(std::move(directory)) {}
    int ShowMessage(const char*, unsigned flags) override { return (flags & 0xF) == 4 ? 6 : 1; }
    void WithDataDirectory(const std::function<void(const std::string*)>& work) override {
        work(&directory_);
    }

private:
    std::string directory_;
};

// Files that keep nothing: every write and rename succeeds, no file is ever there.
class NullFiles : public store::Files {
public:
    store::FileRead ReadAll(const std::string&) override { return {}; }
    store::FileStat Stat(const std::string&) override { return {}; }
    std::unique_ptr<store::NewFile> CreateNew(const std::string&, store::FileDone& done) override {
        done = {};
        return std::make_unique<Sink>();
    }
    store::FileDone Replace(const std::string&, const std::string&) override { return {}; }
    store::FileDone FlushFolder(const std::string&) override { return {}; }
    void Remove(const std::string&) override {}
    std::unique_ptr<store::FileLock> Lock(const std::string&, unsigned,
                                          store::FileDone& done) override {
        done = {};
        return std::make_unique<store::FileLock>();
    }

private:
    struct Sink : store::NewFile {
        store::FileDone Write(std::string_view bytes) override {
            benchmark::DoNotOptimize(bytes.data());
            return {};
        }
        store::FileDone WriteAt(uint64_t, std::string_view bytes) override {
            benchmark::DoNotOptimize(bytes.data());
            return {};
        }
        store::FileDone Flush() override { return {}; }
        store::FileDone Close() override { return {}; }
    };
};

// A seal that costs what the current user's data protection costs: each call takes
// `microseconds` of the processor, and a sealed value is as long as a protected blob of the
// system's is in base64 (208 characters for an 8-byte secret). It unseals what it sealed.
class CostlySeal : public store::PasswordSeal {
public:
    explicit CostlySeal(double microseconds) : microseconds_(microseconds) {}
    std::optional<std::string> Seal(std::string_view plain) override;
    std::optional<store::PlainText> Unseal(std::string_view sealed) override;
    int calls = 0;

private:
    void Spend() const;
    double microseconds_;
};

// The cost of one seal or unseal of the real protection, as measured under Wine with the
// Windows build (bench/SealTiming.cpp); EW_BENCH_SEAL_US overrides it.
double SealMicroseconds();

}  // namespace ew::bench
