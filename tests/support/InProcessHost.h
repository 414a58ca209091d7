// The plugin this build made, loaded in the test's own process by the scriptable host's library
// and driven as the browser host drives it; the transcript's lines are kept. For the tests that
// link spxhost's library.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "BuiltFiles.h"
#include "Host.h"

namespace ew::test {

class InProcessHost {
public:
    // `args`: a command line without the program's name, the plugin the build's own. Started at
    // once.
    explicit InProcessHost(std::vector<std::string> args)
        : host_(spxhost::ParseCommandLine(WithPlugin(std::move(args))),
                [this](const nlohmann::ordered_json& line) { lines_.push_back(line); }) {
        std::string error;
        status_ = host_.Start(&error);
        EXPECT_EQ(status_, spxhost::kExitOk) << error;
    }

    bool Started() const { return status_ == spxhost::kExitOk; }
    spxhost::Host& Host() { return host_; }
    const std::vector<nlohmann::ordered_json>& Lines() const { return lines_; }

    // Runs the command line's steps.
    void RunSteps() {
        for (const spxhost::StepCall& step : host_.Steps()) host_.RunStep(step);
    }
    // Ends the run; its end line.
    const nlohmann::ordered_json& Finish() {
        host_.Finish();
        return lines_.back();
    }

private:
    static std::vector<std::string> WithPlugin(std::vector<std::string> args) {
        args.insert(args.begin(), {"--plugin", PluginPath()});
        return args;
    }

    // Before the host, which writes lines until it goes.
    std::vector<nlohmann::ordered_json> lines_;
    int status_ = -1;
    spxhost::Host host_;
};

// A whole run of the command line `args`: its steps, then `beforeFinish` with the module still
// loaded, then the end. The transcript's lines; none when the host could not start.
inline std::vector<nlohmann::ordered_json> RunInProcess(
    std::vector<std::string> args, const std::function<void(spxhost::Host&)>& beforeFinish = {}) {
    InProcessHost host(std::move(args));
    if (!host.Started()) return {};
    host.RunSteps();
    if (beforeFinish) beforeFinish(host.Host());
    host.Finish();
    return host.Lines();
}

}  // namespace ew::test
