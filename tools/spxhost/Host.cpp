#include "Host.h"

#include <objbase.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "Holdings.h"
#include "Steps.h"
#include "page/PageTesting.h"
#include "page/Utf8.h"
#include "win/CodePage.h"

namespace spxhost {
namespace {

using nlohmann::ordered_json;

Host* g_active = nullptr;

// An export as the function type it has.
template <class Function>
Function ProcAs(FARPROC proc) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

// The host's services are called from the plugin's frames, which no C++ exception may cross: a
// fault of the host's own (out of memory for a transcript line, say) is reported on stderr and
// the service answers `failed`.
template <class Body>
int Service(const char* name, int failed, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "spxhost: unexpected in %s: %s\n", name, e.what());
    } catch (...) {
        std::fprintf(stderr, "spxhost: unexpected in %s\n", name);
    }
    return failed;
}

template <int Record>
int __stdcall QueryOf(int code, void* arg, void* out) {
    return Service("Query", -1,
                   [&] { return g_active ? g_active->OnQuery(Record, code, arg, out) : -1; });
}

template <int Record>
int __stdcall ReleaseStringOf(char* text) {
    return Service("ReleaseString", 0, [&] {
        if (g_active) g_active->OnReleaseString(Record, text);
        return 0;
    });
}

template <int Record>
int __stdcall ShowMessageOf(const char* text, unsigned flags) {
    return Service("ShowMessage", 0,
                   [&] { return g_active ? g_active->OnShowMessage(Record, text, flags) : 0; });
}

template <int Record>
SpxHost MakeRecord() {
    return MakeSpxHost(QueryOf<Record>, ReleaseStringOf<Record>, ShowMessageOf<Record>);
}

int ParseAnswer(const std::string& word) {
    if (word == "yes") return IDYES;
    if (word == "no") return IDNO;
    size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(word, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (word.empty() || used != word.size()) throw UsageError("bad answer: " + word);
    return value;
}

std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A new empty folder under the system's temporary folder, with its separator.
std::string MakeTemporaryFolder() {
    char base[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, base);
    if (n == 0 || n >= MAX_PATH) return {};
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        char name[MAX_PATH + 64];
        std::snprintf(name, sizeof name, "%sspxhost-%lu-%lu-%u\\", base, GetCurrentProcessId(),
                      GetTickCount(), attempt);
        if (CreateDirectoryA(name, nullptr)) return name;
    }
    return {};
}

void RemoveFolder(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                DeleteFileA((folder + found.cFileName).c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

}  // namespace

void ComApartmentTraits::Close(pointer) noexcept { CoUninitialize(); }

void TemporaryFolderTraits::Close(const pointer& folder) noexcept { RemoveFolder(folder); }

namespace {

// The words of a line of a steps file, split at blanks.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Reads steps in turn and checks each against those before it.
class StepReader {
public:
    explicit StepReader(std::vector<StepCall>& steps) : steps_(steps) {}

    // A reader of the steps that run inside a message: only the plugin shows one, so the module
    // is loaded and initialized then, and it must stay loaded, as its code waits for the answer.
    static StepReader InsideMessage(std::vector<StepCall>& steps) {
        StepReader reader(steps);
        reader.initialized_ = true;
        reader.insideMessage_ = true;
        return reader;
    }

    // Reads the step at words[at] and its arguments; `at` moves past them.
    void Read(const std::vector<std::string>& words, size_t& at, const std::string& where) {
        const std::string& name = words[at++];
        const StepDef* def = FindStep(name);
        if (!def) throw UsageError(where + "unknown step " + name);
        StepCall call{name, {}};
        const int argCount = def->ArgCount();
        for (int k = 0; k < argCount; ++k) {
            if (at == words.size()) {
                throw UsageError(where + name + " needs " + std::to_string(argCount) +
                                 " argument(s)");
            }
            call.args.push_back(words[at++]);
        }
        if (def->check) {
            std::string problem = def->check(call.args);
            if (!problem.empty()) throw UsageError(where + name + ": " + problem);
        }
        if (def->needs != StepDef::Needs::Nothing && unloaded_) {
            throw UsageError(where + name + " after unload");
        }
        if (def->needs == StepDef::Needs::Callbacks && !initialized_) {
            throw UsageError(where + name + " before init");
        }
        if (insideMessage_ && name == "unload") {
            throw UsageError(where + "unload inside a message: the module waits in it");
        }
        if (name == "init") initialized_ = true;
        if (name == "unload") unloaded_ = true;
        steps_.push_back(std::move(call));
    }

private:
    std::vector<StepCall>& steps_;
    bool initialized_ = false, unloaded_ = false, insideMessage_ = false;
};

// A whole number from `low` to `high` that is all of `text`, or nullopt.
std::optional<int> NumberIn(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// `--during-message N:STEPS` or `--during-put N:STEPS` (`option`) into `during`.
void ReadDuring(const std::string& option, const std::string& value,
                std::map<int, std::vector<StepCall>>& during) {
    const size_t colon = value.find(':');
    const std::optional<int> number =
        colon == std::string::npos ? std::nullopt : NumberIn(value.substr(0, colon), 1, 1 << 30);
    if (!number) throw UsageError(option + " takes N:STEPS, N from 1: " + value);
    if (during.count(*number)) {
        throw UsageError(option + " " + std::to_string(*number) + " given twice");
    }
    const std::string where = option + " " + std::to_string(*number) + ": ";
    const std::vector<std::string> words = Words(value.substr(colon + 1));
    if (words.empty()) throw UsageError(where + "no steps");
    std::vector<StepCall>& steps = during[*number];
    StepReader reader = StepReader::InsideMessage(steps);
    for (size_t at = 0; at < words.size();) reader.Read(words, at, where);
}

}  // namespace

std::string Usage(std::string_view otherWays) {
    std::string text =
        "usage: spxhost.exe [--plugin PATH] [--data-dir DIR] [--query19 ok|fail|null|empty]\n"
        "                   [--answers LIST] [--page FILE] [--page-out FILE] [--steps FILE]\n"
        "                   [--log all|none] [--during-message N:STEPS]...\n"
        "                   [--during-put N:STEPS]... [--wait-limit SECONDS] STEP...\n"
        "       spxhost.exe --help\n";
    text += otherWays;
    text += "steps:\n";
    for (const StepDef& step : StepTable()) {
        std::string call = step.name;
        if (*step.args) call += std::string(" ") + step.args;
        // The name and its arguments in a column of their own, two blanks at least before what
        // the step does, which goes on the next line after a wider one.
        constexpr size_t kColumn = 24;
        text += "  " + call;
        text += call.size() + 2 <= kColumn ? std::string(kColumn - call.size(), ' ')
                                           : "\n  " + std::string(kColumn, ' ');
        text += std::string(step.what) + "\n";
    }
    return text;
}

Options ParseCommandLine(const std::vector<std::string>& args) {
    Options options;
    std::vector<std::string> stepFiles;
    size_t i = 0;
    auto value = [&](const std::string& option) -> const std::string& {
        if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
        return args[++i];
    };
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& option = args[i];
        if (option == "--help") {
            options.help = true;
            return options;
        }
        if (option == "--plugin") {
            options.plugin = value(option);
        } else if (option == "--data-dir") {
            options.dataDir = value(option);
            if (options.dataDir.empty()) throw UsageError("--data-dir needs a folder");
            const char last = options.dataDir.back();
            if (last != '\\' && last != '/') options.dataDir += '\\';
        } else if (option == "--query19") {
            const std::string& mode = value(option);
            if (mode == "ok") {
                options.query19 = Query19Mode::Ok;
            } else if (mode == "fail") {
                options.query19 = Query19Mode::Fail;
            } else if (mode == "null") {
                options.query19 = Query19Mode::Null;
            } else if (mode == "empty") {
                options.query19 = Query19Mode::Empty;
            } else {
                throw UsageError("--query19 takes ok, fail, null or empty");
            }
        } else if (option == "--answers") {
            const std::string& list = value(option);
            options.answers.clear();
            size_t start = 0;
            while (true) {
                size_t comma = list.find(',', start);
                options.answers.push_back(ParseAnswer(list.substr(start, comma - start)));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (option == "--page") {
            options.page = value(option);
        } else if (option == "--page-out") {
            options.pageOut = value(option);
        } else if (option == "--steps") {
            stepFiles.push_back(value(option));
        } else if (option == "--during-message") {
            ReadDuring(option, value(option), options.duringMessage);
        } else if (option == "--during-put") {
            ReadDuring(option, value(option), options.duringPut);
        } else if (option == "--wait-limit") {
            const std::optional<int> seconds = NumberIn(value(option), 1, 60);
            if (!seconds) throw UsageError("--wait-limit takes seconds from 1 to 60");
            options.waitLimitSeconds = *seconds;
        } else if (option == "--log") {
            const std::string& mode = value(option);
            if (mode != "all" && mode != "none") throw UsageError("--log takes all or none");
            options.logCalls = mode == "all";
        } else {
            throw UsageError("unknown option " + option);
        }
    }
    StepReader reader(options.steps);
    for (const std::string& file : stepFiles) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw UsageError("--steps: cannot read " + file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::vector<std::string> words = Words(line);
            if (words.empty() || words[0][0] == '#') continue;
            // One step a line: its arguments must all be on it, and nothing else.
            const std::string where = file + ":" + std::to_string(number) + ": ";
            size_t at = 0;
            reader.Read(words, at, where);
            if (at != words.size()) throw UsageError(where + "one step a line: " + line);
        }
    }
    if (i == args.size() && options.steps.empty()) throw UsageError("no steps");
    while (i < args.size()) reader.Read(args, i, "");
    return options;
}

Host::Host(Options options, Emit emit) : options_(std::move(options)), emit_(std::move(emit)) {
    records_[0] = MakeRecord<1>();
    records_[1] = MakeRecord<2>();
}

Host::~Host() {
    // A host that was never finished still lets go of everything; the owners do the rest. The
    // plugin may call the host's services until it is unloaded.
    Unload();
    if (g_active == this) {
        OnPutValue(nullptr);
        g_active = nullptr;
    }
}

Host* Host::Active() { return g_active; }

int Host::Start(std::string* error) {
    if (g_active) {
        *error = "another host is running";
        return kExitUsage;
    }
    try {
        page_ = options_.page.empty() ? EmptyPage(PageEmit()) : LoadPage(options_.page, PageEmit());
        // Every page a step will show is read now, so that a bad one ends the run before it
        // starts.
        auto preload = [this](const std::vector<StepCall>& steps) {
            for (const StepCall& step : steps) {
                if (step.name == "page" && !pages_.count(step.args[0])) {
                    pages_[step.args[0]] = LoadPage(step.args[0], PageEmit());
                }
            }
        };
        preload(options_.steps);
        for (const auto& [number, steps] : options_.duringMessage) preload(steps);
        for (const auto& [number, steps] : options_.duringPut) preload(steps);
    } catch (const std::exception& e) {
        *error = e.what();
        return kExitUsage;
    }

    const std::string path =
        options_.plugin.empty() ? ProgramFolder() + "Entrywarden.spx" : options_.plugin;
    module_.Reset(LoadLibraryA(path.c_str()));
    if (!module_) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return kExitModule;
    }
    getPluginInfo_ = ProcAs<SpxGetPluginInfoFn>(GetProcAddress(module_.Get(), "SPX_GetPluginInfo"));
    initialize_ = ProcAs<SpxInitializeFn>(GetProcAddress(module_.Get(), "SPX_Initialize"));
    if (!getPluginInfo_ || !initialize_) {
        module_.Reset();
        *error = path + " lacks SPX_GetPluginInfo or SPX_Initialize";
        return kExitModule;
    }
    HookBstrImports(module_.Get());
    HookHoldingImports(module_.Get());

    g_active = this;
    if (SUCCEEDED(CoInitialize(nullptr))) apartment_.Reset(true);
    if (!options_.duringPut.empty()) OnPutValue([this] { RunDuringPut(++puts_); });

    if (options_.dataDir.empty()) {
        dataDir_ = MakeTemporaryFolder();
        ownDataDir_.Reset(dataDir_);
    } else {
        dataDir_ = options_.dataDir;
    }

    WNDCLASSA wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "SpxHostWindow";
    RegisterClassA(&wc);  // fails harmlessly when an earlier host registered it
    // A popup without a frame: under Wine a framed top-level window takes seconds to go away,
    // as its window manager is waited for; this one is shown and destroyed at once.
    window_.Reset(CreateWindowExA(0, "SpxHostWindow", "spxhost", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                  640, 480, nullptr, nullptr, wc.hInstance, nullptr));
    if (!window_) {
        // Without its window the host has no parent to give a panel: a run would only report
        // the plugin's failures that are the host's own.
        const DWORD code = GetLastError();
        *error = "cannot create the host's window" +
                 (code ? " (error " + std::to_string(code) + ")" : std::string(": no display?"));
        return kExitUsage;
    }
    ShowWindow(window_.Get(), SW_SHOWNOACTIVATE);
    return kExitOk;
}

void Host::RunStep(const StepCall& step) {
    if (!failure_.empty()) return;
    const StepDef* def = FindStep(step.name);
    if (!def) throw UsageError("unknown step " + step.name);
    // A step inside a message is part of the step that showed the message.
    const bool timed = stepDepth_ == 0 && step.name != "timing";
    const auto started = std::chrono::steady_clock::now();
    ++stepDepth_;
    ew::win::ScopeExit left([this, timed, started] {
        --stepDepth_;
        if (!timed) return;
        ++stepTime_.steps;
        stepTime_.wall += std::chrono::steady_clock::now() - started;
    });
    def->run(*this, step.args);
}

void Host::FailStep(ordered_json line, const std::string& why) {
    failure_ = line.value("step", std::string("step")) + ": " + why;
    line["failed"] = why;
    emit_(line);
}

void Host::RunDuringMessage(int number) {
    // Each number comes once in a run, and a message shown by these steps has a higher one, so
    // the steps of one message never run twice and nesting ends with the options given.
    auto it = options_.duringMessage.find(number);
    if (it == options_.duringMessage.end()) return;
    emit_(ordered_json{{"during-message", number}});
    for (const StepCall& step : it->second) RunStep(step);
    emit_(ordered_json{{"during-message", number}, {"done", true}});
}

void Host::RunDuringPut(int number) {
    // As for messages: each number comes once, and a put_value of these steps has a higher one.
    auto it = options_.duringPut.find(number);
    if (it == options_.duringPut.end()) return;
    emit_(ordered_json{{"during-put", number}});
    for (const StepCall& step : it->second) RunStep(step);
    emit_(ordered_json{{"during-put", number}, {"done", true}});
}

bool Host::Unload() {
    if (!module_) return false;
    module_.Reset();
    callbacks_ = SpxPluginCallbacks{};
    return true;
}

void Host::ReplacePage(const std::string& path) {
    auto it = pages_.find(path);
    if (it != pages_.end()) {
        page_ = std::move(it->second);
        pages_.erase(it);
    } else {
        page_ = LoadPage(path, PageEmit());
    }
}

void Host::Finish() {
    if (!options_.pageOut.empty() && page_) page_->Save(options_.pageOut);
    Unload();
    window_.Reset();
    emit_(EndLine());
    held_.clear();
    ownDataDir_.Reset();
    apartment_.Reset();
    OnPutValue(nullptr);
    g_active = nullptr;
}

int Host::FinishWithStatus() {
    Finish();
    std::fflush(stdout);
    if (!failure_.empty()) {
        std::fprintf(stderr, "spxhost: %s\n", failure_.c_str());
        return kExitStep;
    }
    if (breaches_ != 0) {
        std::fprintf(stderr, "spxhost: the plugin broke the host's interface (%d breaches)\n",
                     breaches_);
        return kExitBreach;
    }
    return kExitOk;
}

ordered_json Host::EndLine() const {
    ordered_json line{{"end", true},
                      {"strings_outstanding", StringsOutstanding()},
                      {"com_refs_outstanding", ComRefsOutstanding()},
                      {"bstrs_outstanding", BstrsOutstanding()}};
    // Only when there were any: the end line of a run that kept the interface holds the counts
    // alone, the line its transcripts expect.
    if (breaches_ != 0) line["breaches"] = breaches_;
    return line;
}

void Host::Breach(ordered_json line) {
    ++breaches_;
    emit_(line);
}

std::string Host::QueryBreach(int code, const void* arg, const void* out) {
    if (code == ew::spx::kQueryActiveView) {
        if (!arg) return "no view id to write";
        if (out) return "an out that code 9 does not take";
        const int32_t before = *static_cast<const int32_t*>(arg);
        if (before != -1) return "the view id was " + std::to_string(before) + " before, not -1";
    } else if (code == ew::spx::kQueryDataDirectory) {
        const uintptr_t value = reinterpret_cast<uintptr_t>(arg);
        if (value != 1) return "arg " + std::to_string(value) + ", not 1";
        if (!out) return "no out for the text";
    }
    return {};
}

void Host::QueryBreached(int record, int code, const std::string& why) {
    if (why.empty()) return;
    Breach(ordered_json{{"breach", "Query"}, {"host", record}, {"code", code}, {"why", why}});
}

void Host::CheckTaken(const char* name, int taken, int pushed) {
    if (taken == pushed || !conventionBreaches_.insert(name).second) return;
    Breach(
        ordered_json{{"breach", name},
                     {"why", "took " + std::to_string(taken) + " of its " + std::to_string(pushed) +
                                 " bytes of arguments off the stack: not stdcall"}});
}

int Host::OnQuery(int record, int code, void* arg, void* out) {
    // Read before the answer writes the view id.
    const std::string breach = QueryBreach(code, arg, out);
    int result = -1;
    switch (code) {
        case ew::spx::kQueryActiveView:
            result = page_ ? page_->Query9(static_cast<int32_t*>(arg)) : -1;
            break;
        case ew::spx::kQueryBrowser:
            result = page_ ? page_->Query18(static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)),
                                            static_cast<void**>(out))
                           : -1;
            break;
        case ew::spx::kQueryDataDirectory: {
            auto* text = static_cast<char**>(out);
            if (!text) break;  // nowhere to put the text: the call fails
            const char* handOut = nullptr;
            switch (options_.query19) {
                case Query19Mode::Ok:
                    handOut = dataDir_.c_str();
                    result = 0;
                    break;
                case Query19Mode::Empty:
                    handOut = "";
                    result = 0;
                    break;
                case Query19Mode::Null:
                    *text = nullptr;
                    result = 0;
                    break;
                case Query19Mode::Fail:
                    result = 1;
                    break;
            }
            if (handOut) {
                const size_t size = std::strlen(handOut) + 1;
                auto copy = std::make_unique<char[]>(size);
                std::memcpy(copy.get(), handOut, size);
                *text = copy.get();
                strings_.emplace(copy.get(), std::move(copy));
            }
            break;
        }
        default:
            break;
    }
    if (options_.logCalls) {
        emit_(
            ordered_json{{"call", "Query"}, {"host", record}, {"code", code}, {"result", result}});
    }
    QueryBreached(record, code, breach);
    return result;
}

void Host::OnReleaseString(int record, char* text) {
    auto it = strings_.find(text);
    // Not one of ours, or handed back twice: never freed here.
    const bool unknown = it == strings_.end();
    if (!unknown) strings_.erase(it);
    if (!options_.logCalls) return;
    ordered_json line{{"call", "ReleaseString"}, {"host", record}};
    if (unknown) line["unknown"] = true;
    emit_(line);
}

int Host::OnShowMessage(int record, const char* text, unsigned flags) {
    const int number = CountMessage();
    // Answers go to the messages in the order they open, those shown inside a message included.
    int answer;
    if (nextAnswer_ < options_.answers.size()) {
        answer = options_.answers[nextAnswer_++];
    } else {
        answer = (flags & MB_TYPEMASK) == MB_YESNO ? questionAnswer_ : IDOK;
    }
    if ((flags & MB_TYPEMASK) == MB_YESNO) {
        ++tally_.questions;
        if (answer == IDNO) ++tally_.declined;
    }
    if ((flags & MB_ICONMASK) == MB_ICONERROR) {
        ++tally_.errors;
        if (!held_.empty()) ++tally_.heldErrors;
    }
    if (options_.logCalls) {
        const std::string bytes = text ? text : "";
        emit_(ordered_json{{"call", "ShowMessage"},
                           {"host", record},
                           {"flags", flags},
                           {"text", AnsiToUtf8(bytes)},
                           {"hex", Hex(bytes)},
                           {"answer", answer}});
    }
    RunDuringMessage(number);
    return answer;
}

std::string AnsiToUtf8(const std::string& text) {
    return Utf16ToUtf8(ew::win::ToUtf16(text, CP_ACP).value_or(std::wstring()));
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

namespace {

// A crash is reported once, on stdout, and the process ends at once: nothing of the plugin may
// run after it (its unload would only crash again).
[[noreturn]] void ReportCrashAndExit(const char* what) {
    static LONG reported = 0;
    if (InterlockedExchange(&reported, 1) == 0) {
        std::string text = ordered_json{{"crash", what}}.dump() + "\n";
        if (Host* host = Host::Active()) {
            try {
                text += host->EndLine().dump() + "\n";
            } catch (...) {
                text += "{\"end\":true}\n";
            }
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    TerminateProcess(GetCurrentProcess(), kExitCrash);
    for (;;) Sleep(INFINITE);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    ReportCrashAndExit(code);
}

void OnAbort(int) { ReportCrashAndExit("abort"); }

}  // namespace

void InstallCrashReporting() {
    SetUnhandledExceptionFilter(OnUnhandledException);
    std::signal(SIGABRT, OnAbort);
}

}  // namespace spxhost
