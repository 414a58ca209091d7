#include "WindowMode.h"

#include <algorithm>
#include <cstdio>

#include "Host.h"
#include "WindowHost.h"

namespace spxhost {

const char kWindowUsage[] =
    "usage: spxhost.exe --window [--plugin PATH] [--data-dir DIR] [--query19 MODE] "
    "[--page FILE] [--page-out FILE] [--during-message N:STEPS]... [--during-put N:STEPS]... "
    "[--wait-limit SECONDS]";

namespace {

// Options of a scripted run that take a value; the window mode takes the same ones.
bool TakesValue(const std::string& option) {
    return option == "--plugin" || option == "--data-dir" || option == "--query19" ||
           option == "--answers" || option == "--page" || option == "--page-out" ||
           option == "--during-message" || option == "--wait-limit";
}

// The window mode's options as a scripted run reads them, with the two steps every window
// starts with.
Options WindowOptions(const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--window") continue;
        if (args[i].rfind("--", 0) != 0) throw UsageError("--window runs no steps: " + args[i]);
        rest.push_back(args[i]);
        if (TakesValue(args[i]) && i + 1 < args.size()) rest.push_back(args[++i]);
    }
    rest.push_back("info");
    rest.push_back("init");
    Options options = ParseCommandLine(rest);
    // The window shows the page it was opened with; the host's page, which `page` replaces,
    // is not the one the plugin reads here.
    for (const auto& [number, steps] : options.duringMessage) {
        for (const StepCall& step : steps) {
            if (step.name == "page") throw UsageError("--window shows one page: no page step");
        }
    }
    return options;
}

void WriteLine(const nlohmann::ordered_json& line) {
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool WantsWindow(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--window") != args.end();
}

int RunWindowMode(const std::vector<std::string>& args) {
    try {
        Options options = WindowOptions(args);
        // The window's page is the one it shows; the host's own stays empty and unused.
        const std::string pagePath = options.page, pageOut = options.pageOut;
        options.page.clear();
        options.pageOut.clear();
        std::unique_ptr<BrowserPage> page =
            pagePath.empty() ? EmptyPage(WriteLine) : LoadPage(pagePath, WriteLine);
        Host host(std::move(options), WriteLine);
        std::string error;
        if (int status = host.Start(&error); status != kExitOk) {
            std::fprintf(stderr, "spxhost: %s\n", error.c_str());
            return status;
        }
        // The host's own window is the scripted runs'; this mode has its own.
        ShowWindow(host.Window(), SW_HIDE);
        for (const StepCall& step : host.Steps()) host.RunStep(step);
        int status = kExitOk;
        {
            WindowHost window(host, *page, WriteLine);
            if (window.Open()) {
                window.Run();
            } else {
                std::fprintf(stderr, "spxhost: cannot open the window\n");
                status = kExitNoWindow;
            }
        }
        if (!pageOut.empty()) page->Save(pageOut);
        const int end = host.FinishWithStatus();
        return status != kExitOk ? status : end;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "spxhost: %s\n%s\n", e.what(), kWindowUsage);
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "spxhost: %s\n", e.what());
        return kExitUsage;
    }
}

}  // namespace spxhost
