// spxhost.exe [--plugin PATH] [--data-dir DIR] [--query19 ok|fail|null|empty] [--answers LIST]
//             [--page FILE] [--page-out FILE] STEP...
// spxhost.exe --window [OPTIONS]: the same host in a window a person can use (window/).
// Plays the browser host for a plugin module and writes one JSON object per line on stdout.
// Exit status: 0 when every step ran, 2 for a bad command line, 3 when the module cannot be
// loaded or lacks an export, 4 when the plugin crashed.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>

#include "Host.h"
#include "window/WindowMode.h"

int main(int argc, char** argv) {
    // Lines end in a bare line feed, as JSON lines do everywhere.
    _setmode(_fileno(stdout), _O_BINARY);
    spxhost::InstallCrashReporting();
    if (const std::vector<std::string> args(argv + 1, argv + argc); spxhost::WantsWindow(args)) {
        return spxhost::RunWindowMode(args);
    }
    try {
        spxhost::Options options =
            spxhost::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        spxhost::Host host(std::move(options), [](const nlohmann::ordered_json& line) {
            const std::string text =
                line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        });
        std::string error;
        if (int status = host.Start(&error); status != spxhost::kExitOk) {
            std::fprintf(stderr, "spxhost: %s\n", error.c_str());
            return status;
        }
        for (const spxhost::StepCall& step : host.Steps()) host.RunStep(step);
        host.Finish();
        return spxhost::kExitOk;
    } catch (const spxhost::UsageError& e) {
        std::fprintf(stderr,
                     "spxhost: %s\nusage: spxhost.exe [--plugin PATH] [--data-dir DIR] "
                     "[--query19 ok|fail|null|empty] [--answers LIST] [--page FILE] "
                     "[--page-out FILE] STEP...\n",
                     e.what());
        return spxhost::kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "spxhost: %s\n", e.what());
        return spxhost::kExitUsage;
    }
}
