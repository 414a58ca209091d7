// The scriptable host: loads a plugin module, plays the browser host's part through two host
// records, a top-level window and a COM page, and writes what happens as JSON lines. The program
// spxhost.exe runs it from a command line; Windows tests run it in-process.
#pragma once

#include <windows.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "StdCall.h"
#include "page/BrowserPage.h"
#include "spx/SpxApi.h"
#include "win/Unique.h"

namespace spxhost {

// A command line that cannot be run; the program exits with status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Query19Mode { Ok, Fail, Null, Empty };

// Owners for what a run holds besides handles: the thread's COM apartment, and the data folder
// that the host made for the run (removed with what it holds).
struct ComApartmentTraits {
    using pointer = bool;
    static pointer Empty() noexcept { return false; }
    static void Close(pointer) noexcept;
};
struct TemporaryFolderTraits {
    using pointer = std::string;
    static pointer Empty() noexcept { return {}; }
    static void Close(const pointer& folder) noexcept;
};
using UniqueComApartment = ew::win::UniqueAny<ComApartmentTraits>;
using UniqueTemporaryFolder = ew::win::UniqueAny<TemporaryFolderTraits>;

struct StepCall {
    std::string name;
    std::vector<std::string> args;
};

struct Options {
    std::string plugin;   // empty: Entrywarden.spx beside the program
    std::string dataDir;  // empty: a new empty temporary directory
    Query19Mode query19 = Query19Mode::Ok;
    std::vector<int> answers;  // ShowMessage's answers, in turn
    std::string page;          // page description loaded before the first step
    std::string pageOut;       // where the page goes when the run ends
    // false (--log none): only the step lines, the breaches and the end line are written. The
    // lines of the calls are then not even built: a capture of a page of 100,000 inputs would
    // otherwise spend its time on the host's transcript.
    bool logCalls = true;
    std::vector<StepCall> steps;
    // --during-message N:STEPS: the steps run while the N-th message of the run (counted from
    // 1, messages shown by these steps included) is open, before it is answered.
    std::map<int, std::vector<StepCall>> duringMessage;
    // --during-put N:STEPS: the steps run inside the N-th put_value call of the run (counted
    // from 1, those of these steps included), once the element holds the value, as the page's
    // script would run them.
    std::map<int, std::vector<StepCall>> duringPut;
    // How long wait-for waits before the run fails (--wait-limit, at most the default).
    int waitLimitSeconds = 60;
    // --help: the usage text is printed, and nothing runs.
    bool help = false;
};

// Parses the arguments after the program name; `--steps FILE` reads steps from FILE, one step
// and its arguments per line (blank lines and lines that start with # aside), before those of
// the command line. `--during-message N:STEPS` and `--during-put N:STEPS` take steps separated
// by blanks in one argument; `unload` is not among them (the module's code waits in the message
// or the call). `--help` ends the reading with `help` set. Throws UsageError.
Options ParseCommandLine(const std::vector<std::string>& args);
// The command line's options, the lines of `otherWays` to run (each ending in a line feed), and
// every step of the table with its arguments, one a line.
std::string Usage(std::string_view otherWays = {});

// The exit statuses of a run. kExitUsage also ends a run whose host window cannot be created;
// kExitStep one in which a step could not do what the script counts on (touch, wait-for);
// kExitBreach one that ran to its end but in which the plugin broke the host's interface.
enum ExitStatus {
    kExitOk = 0,
    kExitUsage = 2,
    kExitModule = 3,
    kExitCrash = 4,
    kExitStep = 5,
    kExitBreach = 6,
};

class Host {
public:
    Host(Options options, Emit emit);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the pages, the module and its exports, and opens the host's window. kExitOk, or the
    // status to exit with (a message in `error`): kExitUsage for a bad page or no window,
    // kExitModule for the module. Only one Host may be started at a time.
    int Start(std::string* error);
    // Runs one step of the table (see Steps.h); the step writes its own line. Once a step has
    // failed, no step runs any more: the run is to end.
    void RunStep(const StepCall& step);
    // Ends the run's steps: writes the step's line with "failed" (why) added. The program then
    // finishes the run and exits with kExitStep.
    void FailStep(nlohmann::ordered_json line, const std::string& why);
    // What failed ("wait-for: ..."), or an empty text.
    const std::string& Failure() const { return failure_; }

    // A message of the plugin has opened: its number in the run, counted from 1.
    int CountMessage() { return ++messages_; }
    // How many messages of the plugin have opened so far.
    int MessagesShown() const { return messages_; }
    // Runs the steps given for message `number` (--during-message), if any, between a line
    // {"during-message":N} and one with "done" added.
    void RunDuringMessage(int number);
    // Runs the steps given for put_value call `number` (--during-put), if any, between a line
    // {"during-put":N} and one with "done" added.
    void RunDuringPut(int number);
    // Writes the page out when asked, unloads the module if it is still loaded, closes the
    // window and writes the end line.
    void Finish();
    // Finish(), then the run's exit status: kExitStep when a step failed, kExitBreach when the
    // plugin broke the host's interface, each told on stderr, kExitOk otherwise.
    int FinishWithStatus();

    // The steps of the command line, in order.
    const std::vector<StepCall>& Steps() const { return options_.steps; }

    // For steps.
    void EmitLine(const nlohmann::ordered_json& line) const { emit_(line); }
    HMODULE Module() const { return module_.Get(); }
    HWND Window() const { return window_.Get(); }
    // The window that create-panel gives the plugin as the panel's parent: the host's own,
    // unless the window mode has put its strip in its place.
    HWND PanelParent() const { return panelParent_ ? panelParent_ : window_.Get(); }
    void SetPanelParent(HWND parent) { panelParent_ = parent; }
    SpxPluginCallbacks& Callbacks() { return callbacks_; }
    // The record that callbacks pass now, and its number (1 or 2).
    SpxHost* Record() { return &records_[recordNumber_ - 1]; }
    int RecordNumber() const { return recordNumber_; }
    void SwitchRecord() { recordNumber_ = 3 - recordNumber_; }
    // The plugin's exports.
    SpxGetPluginInfoFn GetPluginInfo() const { return getPluginInfo_; }
    SpxInitializeFn Initialize() const { return initialize_; }
    // The last window that CreatePanel returned, or nullptr.
    HWND LastPanel() const { return lastPanel_; }
    void SetLastPanel(HWND panel) { lastPanel_ = panel; }
    // Frees the module; false when it was not loaded.
    bool Unload();
    // The page that Query codes 9 and 18 answer for; a step may replace it.
    void ReplacePage(const std::string& path);
    const std::string& DataDirectory() const { return dataDir_; }
    int WaitLimitSeconds() const { return options_.waitLimitSeconds; }

    // How a yes/no question is answered once the --answers list is used up: yes, unless a
    // `questions` step said otherwise.
    void SetQuestionAnswer(int answer) { questionAnswer_ = answer; }
    // The plugin's messages of the run so far, by what they were.
    struct MessageTally {
        int questions = 0;   // yes/no questions
        int declined = 0;    // questions answered no
        int errors = 0;      // messages with the error icon
        int heldErrors = 0;  // of those, shown while `hold` kept a file open
    };
    const MessageTally& Tally() const { return tally_; }
    // The files that `hold` keeps open without sharing, by the path it was given. Let go of
    // before the host's own data folder is removed.
    std::map<std::string, ew::win::UniqueFile>& HeldFiles() { return held_; }

    // Texts of Query code 19 handed out and not yet handed back.
    int StringsOutstanding() const { return static_cast<int>(strings_.size()); }
    // The end line as it stands now: "breaches" is there only when there were any.
    nlohmann::ordered_json EndLine() const;

    // The plugin broke the host's interface: writes {"breach":WHAT,...,"why":...} whatever
    // --log says, and counts it for the end line and the exit status.
    void Breach(nlohmann::ordered_json line);
    int Breaches() const { return breaches_; }
    // What is wrong with the arguments of a Query call, read before it is answered, or an
    // empty text. Code 9 takes the address of a view id of -1 and no out, code 19 an arg of 1
    // and an out; other codes are not checked.
    static std::string QueryBreach(int code, const void* arg, const void* out);
    // Reports what QueryBreach found wrong with a Query call of `record`, if anything.
    void QueryBreached(int record, int code, const std::string& why);
    // Calls an export or a callback of the plugin as the host's stdcall caller does; one that
    // leaves its arguments on the stack (a cdecl function) is a breach, reported once for each
    // name, and the stack is put right.
    template <class R, class... Args>
    R CallPlugin(const char* name, R(__stdcall* function)(Args...),
                 typename std::common_type<Args>::type... args) {
        const uint32_t words[sizeof...(Args) + 1] = {Word(args)..., 0};
        int taken = 0;
        const uint32_t result = CallCountingTaken(reinterpret_cast<void (*)()>(function), words,
                                                  static_cast<int>(sizeof...(Args)), &taken);
        CheckTaken(name, taken, static_cast<int>(4 * sizeof...(Args)));
        if constexpr (!std::is_void_v<R>) return FromWord<R>(result);
    }

    // The steps run since the last `timing` (or the start), not counting `timing` itself nor
    // those inside a message, and their wall time; taking it starts afresh.
    struct StepTime {
        int steps = 0;
        std::chrono::steady_clock::duration wall{};
    };
    StepTime TakeStepTime() { return std::exchange(stepTime_, StepTime{}); }

    // Whether the calls' lines are written (--log all); when they are not, they are not built.
    bool LogsCalls() const { return options_.logCalls; }
    // What a page of this host reports through: nothing when the calls are not written.
    Emit PageEmit() const { return options_.logCalls ? emit_ : Emit(); }

    // The started host, for the host records' functions and crash reports; nullptr when none.
    static Host* Active();

    // The host records' services.
    int OnQuery(int record, int code, void* arg, void* out);
    void OnReleaseString(int record, char* text);
    int OnShowMessage(int record, const char* text, unsigned flags);

private:
    void CheckTaken(const char* name, int taken, int pushed);

    Options options_;
    Emit emit_;
    // Let go of in the reverse order: the module first (its panel is a child of the window), then
    // the window, the data folder and the apartment.
    UniqueComApartment apartment_;
    UniqueTemporaryFolder ownDataDir_;
    ew::win::UniqueHwnd window_;
    ew::win::UniqueHModule module_;
    SpxGetPluginInfoFn getPluginInfo_ = nullptr;
    SpxInitializeFn initialize_ = nullptr;
    SpxPluginCallbacks callbacks_{};
    SpxHost records_[2]{};
    int recordNumber_ = 1;
    HWND lastPanel_ = nullptr;
    HWND panelParent_ = nullptr;
    std::unique_ptr<BrowserPage> page_;
    StepTime stepTime_;
    int stepDepth_ = 0;  // steps running now: more than one inside a message
    std::map<std::string, std::unique_ptr<BrowserPage>> pages_;  // loaded for `page` steps
    std::string dataDir_;
    size_t nextAnswer_ = 0;
    int messages_ = 0;
    int puts_ = 0;  // put_value calls of the run so far
    int breaches_ = 0;
    std::set<std::string> conventionBreaches_;  // the names already reported
    std::string failure_;
    std::map<char*, std::unique_ptr<char[]>> strings_;
    int questionAnswer_ = IDYES;
    MessageTally tally_;
    std::map<std::string, ew::win::UniqueFile> held_;
};

// ANSI text of the process's code page as UTF-8, and bytes as lower-case hex.
std::string AnsiToUtf8(const std::string& text);
std::string Hex(const std::string& bytes);

// Makes an unhandled exception or an abort end the process with a {"crash":...} line, the end
// line and status kExitCrash.
void InstallCrashReporting();

}  // namespace spxhost
