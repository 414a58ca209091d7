// LoadStore and SaveStore on the disk against one read or one write of the same bytes; the
// passwords' seal; the memory of a loaded store; the tool's check against one read of the file,
// and its dump against md5sum of the file (20 MB of texts that fit the code page, of exact texts,
// and 200 MB of Chinese in code page 950).
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "Bench.h"
#include "Ewdat.h"
#include "FakePage.h"
#include "commands/Commands.h"
#include "store/DataFile.h"
#include "store/Platform.h"
#include "store/StoreFile.h"

extern char** environ;

namespace ew::bench {

namespace {

std::string Count(int n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

// A store over the real files of `folder`, whose host names that folder as its data directory.
struct StoreInFolder {
    StoreInFolder(const std::string& folder, store::PasswordSeal& seal)
        : host(folder), ctx{store, host, *files, seal} {}
    std::unique_ptr<store::Files> files = store::MakePlatformFiles();
    BenchHost host;
    store::PageStore store;
    store::StoreContext ctx;
};

// The folder `name` of the data directory holding a data file of the pages that `pages` gives,
// written once in this run by SaveStore (sealing its passwords through `seal`); returns the
// folder, with its separator.
std::string WrittenFolder(const std::string& name,
                          const std::function<std::vector<store::PageRecord>()>& pages,
                          store::PasswordSeal& seal) {
    static std::set<std::string> written;
    const std::string folder = DataDirectory() + name + "/";
    if (written.count(folder)) return folder;
    mkdir(folder.c_str(), 0755);
    StoreInFolder on(folder, seal);
    on.store.ReplaceAllPages(pages());
    on.ctx.load = store::StoreContext::Load::Loaded;
    if (store::SaveStore(on.ctx) != store::SaveResult::Saved) {
        std::fprintf(stderr, "bench: cannot write %s\n", folder.c_str());
        std::exit(1);
    }
    written.insert(folder);
    return folder;
}

// A data file of `pages` pages in a folder of its own; see WrittenFolder.
std::string DataFolder(int pages, bool passwords, store::PasswordSeal& seal, bool exact = false) {
    return WrittenFolder(
        "store-" + std::to_string(pages) + (passwords ? "-passwords" : "") +
            (exact ? "-exact" : ""),
        [&] { return StorePages(pages, passwords, exact); }, seal);
}

std::string DataFile(const std::string& folder) { return folder + store::kDataFileName; }

// The code page 950 bytes of a UTF-8 text.
std::string Cp950(const std::string& utf8) {
    iconv_t cd = iconv_open("CP950", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
    std::string in = utf8, out(utf8.size() * 2, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t left = in.size(), room = out.size();
    if (iconv(cd, &from, &left, &to, &room) == static_cast<size_t>(-1)) std::abort();
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

// Page `p` of a data file as a host on a Traditional Chinese system writes it: 20 fields whose
// keys, title and values are Chinese in code page 950 (each character two bytes).
store::PageRecord ChinesePage(int p) {
    static const std::string title = Cp950("臺北市立圖書館 讀者服務 線上申請表 第");
    static const std::string page = Cp950("頁");
    static const std::string values[] = {
        Cp950("陳美玲"), Cp950("臺北市大安區復興南路一段三百九十號七樓之二"),
        Cp950("請於週五前以電子郵件回覆，並附上借書證影本與身分證明文件，謝謝您的協助。"),
        Cp950("中華民國七十九年四月十二日"), Cp950("預約館藏：紅樓夢、三國演義、西遊記、水滸傳")};
    static const std::string names[] = {Cp950("姓名"), Cp950("地址"), Cp950("留言"), Cp950("生日"),
                                        Cp950("預約")};
    store::PageRecord record;
    record.title = title + std::to_string(p) + page;
    record.url = "https://library.example.tw/member/" + std::to_string(p) + "/apply.aspx";
    for (int f = 0; f < 20; ++f) {
        store::FieldInit field;
        field.key = std::to_string(f + 10) + "_" + names[f % 5] + std::to_string(f);
        field.type = f % 5 == 3 ? "date" : f % 5 == 2 ? "textarea" : "text";
        field.value = values[f % 5];
        record.fields.push_back(std::move(field));
    }
    return record;
}

// A data file of such pages in a folder of its own; see WrittenFolder.
std::string ChineseFolder(int pages, store::PasswordSeal& seal) {
    return WrittenFolder(
        "store-" + std::to_string(pages) + "-cp950",
        [&] {
            std::vector<store::PageRecord> chinese;
            chinese.reserve(static_cast<size_t>(pages));
            for (int p = 0; p < pages; ++p) chinese.push_back(ChinesePage(p));
            return chinese;
        },
        seal);
}

size_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

std::string FileBytes(const std::string& path) {
    return store::MakePlatformFiles()->ReadAll(path).bytes;
}

// The limit of a load: the file's bytes in one read, unscrambled in one pass.
void ReadOnceAndUnscramble(const std::string& path, std::string& buffer) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    buffer.resize(FileSize(path));
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    close(fd);
    if (n != static_cast<ssize_t>(buffer.size())) std::abort();
    static_assert(store::kScramblePeriod == 256, "the pattern is the position's low byte");
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    for (size_t i = 0; i < buffer.size(); ++i) bytes[i] ^= static_cast<unsigned char>(i);
    benchmark::DoNotOptimize(buffer.data());
}

// The limit of a save: the image in one write, flushed, then renamed over the file.
void WriteOnceFlushRename(const std::string& path, const std::string& image) {
    const std::string temporary = path + ".limit.tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) std::abort();
    if (fsync(fd) != 0) std::abort();
    close(fd);
    if (rename(temporary.c_str(), (path + ".limit").c_str()) != 0) std::abort();
}

// Loads `folder`'s file into an empty store each time: emptying the store loaded before is
// not timed, nor is the merging of its freed memory that the allocator defers to the next
// large request (asked for here, while the clock stands).
void TimeLoads(benchmark::State& state, const std::string& folder, store::PasswordSeal& seal) {
    StoreInFolder on(folder, seal);
    for (auto _ : state) {
        state.PauseTiming();
        on.store.RemoveAllPages();
        std::free(std::malloc(4096));
        state.ResumeTiming();
        store::LoadStore(on.ctx);
    }
    if (on.store.Empty()) state.SkipWithError("nothing loaded");
}

void AddLoadAndSave(int pages, bool exact = false) {
    const std::string n = std::to_string(pages) + (exact ? "/every text exact" : "");
    Add("LoadStore/" + n, Clock::Cpu, [pages, exact](benchmark::State& state) {
        CostlySeal seal(SealMicroseconds());
        TimeLoads(state, DataFolder(pages, false, seal, exact), seal);
    });
    Add("LoadStore/" + n + "/read once", Clock::Cpu, [pages, exact](benchmark::State& state) {
        CostlySeal seal(SealMicroseconds());
        const std::string path = DataFile(DataFolder(pages, false, seal, exact));
        std::string buffer;
        for (auto _ : state) ReadOnceAndUnscramble(path, buffer);
    });
    Add("SaveStore/" + n, Clock::Wall, [pages, exact](benchmark::State& state) {
        CostlySeal seal(SealMicroseconds());
        StoreInFolder on(DataFolder(pages, false, seal, exact), seal);
        store::LoadStore(on.ctx);
        for (auto _ : state) {
            if (store::SaveStore(on.ctx) != store::SaveResult::Saved)
                state.SkipWithError("no save");
        }
    });
    Add("SaveStore/" + n + "/write once", Clock::Wall, [pages, exact](benchmark::State& state) {
        CostlySeal seal(SealMicroseconds());
        const std::string path = DataFile(DataFolder(pages, false, seal, exact));
        const std::string image = FileBytes(path);
        for (auto _ : state) WriteOnceFlushRename(path, image);
    });
    const std::string what = Count(pages) + " pages of 20 fields" + (exact ? ", all exact" : "");
    Row("LoadStore, " + what, "LoadStore/" + n, "one read + XOR", "LoadStore/" + n + "/read once",
        3);
    Row("SaveStore, " + what, "SaveStore/" + n, "one write + flush + rename",
        "SaveStore/" + n + "/write once", 3);
}

// 1,000 pages, each with a password (sealed on disk) or, for comparison, a text field in its
// place. Each save follows a capture that changed one page's value.
void AddPasswords() {
    const int pages = 1000;
    for (bool passwords : {true, false}) {
        const std::string name =
            std::string("SaveStore/1000/") + (passwords ? "one changed password" : "no passwords");
        Add(name, Clock::Wall, [passwords](benchmark::State& state) {
            CostlySeal seal(SealMicroseconds());
            StoreInFolder on(DataFolder(pages, passwords, seal), seal);
            store::LoadStore(on.ctx);
            seal.calls = 0;
            int round = 0;
            for (auto _ : state) {
                CaptureChangedValue(on.store, static_cast<size_t>(round % pages),
                                    "changed " + std::to_string(round));
                ++round;
                if (store::SaveStore(on.ctx, store::StoreChange::Captured) !=
                    store::SaveResult::Saved) {
                    state.SkipWithError("no save");
                }
            }
            if (passwords && seal.calls != round) state.SkipWithError("not one seal a save");
        });
        if (passwords) {
            // The least such a save does: the same seal, made beforehand, and a save of the same
            // pages, whose changed password is then sealed already, writing the same bytes.
            Add(name + "/sealed beforehand", Clock::Wall, [](benchmark::State& state) {
                CostlySeal seal(SealMicroseconds());
                StoreInFolder on(DataFolder(pages, true, seal), seal);
                store::LoadStore(on.ctx);
                seal.calls = 0;
                int round = 0;
                for (auto _ : state) {
                    const std::optional<std::string> sealed =
                        seal.Seal("changed " + std::to_string(round));
                    CaptureChangedValue(on.store, static_cast<size_t>(round % pages),
                                        std::string(store::kSealPrefixText) + *sealed, true);
                    ++round;
                    if (store::SaveStore(on.ctx, store::StoreChange::Captured) !=
                        store::SaveResult::Saved) {
                        state.SkipWithError("no save");
                    }
                }
                if (seal.calls != round) state.SkipWithError("the save sealed again");
            });
        }
        // The bytes alone: the file with sealed passwords is larger, and its write and flush
        // take longer in proportion, whatever the save does.
        const std::string write =
            std::string("write once/1000/") + (passwords ? "1,000 passwords" : "no passwords");
        Add(write, Clock::Wall, [passwords](benchmark::State& state) {
            CostlySeal seal(SealMicroseconds());
            const std::string path = DataFile(DataFolder(pages, passwords, seal));
            const std::string image = FileBytes(path);
            for (auto _ : state) WriteOnceFlushRename(path, image);
        });
        const std::string load =
            std::string("LoadStore/1000/") + (passwords ? "1,000 passwords" : "no passwords");
        Add(load, Clock::Cpu, [passwords](benchmark::State& state) {
            CostlySeal seal(SealMicroseconds());
            TimeLoads(state, DataFolder(pages, passwords, seal), seal);
            if (seal.calls > (passwords ? pages : 0)) state.SkipWithError("a load unsealed");
        });
    }
    Row("save, one changed password among 1,000 pages", "SaveStore/1000/one changed password",
        "its seal, then the save", "SaveStore/1000/one changed password/sealed beforehand", 1.2);
    Row("  against a save without passwords", "SaveStore/1000/one changed password",
        "the same without passwords", "SaveStore/1000/no passwords", 0);
    Row("  its file: one write + flush + rename", "write once/1000/1,000 passwords",
        "the file without passwords", "write once/1000/no passwords", 0);
    Row("load, 1,000 pages with a password each", "LoadStore/1000/1,000 passwords",
        "the same without passwords", "LoadStore/1000/no passwords", 1.2);
}

// A page of `count` inputs of the kinds forms have, with the address of page `index` of the
// StorePages stores, its values emptied: what a restore of that page's snapshot writes into.
test::FakePage PageToRestore(int index, int count) {
    test::FakePage page = test::QuietPage();
    page.keepWrites = false;
    page.url = "https://www.example.com/section/" + std::to_string(index) + "/login.html?x=1";
    page.title = "Page number " + std::to_string(index) + " of the benchmark store";
    for (int f = 0; f < count; ++f) {
        page.elements.push_back(
            {f + 10, "field" + std::to_string(f), f % 5 == 0 ? "checkbox" : "text", "", 0});
    }
    page.countBound = page.elements.size();
    return page;
}

// A data file of one page of `fields` fields (the StorePages kinds, at page 0's address), in a
// folder of its own; see WrittenFolder.
std::string WideFolder(int fields, store::PasswordSeal& seal) {
    return WrittenFolder(
        "page-of-" + std::to_string(fields),
        [&] {
            std::vector<store::PageRecord> pages = StorePages(1);
            store::PageRecord& page = pages[0];
            page.fields.clear();
            for (int f = 0; f < fields; ++f) {
                page.fields.emplace_back(std::to_string(f + 10) + "_field" + std::to_string(f),
                                         f % 5 == 0 ? "checkbox" : "text",
                                         "value of field " + std::to_string(f),
                                         f % 5 == 0 ? -1 : 0);
            }
            return pages;
        },
        seal);
}

// What a user meets at the sizes users have, each command whole: the load of a host's start
// followed by a restore of one page (its record decoded from the file's bytes), in stores of
// 1,000, 10,000 and 100,000 pages and of one page of 2,000 fields; and a capture of a page of
// 2,000 inputs into stores of 1,000 and 10,000 pages (the page read, the file read again under
// the lock, the page encoded, the file written and flushed). Shown against the load alone and
// the write of the file alone: the figures compare the records' forms, they bound nothing.
void AddUserSizes() {
    for (int pages : {1000, 10000, 100000}) {
        const std::string n = std::to_string(pages);
        Add("load + restore of one page/" + n, Clock::Cpu, [pages](benchmark::State& state) {
            CostlySeal seal(SealMicroseconds());
            StoreInFolder on(DataFolder(pages, false, seal), seal);
            test::FakePage page = PageToRestore(pages / 2, 20);
            commands::Environment env{on.ctx, page};
            for (auto _ : state) {
                state.PauseTiming();
                on.store.RemoveAllPages();
                on.ctx.load = store::StoreContext::Load::NotYet;
                std::free(std::malloc(4096));
                state.ResumeTiming();
                commands::Restore(env);
            }
            if (on.store.Empty()) state.SkipWithError("nothing loaded");
        });
        Row("load + restore of one page, " + Count(pages) + " pages",
            "load + restore of one page/" + n, "the load alone", "LoadStore/" + n, 0);
    }
    Add("load + restore of one page/2000 fields", Clock::Cpu, [](benchmark::State& state) {
        CostlySeal seal(SealMicroseconds());
        StoreInFolder on(WideFolder(2000, seal), seal);
        test::FakePage page = PageToRestore(0, 2000);
        commands::Environment env{on.ctx, page};
        for (auto _ : state) {
            state.PauseTiming();
            on.store.RemoveAllPages();
            on.ctx.load = store::StoreContext::Load::NotYet;
            state.ResumeTiming();
            commands::Restore(env);
        }
        if (on.store.Empty()) state.SkipWithError("nothing loaded");
    });
    Row("load + restore of a page of 2,000 fields", "load + restore of one page/2000 fields",
        "restore, 2,000 inputs, the page its own", "restore/2000", 0);
    for (int pages : {1000, 10000}) {
        const std::string n = std::to_string(pages);
        Add("capture of 2,000 inputs into/" + n, Clock::Wall, [pages](benchmark::State& state) {
            CostlySeal seal(SealMicroseconds());
            // A copy of the store's file, so that the stores the other cases read stay as they
            // were written.
            const std::string own = DataDirectory() + "capture-into-" + std::to_string(pages) + "/";
            std::filesystem::create_directories(own);
            std::filesystem::copy_file(DataFile(DataFolder(pages, false, seal)), DataFile(own),
                                       std::filesystem::copy_options::overwrite_existing);
            StoreInFolder on(own, seal);
            store::LoadStore(on.ctx);
            // A page of the store's own address, so that each capture replaces the same one.
            test::FakePage page = PageToRestore(pages / 2, 2000);
            for (test::FakeElement& input : page.elements) input.value = "typed " + input.name;
            commands::Environment env{on.ctx, page};
            for (auto _ : state) commands::Capture(env);
            if (on.store.Size() != static_cast<size_t>(pages)) state.SkipWithError("not replaced");
        });
        Row("capture of 2,000 inputs into " + Count(pages) + " pages",
            "capture of 2,000 inputs into/" + n, "one write + flush + rename",
            "SaveStore/" + n + "/write once", 0);
    }
}

// The tool's check of a file of some 20 MB against reading that file once.
void AddEwdatCheck() {
    const int pages = 20000;
    Add("ewdat check/20000", Clock::Cpu, [](benchmark::State& state) {
        CostlySeal seal(SealMicroseconds());
        const std::string path = DataFile(DataFolder(pages, false, seal));
        std::unique_ptr<store::Files> files = store::MakePlatformFiles();
        ewdat::Environment env{*files, seal};
        for (auto _ : state) {
            std::ostringstream out, err;
            if (ewdat::Run({"check", path}, env, out, err) != ewdat::kOk) {
                state.SkipWithError("check failed");
            }
        }
    });
    Add("ewdat check/20000/read once", Clock::Cpu, [](benchmark::State& state) {
        CostlySeal seal(SealMicroseconds());
        const std::string path = DataFile(DataFolder(pages, false, seal));
        std::string buffer;
        for (auto _ : state) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            buffer.resize(FileSize(path));
            if (read(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
                std::abort();
            close(fd);
            benchmark::DoNotOptimize(buffer.data());
        }
    });
    Row("ewdat check, " + Count(pages) + " pages (20 MB)", "ewdat check/20000",
        "one read of the file", "ewdat check/20000/read once", 2);
}

// Resident set and its peak, in bytes.
void Resident(size_t& now, size_t& peak) {
    std::ifstream status("/proc/self/status");
    std::string line;
    now = peak = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) now = std::stoul(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stoul(line.substr(6)) * 1024;
    }
}

// Runs this program again as `mode folder` and reads the figures it prints.
std::vector<double> RunApart(const char* self, const char* mode, const std::string& folder) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string modeText = mode, folderText = folder;
    char* args[] = {const_cast<char*>(self), modeText.data(), folderText.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {};
    }
    std::string text;
    char chunk[256];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) text.append(chunk, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::vector<double> figures;
    std::istringstream in(text);
    for (double figure = 0; in >> figure;) figures.push_back(figure);
    return figures;
}

bool MeasureApart(const char* self, const char* mode, const std::string& folder, double& grown,
                  double& peakGrown) {
    const std::vector<double> figures = RunApart(self, mode, folder);
    if (figures.size() < 2) return false;
    grown = figures[0];
    peakGrown = figures[1];
    return true;
}

// The fewest of `runs` fresh processes' figures, figure by figure: each process meets the store
// once, as the host does at its start, with a heap not yet faulted in.
std::vector<double> ColdFigures(const char* self, const char* mode, const std::string& folder,
                                int runs = 7) {
    std::vector<double> best;
    for (int run = 0; run < runs; ++run) {
        const std::vector<double> figures = RunApart(self, mode, folder);
        if (figures.empty()) return {};
        if (best.empty()) best = figures;
        for (size_t i = 0; i < figures.size() && i < best.size(); ++i)
            best[i] = std::min(best[i], figures[i]);
    }
    return best;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Resets the peak of resident memory, so that the next reading tells the peak from now on.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The figures of one cold measure, printed for the parent: seconds, then bytes.
bool RunColdChild(const std::string& mode, const std::string& folder) {
    std::unique_ptr<store::Files> files = store::MakePlatformFiles();
    CostlySeal seal(0);
    size_t before = 0, beforePeak = 0, after = 0, afterPeak = 0;
    const std::string path = DataFile(folder);
    if (mode == "--cold-load") {
        BenchHost host(folder);
        auto store = std::make_unique<store::PageStore>();
        store::StoreContext ctx{*store, host, *files, seal};
        Resident(before, beforePeak);
        ResetPeak();
        const auto start = std::chrono::steady_clock::now();
        store::LoadStore(ctx);
        const double load = Seconds(start);
        Resident(after, afterPeak);
        benchmark::DoNotOptimize(store->Size());
        const auto unloading = std::chrono::steady_clock::now();
        store.reset();
        const double unload = Seconds(unloading);
        std::printf("%.9f %zu %.9f\n", load, afterPeak - before, unload);
        return true;
    }
    if (mode == "--cold-read") {
        Resident(before, beforePeak);
        ResetPeak();
        const auto start = std::chrono::steady_clock::now();
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct stat info {};
        ::fstat(fd, &info);
        std::unique_ptr<char[]> bytes(new char[static_cast<size_t>(info.st_size)]);
        size_t have = 0;
        for (ssize_t n = 0; have < static_cast<size_t>(info.st_size);
             have += static_cast<size_t>(n)) {
            n = ::read(fd, bytes.get() + have, static_cast<size_t>(info.st_size) - have);
            if (n <= 0) break;
        }
        ::close(fd);
        const double read = Seconds(start);
        benchmark::DoNotOptimize(bytes.get());
        Resident(after, afterPeak);
        std::printf("%.9f %zu\n", read, afterPeak - before);
        return true;
    }
    if (mode == "--cold-restore") {
        // The last page of the store restored into a page of its inputs, just after the load;
        // and the same page restored from a store of it alone, its own walk.
        BenchHost host(folder);
        store::PageStore store;
        store::StoreContext ctx{store, host, *files, seal};
        store::LoadStore(ctx);
        const size_t last = store.Size() - 1;
        test::FakePage page = PageToRestore(0, 20);
        // The page's own address as the file holds it: a save row may have moved another page
        // to the end of the shared folder's file.
        page.url = std::string(std::string_view(store.Page(last).url));
        commands::Environment env{ctx, page};
        auto start = std::chrono::steady_clock::now();
        commands::Restore(env);
        const double restore = Seconds(start);
        // A restore that wrote nothing (no such page found) would time only the lookup.
        if (page.puts == 0) {
            std::fprintf(stderr, "bench: the cold restore wrote nothing into the page\n");
            std::exit(1);
        }
        store::PageStore alone;
        alone.AppendPage(store.Page(last));
        store::StoreContext aloneCtx{alone, host, *files, seal, store::StoreContext::Load::Loaded};
        commands::Environment aloneEnv{aloneCtx, page};
        double walk = 0;
        for (int run = 0; run < 5; ++run) {
            start = std::chrono::steady_clock::now();
            commands::Restore(aloneEnv);
            walk = run == 0 ? Seconds(start) : std::min(walk, Seconds(start));
        }
        std::printf("%.9f %.9f\n", restore, walk);
        return true;
    }
    if (mode == "--cold-capture" || mode == "--cold-write") {
        // In a folder of its own, so that the store measured stays as it was for the next run.
        const std::string own = folder + "cold-" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(own);
        std::filesystem::copy_file(path, DataFile(own),
                                   std::filesystem::copy_options::overwrite_existing);
        double seconds = 0;
        if (mode == "--cold-capture") {
            BenchHost host(own);
            store::PageStore store;
            store::StoreContext ctx{store, host, *files, seal};
            store::LoadStore(ctx);
            test::FakePage page = test::QuietPage();
            page.url = "https://cold.example/new";
            page.title = "New";
            for (int i = 0; i < 20; ++i)
                page.elements.push_back(
                    {i, "f" + std::to_string(i), "text", "value " + std::to_string(i)});
            commands::Environment env{ctx, page};
            const auto start = std::chrono::steady_clock::now();
            commands::Capture(env);
            seconds = Seconds(start);
            // The save alone, once more, after a change: what it holds beyond the store.
            store::PageRecord again = store.Page(store.Size() - 1);
            again.url = "https://cold.example/again";
            store.AppendPage(std::move(again));
            Resident(before, beforePeak);
            ResetPeak();
            store::SaveStore(ctx, store::StoreChange::Captured);
            Resident(after, afterPeak);
        } else {
            const store::FileRead file = files->ReadAll(DataFile(own));
            Resident(before, beforePeak);
            ResetPeak();
            const auto start = std::chrono::steady_clock::now();
            store::ReplaceFileAtomically(*files, DataFile(own), file.bytes);
            seconds = Seconds(start);
            Resident(after, afterPeak);
        }
        std::filesystem::remove_all(own);
        std::printf("%.9f %zu\n", seconds, afterPeak > before ? afterPeak - before : 0);
        return true;
    }
    return false;
}

// One run of a program in a process of its own, what it prints thrown away: its wall seconds
// from its start to its end. False when it did not run or did not exit 0.
bool RunProgram(const std::vector<std::string>& args, double& seconds) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> texts = args;
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    seconds = Seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fewest seconds of `runs` runs of a program.
bool BestOfRuns(const std::vector<std::string>& args, double& seconds, int runs = 7) {
    for (int run = 0; run < runs; ++run) {
        double s = 0;
        if (!RunProgram(args, s)) return false;
        seconds = run == 0 ? s : std::min(seconds, s);
    }
    return true;
}

// The tool's dump of a file as the user runs it, the program itself, against md5sum of the same
// file: the JSON goes out as the file is read, page by page, in the memory of its largest page
// and a few buffers (measured in a process of this program, as the growth of its peak). A file
// of some 20 MB with texts that all fit the code page, one with every text exact, its exact texts
// read from the addition as the pages come, and one of some 200 MB of Chinese in code page 950,
// dumped with --codepage 950 as README's examples do, every text turned into UTF-8.
constexpr int kChinesePages = 146000;

void AddEwdatDumpRows(const char* self) {
    CostlySeal seal(SealMicroseconds());
    enum class Kind { Fitting, Exact, Chinese };
    for (const Kind kind : {Kind::Fitting, Kind::Exact, Kind::Chinese}) {
        const bool exact = kind == Kind::Exact;
        const int pages = kind == Kind::Chinese ? kChinesePages : exact ? 9000 : 20000;
        const std::string folder = kind == Kind::Chinese ? ChineseFolder(pages, seal)
                                                         : DataFolder(pages, false, seal, exact);
        const std::string path = DataFile(folder);
        // The largest page with its exact texts, as the file holds them.
        std::vector<store::PageRecord> last;
        if (kind == Kind::Chinese) {
            last.push_back(ChinesePage(pages - 1));
        } else {
            last.push_back(std::move(StorePages(pages, false, exact).back()));
        }
        const double largest =
            static_cast<double>(store::EncodeStore(last, nullptr, true)->size() - 8);
        std::vector<std::string> dumpArgs = {EW_BENCH_EWDAT, "dump", path};
        if (kind == Kind::Chinese) dumpArgs.insert(dumpArgs.begin() + 2, {"--codepage", "950"});
        double dump = 0, md5 = 0, grown = 0, peak = 0;
        if (!BestOfRuns(dumpArgs, dump) || !BestOfRuns({"md5sum", path}, md5) ||
            !MeasureApart(self,
                          kind == Kind::Chinese ? "--resident-in-dump-950" : "--resident-in-dump",
                          folder, grown, peak)) {
            std::fprintf(stderr, "bench: ewdat dump or md5sum of %s failed\n", path.c_str());
            continue;
        }
        const std::string what = "ewdat dump, " + Count(pages) + " pages (" +
                                 std::to_string(FileSize(path) >> 20) + " MB" +
                                 (exact ? ", all exact" : "") +
                                 (kind == Kind::Chinese ? " of Chinese" : "") + ")";
        // Chinese in code page 950 costs the most: every character is looked up to become
        // UTF-8 (some 3.2 times md5sum here). README gives the bound and these figures.
        TimedRow(what, dump, "md5sum of the file", md5, 4);
        FixedRow("  its peak memory", peak, "largest page + 8 MB", largest + (8 << 20), 1, 0,
                 "< 1x");
    }
}

}  // namespace

void AddStoreCases() {
    for (int pages : {100, 1000, 10000, 100000}) AddLoadAndSave(pages);
    // Every text with a character the code page lacks: the addition as large as it gets.
    AddLoadAndSave(100000, true);
    AddPasswords();
    AddEwdatCheck();
    AddUserSizes();
}

void AddMemoryRows(const char* self) {
    CostlySeal seal(SealMicroseconds());
    const std::string folder = DataFolder(100000, false, seal);
    const double fileBytes = static_cast<double>(FileSize(DataFile(folder)));
    // What the user meets: the one load of a host's start, and one capture, each in a fresh
    // process, against the plain reading and writing of the same bytes.
    const std::vector<double> load = ColdFigures(self, "--cold-load", folder);
    const std::vector<double> read = ColdFigures(self, "--cold-read", folder);
    if (load.size() == 3 && read.size() == 2) {
        TimedRow("cold load, 100,000 pages", load[0], "one read into fresh memory", read[0], 1.3);
        FixedRow("cold load, 100,000 pages: peak memory", load[1], "file size", fileBytes, 1.5,
                 1 << 20, "< 1.5x + 1 MB");
        TimedRow("unload of 100,000 pages", load[2], "20 ms", 0.020, 1);
    }
    const std::vector<double> capture = ColdFigures(self, "--cold-capture", folder);
    const std::vector<double> write = ColdFigures(self, "--cold-write", folder);
    if (capture.size() == 2 && write.size() == 2 && read.size() == 2) {
        // A capture reads the file under the lock and writes it anew.
        TimedRow("cold capture into 100,000 pages", capture[0],
                 "one read + write + flush of its bytes", read[0] + write[0], 1.3);
        FixedRow("a save's peak memory over the store's", capture[1], "4 MB", 4 << 20, 1, 0,
                 "< 4 MB");
    }
    // The stores users meet, and the largest: the page restored is the last one, the lookup's
    // longest way.
    for (int pages : {1000, 10000, 100000}) {
        const std::string at = pages == 100000 ? folder : DataFolder(pages, false, seal);
        const std::vector<double> restore = ColdFigures(self, "--cold-restore", at);
        if (restore.size() == 2) {
            TimedRow("restore of one page of " + Count(pages) + " pages", restore[0],
                     "that page's own walk", restore[1], 1, 0.001, "< walk + 1 ms");
        }
    }
    double grown = 0, peak = 0;
    if (MeasureApart(self, "--resident-after-load", folder, grown, peak)) {
        FixedRow("resident memory, 100,000 pages loaded", grown, "file size", fileBytes, 1.2,
                 1 << 20, "< 1.2x + 1 MB");
    }
    const std::string checked = DataFolder(20000, false, seal);
    if (MeasureApart(self, "--resident-in-check", checked, grown, peak)) {
        FixedRow("ewdat check, peak resident memory", peak, "file size",
                 static_cast<double>(FileSize(DataFile(checked))), 1.5, 0, "< 1.5x");
    }
    AddEwdatDumpRows(self);
}

bool RunMemoryChild(int argc, char** argv) {
    if (argc != 3) return false;
    const std::string mode = argv[1];
    const std::string folder = argv[2];
    if (RunColdChild(mode, folder)) return true;
    if (mode != "--resident-after-load" && mode != "--resident-in-check" &&
        mode != "--resident-in-dump" && mode != "--resident-in-dump-950")
        return false;
    std::unique_ptr<store::Files> files = store::MakePlatformFiles();
    CostlySeal seal(0);
    size_t before = 0, beforePeak = 0, after = 0, afterPeak = 0;
    Resident(before, beforePeak);
    if (mode == "--resident-after-load") {
        BenchHost host(folder);
        store::PageStore store;
        store::StoreContext ctx{store, host, *files, seal};
        store::LoadStore(ctx);
        Resident(after, afterPeak);
        benchmark::DoNotOptimize(store.Size());
    } else if (mode == "--resident-in-check") {
        ewdat::Environment env{*files, seal};
        std::ostringstream out, err;
        ewdat::Run({"check", DataFile(folder)}, env, out, err);
        Resident(after, afterPeak);
    } else {
        // What the dump holds as it writes, from a peak reset now.
        ewdat::Environment env{*files, seal};
        std::ofstream out("/dev/null");
        std::ostringstream err;
        ResetPeak();
        Resident(before, beforePeak);
        if (mode == "--resident-in-dump") {
            ewdat::Run({"dump", DataFile(folder)}, env, out, err);
        } else {
            ewdat::Run({"dump", "--codepage", "950", DataFile(folder)}, env, out, err);
        }
        Resident(after, afterPeak);
        beforePeak = before;
    }
    std::printf("%zu %zu\n", after - before, afterPeak - beforePeak);
    return true;
}

}  // namespace ew::bench
