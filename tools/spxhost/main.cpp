// spxhost.exe [OPTIONS] STEP...: the options and the steps are in Usage() (Host.cpp) and the
// table of steps (Steps.h); spxhost.exe --help prints them.
// spxhost.exe --window [OPTIONS]: the same host in a window a person can use (window/).
// Plays the browser host for a plugin module and writes one JSON object per line on stdout.
// --answers gives the messages' answers in the order they open; --during-message runs STEPS
// (blank-separated, in one argument) while the N-th message of the run is open, before it is
// answered; --during-put runs STEPS inside the N-th put_value call of the run, once the element
// holds the value, as the page's script would; the steps touch PATH and wait-for PATH (at most --wait-limit seconds, 60 unless
// given) let two runs on one data folder take turns.
// Exit status: 0 when every step ran (or for --help), 2 for a bad command line or when the
// host's own window cannot be created, 3 when the module cannot be loaded or lacks an export, 4
// when the plugin crashed, 5 when touch could not create its file or wait-for waited in vain
// (the steps after it do not run), 6 when every step ran but the plugin broke the host's
// interface (a {"breach":...} line says how: a Query with other arguments than its code takes,
// a callback that is not stdcall).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <exception>

#include "Host.h"
#include "window/WindowMode.h"

int main(int argc, char** argv) {
    // Lines end in a bare line feed, as JSON lines do everywhere.
    _setmode(_fileno(stdout), _O_BINARY);
    // A person at a console sees each line as it comes. A file or a pipe gets full buffers, so
    // that a page of many inputs costs no write per line; the buffer is flushed after each step
    // (so that a run ended from outside still shows every step it finished), at the end and
    // before a crash report (InstallCrashReporting).
    const bool console = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
    if (!console) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    spxhost::InstallCrashReporting();
    if (const std::vector<std::string> args(argv + 1, argv + argc); spxhost::WantsWindow(args)) {
        return spxhost::RunWindowMode(args);
    }
    try {
        spxhost::Options options =
            spxhost::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(spxhost::Usage().c_str(), stdout);
            return spxhost::kExitOk;
        }
        spxhost::Host host(std::move(options), [console](const nlohmann::ordered_json& line) {
            const std::string text =
                line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            std::fwrite(text.data(), 1, text.size(), stdout);
            if (console) std::fflush(stdout);
        });
        std::string error;
        if (int status = host.Start(&error); status != spxhost::kExitOk) {
            std::fprintf(stderr, "spxhost: %s\n", error.c_str());
            return status;
        }
        for (const spxhost::StepCall& step : host.Steps()) {
            host.RunStep(step);
            std::fflush(stdout);
            if (!host.Failure().empty()) break;
        }
        return host.FinishWithStatus();
    } catch (const spxhost::UsageError& e) {
        std::fprintf(stderr, "spxhost: %s\n%s", e.what(), spxhost::Usage().c_str());
        return spxhost::kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "spxhost: %s\n", e.what());
        return spxhost::kExitUsage;
    }
}
