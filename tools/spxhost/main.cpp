// spxhost.exe [--plugin PATH] [--data-dir DIR] [--query19 ok|fail|null|empty] [--answers LIST]
//             [--page FILE] [--page-out FILE] [--steps FILE] [--log all|none]
//             [--during-message N:STEPS]... [--wait-limit SECONDS] STEP...
// spxhost.exe --window [OPTIONS]: the same host in a window a person can use (window/).
// Plays the browser host for a plugin module and writes one JSON object per line on stdout.
// --answers gives the messages' answers in the order they open; --during-message runs STEPS
// (blank-separated, in one argument) while the N-th message of the run is open, before it is
// answered; the steps touch PATH and wait-for PATH (at most --wait-limit seconds, 60 unless
// given) let two runs on one data folder take turns.
// Exit status: 0 when every step ran, 2 for a bad command line or when the host's own window
// cannot be created, 3 when the module cannot be loaded or lacks an export, 4 when the plugin
// crashed, 5 when touch could not create its file or wait-for waited in vain (the steps after it
// do not run), 6 when every step ran but the plugin broke the host's interface (a {"breach":...}
// line says how: a Query with other arguments than its code takes, a callback that is not
// stdcall).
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
    // that a page of many inputs measures the plugin and not one write per line; the buffer is
    // flushed after each step (so that a run ended from outside still shows every step it
    // finished), at the end and before a crash report (InstallCrashReporting).
    const bool console = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
    if (!console) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    spxhost::InstallCrashReporting();
    if (const std::vector<std::string> args(argv + 1, argv + argc); spxhost::WantsWindow(args)) {
        return spxhost::RunWindowMode(args);
    }
    try {
        spxhost::Options options =
            spxhost::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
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
        host.Finish();
        std::fflush(stdout);
        if (!host.Failure().empty()) {
            std::fprintf(stderr, "spxhost: %s\n", host.Failure().c_str());
            return spxhost::kExitStep;
        }
        if (host.Breaches() != 0) {
            std::fprintf(stderr, "spxhost: the plugin broke the host's interface (%d breaches)\n",
                         host.Breaches());
            return spxhost::kExitBreach;
        }
        return spxhost::kExitOk;
    } catch (const spxhost::UsageError& e) {
        std::fprintf(stderr,
                     "spxhost: %s\nusage: spxhost.exe [--plugin PATH] [--data-dir DIR] "
                     "[--query19 ok|fail|null|empty] [--answers LIST] [--page FILE] "
                     "[--page-out FILE] [--steps FILE] [--log all|none] "
                     "[--during-message N:STEPS]... [--wait-limit SECONDS] STEP...\n"
                     "steps: info init create-panel create-panel-null destroy-panel notify "
                     "new-host pump unload stats timing, page FILE, click 1|2, size W H, "
                     "set-default 1|2, menu restore|capture|clear|about|dismiss, inspect, "
                     "touch PATH, wait-for PATH\n%s (the host in a window, for a person)\n",
                     e.what(), spxhost::kWindowUsage);
        return spxhost::kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "spxhost: %s\n", e.what());
        return spxhost::kExitUsage;
    }
}
