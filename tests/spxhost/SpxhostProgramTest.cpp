// spxhost.exe as a program: its exit statuses, its lines on stdout, and its reports of a plugin
// that crashes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "BuiltFiles.h"
#include "ProgramRun.h"

namespace {

using ew::test::kEndLine;
using ew::test::Outcome;
using ew::test::ReadText;
using ew::test::TemporaryFolder;
using ew::test::WindowsPath;
using ew::test::WriteText;

Outcome RunProgram(const std::vector<std::string>& args) {
    return ew::test::RunProgram(ew::test::SpxhostPath(), args);
}

TEST(SpxhostProgram, TheHostsSequenceRunsToItsEndLine) {
    // Every export and callback of the built plugin is called, each through the host's check of
    // its calling convention: the end line has no breaches.
    Outcome run = RunProgram({"info", "init", "create-panel-null", "create-panel", "destroy-panel",
                              "notify", "new-host", "create-panel", "menu", "dismiss", "pump"});
    EXPECT_TRUE(ew::test::RanToItsEnd(run));
    ASSERT_EQ(run.lines.size(), 15u) << ::testing::PrintToString(run.lines);
    for (const std::string& line : run.lines) {
        EXPECT_EQ(line.find('\r'), std::string::npos);
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    EXPECT_EQ(run.lines.front(), R"({"step":"info","result":26369})");
}

TEST(SpxhostProgram, ExitStatusesTellABadCommandLineFromAModuleThatWillNotDo) {
    const std::string noInit = WindowsPath(EW_NOINIT_PLUGIN_PATH);
    struct Case {
        std::vector<std::string> args;
        DWORD status;
    } cases[] = {
        {{"notify"}, 2},
        {{"--query19", "often", "info"}, 2},
        {{"init", "unload", "init"}, 2},
        {{"--plugin", "Z:\\nowhere\\Missing.spx", "info"}, 3},
        {{"--plugin", noInit, "info"}, 3},
        {{"--log", "some", "info"}, 2},
        {{"--steps", "Z:\\nowhere\\steps.txt"}, 2},
        {{"--during-message", "0:info", "info"}, 2},
        {{"--during-put", "0:info", "info"}, 2},
        {{"--during-put", "1", "info"}, 2},
        {{"--during-put", "1:unload", "init", "unload"}, 2},
        {{"--during-put", "1:info", "--during-put", "1:stats", "info"}, 2},
        {{"--during-message", "1", "info"}, 2},
        {{"--during-message", "1: ", "info"}, 2},
        {{"--during-message", "1:fly", "info"}, 2},
        {{"--during-message", "1:size 300", "info"}, 2},
        {{"--during-message", "1:unload", "init", "unload"}, 2},
        {{"--during-message", "1:info", "--during-message", "1:stats", "info"}, 2},
        {{"--wait-limit", "61", "info"}, 2},
        {{"--wait-limit", "0", "info"}, 2},
    };
    for (const Case& c : cases) {
        Outcome run = RunProgram(c.args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args);
        EXPECT_TRUE(run.lines.empty()) << ::testing::PrintToString(run.lines);
    }
}

TEST(SpxhostProgram, ACrashingPluginIsReportedWithTheEndLineAsItStood) {
    const std::string crash = WindowsPath(EW_CRASH_PLUGIN_PATH);
    struct Case {
        const char* step;
        std::vector<std::string> tail;
    } cases[] = {
        {"notify", {R"({"crash":"0xc0000005"})", kEndLine}},
        // The exception cannot unwind through the host's frames: the runtime aborts. The
        // directory text taken before it is still out.
        {"create-panel",
         {R"({"call":"Query","host":1,"code":19,"result":0})", R"({"crash":"abort"})",
          R"({"end":true,"strings_outstanding":1,"com_refs_outstanding":0,"bstrs_outstanding":0})"}},
    };
    for (const Case& c : cases) {
        Outcome run = RunProgram({"--plugin", crash, "init", c.step, "info"});
        EXPECT_EQ(run.status, 4u) << c.step;
        std::vector<std::string> expected = {
            R"({"step":"init","result":0,"slot0_kept":true,"callbacks":6})"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(run.lines, expected) << c.step;
    }
}

// A plugin that asks Query codes 9 and 19 with other arguments than theirs and has a cdecl
// HostNotify: each breach has its line, in --log none too, the end line counts them and the
// status tells the run from one that kept the interface. The same plugin's right queries are
// not reported, and a callback is reported once however often it is called.
TEST(SpxhostProgram, QueriesWithOtherArgumentsAndACdeclCallbackAreBreaches) {
    const std::string plugin = WindowsPath(EW_BREACH_PLUGIN_PATH);
    const std::vector<std::string> steps = {"init", "create-panel", "notify", "destroy-panel",
                                            "notify"};
    const std::vector<std::string> expected = {
        R"({"step":"init","result":0,"slot0_kept":true,"callbacks":6})",
        R"({"call":"Query","host":1,"code":9,"result":0})",
        R"({"call":"Query","host":1,"code":19,"result":0})",
        R"({"call":"ReleaseString","host":1})",
        R"({"call":"Query","host":1,"code":9,"result":0})",
        R"({"breach":"Query","host":1,"code":9,"why":"the view id was 5 before, not -1"})",
        R"({"call":"Query","host":1,"code":9,"result":0})",
        R"({"breach":"Query","host":1,"code":9,"why":"an out that code 9 does not take"})",
        R"({"call":"Query","host":1,"code":9,"result":0})",
        R"({"breach":"Query","host":1,"code":9,"why":"no view id to write"})",
        R"({"call":"Query","host":1,"code":19,"result":0})",
        R"({"breach":"Query","host":1,"code":19,"why":"arg 2, not 1"})",
        R"({"call":"ReleaseString","host":1})",
        R"({"call":"Query","host":1,"code":19,"result":-1})",
        R"({"breach":"Query","host":1,"code":19,"why":"no out for the text"})",
        R"({"step":"create-panel","result":0})",
        R"({"breach":"HostNotify","why":"took 0 of its 8 bytes of arguments off the stack: not stdcall"})",
        R"({"step":"notify","result":0})",
        R"({"step":"destroy-panel","result":0})",
        R"({"step":"notify","result":0})",
        R"({"end":true,"strings_outstanding":0,"com_refs_outstanding":0,"bstrs_outstanding":0,"breaches":6})",
    };
    std::vector<std::string> quiet;
    for (const std::string& line : expected) {
        if (line.find(R"("call")") == std::string::npos) quiet.push_back(line);
    }
    for (const char* log : {"all", "none"}) {
        std::vector<std::string> args = {"--plugin", plugin, "--log", log};
        args.insert(args.end(), steps.begin(), steps.end());
        Outcome run = RunProgram(args);
        EXPECT_EQ(run.status, 6u) << log;
        EXPECT_EQ(run.lines, log[0] == 'a' ? expected : quiet) << log;
        EXPECT_THAT(run.errors, testing::ElementsAre(testing::StartsWith(
                                    "spxhost: the plugin broke the host's interface (6 breaches)")))
            << log;
    }
}

// A soak's run: steps from a file, and only the steps' lines and the end line on stdout.
TEST(SpxhostProgram, StepsFromAFileWithTheCallsLeftOut) {
    const TemporaryFolder folder("spxhost-steps");
    const std::string steps = folder.File("spxhost-steps.txt");
    WriteText(steps,
              "info\ninit\n\n# a panel, and what the process holds\ncreate-panel\n"
              "  size 300   120\nstats\ndestroy-panel\n");
    Outcome run = RunProgram({"--log", "none", "--steps", steps, "notify"});
    EXPECT_EQ(run.status, 0u) << testing::PrintToString(run.errors);
    ASSERT_EQ(run.lines.size(), 8u) << testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[0], R"({"step":"info","result":26369})");
    EXPECT_THAT(run.lines[2], testing::StartsWith(R"({"step":"create-panel","result":)"));
    EXPECT_EQ(run.lines[3], R"({"step":"size","width":300,"height":120,"moved":true})");
    // The panel holds the host's objects of nothing: references, BSTRs and strings all 0; the
    // process has memory and handles.
    const std::regex stats(R"(\{"step":"stats","private_bytes":[1-9][0-9]*,"handles":[1-9][0-9]*,)"
                           R"("gdi_objects":[0-9]+,"user_objects":[0-9]+,"com_refs":0,"bstrs":0,)"
                           R"("strings":0\})");
    EXPECT_TRUE(std::regex_match(run.lines[4], stats)) << run.lines[4];
    EXPECT_EQ(run.lines[5], R"({"step":"destroy-panel","result":0})");
    EXPECT_EQ(run.lines[6], R"({"step":"notify","result":0})");
    EXPECT_EQ(run.lines[7], kEndLine);

    // A line with more or less than one step is refused, naming the file's line.
    for (const char* text : {"info\ninfo init\n", "info\nsize 300\n", "info\nfly\n"}) {
        WriteText(steps, text);
        Outcome bad = RunProgram({"--steps", steps});
        EXPECT_EQ(bad.status, 2u) << text;
        EXPECT_TRUE(bad.lines.empty()) << text;
        ASSERT_FALSE(bad.errors.empty()) << text;
        EXPECT_THAT(bad.errors[0], testing::HasSubstr("spxhost-steps.txt:2: ")) << text;
    }
}

// `timing` gives the wall time of the steps since the last `timing`, counting neither itself nor
// the steps inside a message (those are the time of the step that showed it), and changes
// nothing else of the run: here a capture of 5,000 inputs, whose message runs a step, and the
// About box.
TEST(SpxhostProgram, TimingGivesTheWallTimeOfTheStepsSinceTheLast) {
    const TemporaryFolder folder("spxhost-timing");
    const std::string page = folder.File("page.json");
    std::string elements;
    for (int i = 0; i < 5000; ++i) {
        elements += (i ? "," : "") + std::string(R"({"tag":"INPUT","name":"f)") +
                    std::to_string(i) + R"(","value":"v"})";
    }
    WriteText(page, R"({"url":"https://timing.test/","elements":[)" + elements + "]}");
    const std::vector<std::string> options = {"--log", "none", "--page", page,
                                              "--during-message", "1:stats"};
    const std::vector<std::string> steps = {"init", "create-panel", "click", "2", "menu", "about"};
    std::vector<std::string> timed = options;
    timed.push_back("timing");
    timed.insert(timed.end(), steps.begin(), steps.end());
    timed.insert(timed.end(), {"timing", "timing"});
    std::vector<std::string> plain = options;
    plain.insert(plain.end(), steps.begin(), steps.end());

    const auto started = std::chrono::steady_clock::now();
    Outcome withTiming = RunProgram(timed);
    const double outsideMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    Outcome without = RunProgram(plain);
    EXPECT_TRUE(ew::test::RanToItsEnd(withTiming));

    std::vector<nlohmann::json> timings;
    std::vector<std::string> others;
    for (const std::string& line : withTiming.lines) {
        if (line.rfind(R"({"step":"timing")", 0) == 0) {
            timings.push_back(nlohmann::json::parse(line));
        } else {
            others.push_back(line);
        }
    }
    ASSERT_EQ(timings.size(), 3u) << testing::PrintToString(withTiming.lines);
    EXPECT_EQ(timings[0], nlohmann::json::parse(R"({"step":"timing","steps":0,"ms":0})"));
    // init, create-panel, click and menu; the stats inside the capture's message is the click's.
    EXPECT_EQ(timings[1]["steps"], 4) << timings[1];
    EXPECT_GT(timings[1]["ms"].get<double>(), 0) << timings[1];
    EXPECT_LT(timings[1]["ms"].get<double>(), outsideMs) << timings[1];
    EXPECT_EQ(timings[2], nlohmann::json::parse(R"({"step":"timing","steps":0,"ms":0})"));
    // The panel's handles and the process's figures differ from run to run; the rest is the
    // same.
    ASSERT_EQ(others.size(), without.lines.size());
    for (size_t i = 0; i < others.size(); ++i) {
        if (others[i].find("create-panel") == std::string::npos &&
            others[i].find(R"("step":"stats")") == std::string::npos) {
            EXPECT_EQ(others[i], without.lines[i]);
        }
    }
}

// --help prints the usage on stdout and exits 0: the options, and every step of the table with
// its arguments, those of a soak among them. A bad command line prints what is wrong and the same
// usage on stderr, and exits 2.
TEST(SpxhostProgram, HelpListsEveryStepAndABadCommandLineShowsTheSame) {
    Outcome help = RunProgram({"--help"});
    EXPECT_EQ(help.status, 0u);
    EXPECT_THAT(help.errors, testing::IsEmpty());
    ASSERT_FALSE(help.lines.empty());
    EXPECT_THAT(help.lines[0], testing::StartsWith("usage: spxhost.exe [--plugin PATH]"));
    // A step's line: two blanks, its name and arguments, then what it does.
    std::vector<std::string> steps;
    const std::regex stepLine(R"(  ([a-z0-9-]+)( [A-Za-z0-9|]+)*( {2,}\S.*)?)");
    const std::regex goesOn(R"( {26}\S.*)");
    auto at = std::find(help.lines.begin(), help.lines.end(), "steps:");
    ASSERT_NE(at, help.lines.end()) << testing::PrintToString(help.lines);
    for (++at; at != help.lines.end(); ++at) {
        std::smatch match;
        if (std::regex_match(*at, match, stepLine)) {
            steps.push_back(match[1]);
        } else {
            EXPECT_TRUE(std::regex_match(*at, goesOn)) << *at;
        }
    }
    EXPECT_THAT(steps, testing::ElementsAre("info", "init", "create-panel", "create-panel-null",
                                            "destroy-panel", "notify", "new-host", "pump",
                                            "unload", "page", "stats", "timing", "click", "size",
                                            "set-default", "menu", "inspect", "touch", "wait-for",
                                            "holdings", "questions", "hold", "release",
                                            "search-freed"));
    for (const char* call : {"  page FILE ", "  click 1|2 ", "  size W H ",
                             "  menu restore|capture|clear|about|dismiss", "  questions yes|no "}) {
        EXPECT_THAT(help.lines, testing::Contains(testing::StartsWith(call))) << call;
    }

    Outcome bad = RunProgram({"--frobnicate", "info"});
    EXPECT_EQ(bad.status, 2u);
    EXPECT_THAT(bad.lines, testing::IsEmpty());
    std::vector<std::string> errors;
    for (std::string line : bad.errors) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        errors.push_back(line);
    }
    std::vector<std::string> expected = {"spxhost: unknown option --frobnicate"};
    expected.insert(expected.end(), help.lines.begin(), help.lines.end());
    EXPECT_EQ(errors, expected);
}

// A captured value of 120 million characters restored: the host's transcript shows its length
// and its start, and the host keeps its copy without failing.
TEST(SpxhostProgram, AValueOf120MillionCharactersIsRestored) {
    const TemporaryFolder folder("spxhost-long-value");
    const std::string page = folder.File("page.json");
    WriteText(page, R"({"url":"https://long.test/","elements":[{"tag":"INPUT","name":"n",)"
                    R"("type":"text","value":{"units":[97],"repeat":120000000}}]})");
    Outcome run = RunProgram({"--page", page, "info", "init", "create-panel", "click", "2", "click",
                              "1", "destroy-panel"});
    ASSERT_TRUE(ew::test::RanToItsEnd(run));
    std::vector<std::string> writes;
    for (const std::string& line : run.lines) {
        if (line.find(R"("call":"put_value")") != std::string::npos) writes.push_back(line);
        EXPECT_EQ(line.find("unexpected"), std::string::npos) << line.substr(0, 200);
    }
    ASSERT_EQ(writes.size(), 1u);
    const nlohmann::json write = nlohmann::json::parse(writes[0]);
    EXPECT_EQ(write["length"], 120000000);
    EXPECT_EQ(write["text"], std::string(1024, 'a'));
    EXPECT_EQ(write["hex"].get<std::string>().size(), 4096u);
}

// The lines of a run as a script follows them: each step by name, each message by its answer,
// and where the steps run inside a message begin and end.
std::vector<std::string> Outline(const Outcome& run) {
    std::vector<std::string> outline;
    for (const std::string& text : run.lines) {
        const nlohmann::json line = nlohmann::json::parse(text);
        if (line.contains("step")) {
            outline.push_back(line["step"].get<std::string>() +
                              (line.contains("failed") ? " failed" : ""));
        } else if (line.value("call", "") == "ShowMessage") {
            outline.push_back("message " + std::to_string(line["answer"].get<int>()));
        } else if (line.contains("during-message")) {
            outline.push_back((line.contains("done") ? "done " : "during ") +
                              std::to_string(line["during-message"].get<int>()));
        }
    }
    return outline;
}

TEST(SpxhostProgram, TouchMakesAFileThatWaitForFindsAndAWaitInVainEndsTheRun) {
    const TemporaryFolder folder("spxhost-flag");
    const std::string flag = folder.File("flag");
    WriteText(flag, "left from before");
    Outcome run = RunProgram({"touch", flag, "wait-for", flag, "info"});
    EXPECT_EQ(run.status, 0u) << testing::PrintToString(run.errors);
    EXPECT_EQ(Outline(run), (std::vector<std::string>{"touch", "wait-for", "info"}));
    EXPECT_EQ(nlohmann::json::parse(run.lines[0])["path"], flag);
    EXPECT_EQ(ReadText(flag), "");
    DeleteFileA(flag.c_str());

    // A file that does not come, and one that cannot be made: the line says so, no step after
    // it runs, the run still ends with its end line, and the status tells it from the others.
    struct Case {
        std::vector<std::string> args;
        const char* line;
        const char* error;
    } cases[] = {
        {{"--wait-limit", "1", "info", "wait-for", flag, "info"},
         "wait-for failed",
         "spxhost: wait-for: no such file after 1 s"},
        {{"info", "touch", "Z:\\nowhere\\flag", "info"},
         "touch failed",
         "spxhost: touch: cannot create the file (error 3)"},
    };
    for (const Case& c : cases) {
        Outcome failed = RunProgram(c.args);
        EXPECT_EQ(failed.status, 5u) << c.error;
        EXPECT_EQ(Outline(failed), (std::vector<std::string>{"info", c.line}));
        EXPECT_EQ(failed.lines.empty() ? "" : failed.lines.back(), kEndLine) << c.error;
        EXPECT_THAT(failed.errors, testing::ElementsAre(testing::StartsWith(c.error)));
    }
}

// Steps inside messages, by the real plugin's About: the first message opens a second About
// inside it, whose own steps run inside that one; the third message, after both, has none.
// Answers go to the messages in the order they open.
TEST(SpxhostProgram, StepsRunInsideTheNthMessageOfTheRunBeforeItIsAnswered) {
    Outcome run =
        RunProgram({"--answers", "7,9", "--during-message", "1:menu about", "--during-message",
                    "2:stats", "init", "create-panel", "menu", "about", "menu", "about"});
    EXPECT_TRUE(ew::test::RanToItsEnd(run));
    EXPECT_EQ(Outline(run),
              (std::vector<std::string>{"init", "create-panel", "message 7", "during 1",
                                        "message 9", "during 2", "stats", "done 2", "menu",
                                        "done 1", "menu", "message 1", "menu"}));

    // A step that fails inside a message ends the run there: the message is still answered,
    // and neither the steps after it inside nor those after the one that showed it run.
    Outcome failed =
        RunProgram({"--wait-limit", "1", "--during-message", "1:wait-for Z:\\nowhere\\flag stats",
                    "init", "menu", "about", "stats"});
    EXPECT_EQ(failed.status, 5u);
    EXPECT_EQ(Outline(failed), (std::vector<std::string>{"init", "message 1", "during 1",
                                                         "wait-for failed", "done 1", "menu"}));
    EXPECT_EQ(failed.lines.empty() ? "" : failed.lines.back(), kEndLine);
}

}  // namespace
