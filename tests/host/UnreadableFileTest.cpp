// A data file held open without sharing (as a backup program or a virus scanner holds it) while
// the panel is created: the plugin, loaded and driven in this process through the scriptable
// host, must not take it for an empty store. A capture then cannot be saved and says so, the
// file stays as it was, and once the file is free again the next command loads it and works.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "InProcessHost.h"
#include "RecordBuilders.h"
#include "TemporaryFolder.h"
#include "Transcript.h"
#include "commands/Texts.h"
#include "spx/Codes.h"
#include "store/DataFile.h"

namespace {

using ew::test::ShownMessage;
using nlohmann::ordered_json;

class PluginRun {
public:
    explicit PluginRun(const std::string& folder)
        : host_({"--data-dir", folder, "--page", EW_SIGN_IN_PAGE,
                 // A command line names its steps; these are run one by one instead.
                 "info"}) {}

    // Runs the steps and gives the messages they showed, as "flags hex".
    std::vector<std::string> Steps(const std::vector<spxhost::StepCall>& steps) {
        const size_t from = host_.Lines().size();
        for (const spxhost::StepCall& step : steps) host_.Host().RunStep(step);
        return CallsSince(from, "ShowMessage", "flags", "hex");
    }

    // The texts written into the page since line `from`, as "ordinal text".
    std::vector<std::string> WritesSince(size_t from) const {
        return CallsSince(from, "put_value", "ordinal", "text");
    }

    size_t LineCount() const { return host_.Lines().size(); }

    const ordered_json& Finish() { return host_.Finish(); }

private:
    // The calls named `call` since line `from`, each as its number `first`, a blank and its
    // text `second`.
    std::vector<std::string> CallsSince(size_t from, const char* call, const char* first,
                                        const char* second) const {
        const std::vector<ordered_json>& lines = host_.Lines();
        std::vector<std::string> out;
        for (size_t i = from; i < lines.size(); ++i) {
            if (lines[i].value("call", "") == call) {
                out.push_back(std::to_string(lines[i][first].get<int>()) + " " +
                              lines[i][second].get<std::string>());
            }
        }
        return out;
    }

    ew::test::InProcessHost host_;
};

TEST(UnreadableFileTest, AFileHeldWithoutSharingIsNeverTakenForAnEmptyStore) {
    const ew::test::TemporaryFolder folder("ew-unreadable");
    const std::string path = folder.File(ew::store::kDataFileName);
    const std::string signIn = "https://example.test/sign-in";
    const std::string original =
        ew::store::EncodeStore(
            {ew::test::Page("https://other.test/", "Other", {{"3_user", "text", "carol"}}),
             ew::test::Page(signIn, "Sign in", {{"3_user", "text", "alice"}})},
            nullptr)
            .value();
    ew::test::WriteText(path, original);

    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    PluginRun run(folder.Path());
    // The capture finds no record of the page (nothing could be read), so it asks nothing; and
    // it cannot be saved over a file that was never read.
    EXPECT_EQ(run.Steps({{"init", {}}, {"create-panel", {}}, {"click", {"2"}}}),
              std::vector<std::string>{ShownMessage(0x10, ew::commands::texts::kSaveFailed)});
    CloseHandle(held);
    EXPECT_EQ(ew::test::ReadText(path), original);
    EXPECT_FALSE(GetFileAttributesA((path + ".bak").c_str()) != INVALID_FILE_ATTRIBUTES);

    // Free again: restore loads the file and writes its record into the page...
    const size_t from = run.LineCount();
    EXPECT_TRUE(run.Steps({{"click", {"1"}}}).empty());
    EXPECT_EQ(run.WritesSince(from), std::vector<std::string>{"3 alice"});
    // ...and a capture asks before it replaces that record, then keeps the other page.
    const std::vector<std::string> messages = run.Steps({{"click", {"2"}}, {"destroy-panel", {}}});
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].substr(0, 3), std::to_string(ew::spx::kYesNoExclamation) + " ");
    EXPECT_EQ(messages[1], ShownMessage(0x40, ew::commands::texts::kCaptureStored));
    const ordered_json& end = run.Finish();
    EXPECT_EQ(end["strings_outstanding"], 0);
    const ew::store::DecodeResult file = ew::store::DecodeStore(ew::test::ReadText(path), nullptr);
    ASSERT_EQ(file.verdict.status, ew::store::FileStatus::Complete);
    ASSERT_EQ(file.pages.size(), 2u);
    EXPECT_EQ(file.pages[0].url, "https://other.test/");
    EXPECT_EQ(file.pages[0].fields.at(0).value, "carol");
    EXPECT_EQ(file.pages[1].url, signIn);
    // The page as restore left it, all three of its inputs now.
    ASSERT_EQ(file.pages[1].fields.size(), 3u);
    EXPECT_EQ(file.pages[1].fields[0].value, "alice");
    EXPECT_EQ(file.pages[1].fields[2].key, "5_remember");
}

}  // namespace
