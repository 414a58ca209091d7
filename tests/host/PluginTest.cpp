// The built module driven in-process by the scriptable host, as the browser host drives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host.h"
#include "InProcessHost.h"
#include "Steps.h"
#include "Transcript.h"

namespace {

using nlohmann::ordered_json;

using ew::test::RunInProcess;

// ordered_json keeps keys in the order they were added, so the dumped text can be compared with a
// literal, key order included.
std::vector<std::string> Dump(const std::vector<ordered_json>& lines) {
    std::vector<std::string> text;
    for (const ordered_json& line : lines) text.push_back(line.dump());
    return text;
}

TEST(Plugin, TheHostsSequenceRunsToItsEndWithEveryTextHandedBack) {
    const std::vector<ordered_json> lines =
        RunInProcess({"info", "init", "info", "create-panel-null", "create-panel", "destroy-panel",
                      "notify", "new-host", "create-panel", "pump"});
    std::vector<std::string> text = Dump(lines);
    // Ten steps give fifteen lines: one per step, two more for the Query and ReleaseString calls
    // of both create-panel steps, and the end line. Stopping on another count keeps the loop below
    // from indexing past the transcript.
    ASSERT_EQ(text.size(), 15u) << ::testing::PrintToString(text);
    const std::vector<std::string> expected = {
        R"({"step":"info","result":26369})",
        R"({"step":"init","result":0,"slot0_kept":true,"callbacks":6})",
        R"({"step":"info","result":26369})",
        R"({"step":"create-panel-null","result":0})",
        R"({"call":"Query","host":1,"code":19,"result":0})",
        R"({"call":"ReleaseString","host":1})",
        "",  // the panel's window handle
        R"({"step":"destroy-panel","result":0})",
        R"({"step":"notify","result":0})",
        R"({"step":"new-host","host":2})",
        R"({"call":"Query","host":2,"code":19,"result":0})",
        R"({"call":"ReleaseString","host":2})",
        "",
        R"({"step":"pump","pretranslate_nonzero":0})",
        ew::test::kEndLine,
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        // An empty expected text marks a line whose result is a window handle. Its value differs
        // from run to run, so the test asks for the step's name and a nonzero result.
        if (expected[i].empty()) {
            EXPECT_EQ(lines[i]["step"], "create-panel");
            EXPECT_NE(lines[i]["result"], 0);
        } else {
            EXPECT_EQ(text[i], expected[i]) << i;
        }
    }
}

TEST(Plugin, ADataDirectoryThatCannotBeHadIsHandedBackOnlyWhenThereIsText) {
    struct Case {
        const char* mode;
        int result;
        bool handedBack;
    } cases[] = {{"fail", 1, false}, {"null", 0, false}, {"empty", 0, true}};
    // A null text with result 0 has nothing to release, while an empty one is still a string the
    // host gave out and must come back. That release is the fifth line, beside init, Query,
    // create-panel and the end line.
    for (const Case& c : cases) {
        const std::vector<ordered_json> lines =
            RunInProcess({"--query19", c.mode, "init", "create-panel"});
        std::vector<std::string> text = Dump(lines);
        ASSERT_EQ(text.size(), c.handedBack ? 5u : 4u) << c.mode;
        EXPECT_EQ(text[1], R"({"call":"Query","host":1,"code":19,"result":)" +
                               std::to_string(c.result) + "}")
            << c.mode;
        if (c.handedBack) {
            EXPECT_EQ(text[2], R"({"call":"ReleaseString","host":1})");
        }
        EXPECT_EQ(lines.back()["strings_outstanding"], 0) << c.mode;
    }
}

TEST(Plugin, CallbackStepsNeedAnInitAndAModuleStillLoaded) {
    // The lists break the order of steps (no init yet, or something after unload), give an option
    // a bad value or none, name an unknown option, put an option after a step, or hold no step.
    const std::vector<std::vector<std::string>> bad = {
        {"create-panel"},
        {"pump", "init"},
        {"init", "unload", "notify"},
        {"init", "unload", "info"},
        {"init", "unload", "unload"},
        {"--query19", "sometimes", "info"},
        {"--answers", "yes,maybe", "info"},
        {"--answers", "", "info"},
        {"--plugin"},
        {"--frobnicate", "info"},
        {"info", "--plugin", "x"},
        {"page"},
        {},
    };
    for (const auto& args : bad) {
        EXPECT_THROW(spxhost::ParseCommandLine(args), spxhost::UsageError)
            << ::testing::PrintToString(args);
    }
    // new-host may come before init, and unload may come last. The directory gains its closing
    // backslash, yes and no become 6 and 7, and a number is taken as it stands.
    spxhost::Options options = spxhost::ParseCommandLine(
        {"--data-dir", "C:\\d", "--answers", "yes,no,2", "new-host", "init", "unload"});
    EXPECT_EQ(options.dataDir, "C:\\d\\");
    EXPECT_EQ(options.answers, (std::vector<int>{6, 7, 2}));
    EXPECT_EQ(options.steps.size(), 3u);
}

}  // namespace

namespace {

TEST(Plugin, MessagesAreAnsweredFromTheListThenByTheirButtons) {
    std::vector<ordered_json> lines;
    // The info step is there because a command line without steps is refused. It is not run here.
    spxhost::Host host(spxhost::ParseCommandLine({"--answers", "no,3", "info"}),
                       [&lines](const ordered_json& line) { lines.push_back(line); });
    struct Case {
        unsigned flags;
        int answer;
    } cases[] = {
        {MB_YESNO | MB_ICONEXCLAMATION, IDNO},  // from the list, whatever the flags
        {MB_ICONINFORMATION, 3},
        {MB_YESNO | MB_ICONEXCLAMATION, IDYES},  // list used up: by the buttons
        {MB_ICONERROR, IDOK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.OnShowMessage(2, "caf\xe9\nok  ", c.flags), c.answer);
    }
    ASSERT_EQ(lines.size(), 4u);
    // This test runs in code page 1252, where 0xe9 is "é".
    ASSERT_EQ(GetACP(), 1252u);
    // The flags 52 are MB_YESNO (4) plus MB_ICONEXCLAMATION (48). The hex holds the bytes as
    // passed, with e9 and the two closing blanks, while the text is converted to UTF-8.
    EXPECT_EQ(
        lines[0].dump(),
        R"({"call":"ShowMessage","host":2,"flags":52,"text":"café\nok  ","hex":"636166e90a6f6b2020","answer":7})");
    EXPECT_EQ(lines[3]["flags"], 16);
    EXPECT_EQ(lines[3]["answer"], 1);
}

}  // namespace
