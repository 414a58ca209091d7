// Page descriptions as spxhost.exe takes them (--page FILE, the step "page FILE"), and the real
// plugin run on them in spxhost.exe with a data folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BuiltFiles.h"
#include "ProgramRun.h"

namespace ew::test {

// An INPUT element. Each part is a text, or a text given as UTF-16 units ({"units": [...]}).
inline nlohmann::json Input(const nlohmann::json& name, const nlohmann::json& value,
                            const nlohmann::json& type = "text") {
    return {{"tag", "INPUT"}, {"name", name}, {"type", type}, {"value", value}};
}

// A document at `url`, titled "T <url>", with its elements and (when any) its frames.
inline nlohmann::json Doc(const std::string& url, nlohmann::json elements,
                          nlohmann::json frames = nlohmann::json::array()) {
    nlohmann::json doc = {{"url", url}, {"title", "T " + url}, {"elements", std::move(elements)}};
    if (!frames.empty()) doc["frames"] = std::move(frames);
    return doc;
}

class PagesRunTest : public testing::Test {
protected:
    explicit PagesRunTest(const char* folder) : folder_(folder) {}

    std::string DataFile() const { return folder_.File("Entrywarden.dat"); }

    // Writes `page` into the folder as the description `name`; its path.
    std::string Write(const std::string& name, const nlohmann::json& page) {
        const std::string path = folder_.File(name);
        WriteText(path, page.dump());
        return path;
    }

    // The panel's life: init, create-panel, `steps`, destroy-panel, with the description `first`
    // shown from the start when one is given. The run must reach its end.
    Outcome Run(const std::vector<std::string>& steps, const std::string& first = "") {
        std::vector<std::string> args = {"--data-dir", folder_.Path()};
        if (!first.empty()) args.insert(args.end(), {"--page", first});
        args.insert(args.end(), {"init", "create-panel"});
        args.insert(args.end(), steps.begin(), steps.end());
        args.push_back("destroy-panel");
        Outcome run = RunProgram(SpxhostPath(), args);
        EXPECT_TRUE(RanToItsEnd(run));
        return run;
    }

    TemporaryFolder folder_;
};

}  // namespace ew::test
