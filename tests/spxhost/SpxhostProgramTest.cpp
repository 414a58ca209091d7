// spxhost.exe as a program: its exit statuses, its lines on stdout, and its reports of a plugin
// that crashes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string WindowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

struct Outcome {
    DWORD status = 0xFFFFFFFF;
    std::vector<std::string> lines;
};

std::string Quote(const std::string& arg) {
    return arg.find_first_of(" \t\"") == std::string::npos && !arg.empty() ? arg
                                                                           : "\"" + arg + "\"";
}

// Runs spxhost.exe with these arguments and collects its stdout.
Outcome RunProgram(const std::vector<std::string>& args) {
    std::string commandLine = Quote(WindowsPath(EW_SPXHOST_PATH));
    for (const std::string& arg : args) commandLine += " " + Quote(arg);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    Outcome outcome;
    const bool started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    EXPECT_TRUE(started) << commandLine;
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    CloseHandle(readEnd);
    if (!started) return outcome;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &outcome.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) outcome.lines.push_back(line);
    return outcome;
}

TEST(SpxhostProgram, TheHostsSequenceRunsToItsEndLine) {
    Outcome run = RunProgram({"info", "init", "create-panel-null", "create-panel", "destroy-panel",
                              "notify", "new-host", "create-panel", "pump"});
    EXPECT_EQ(run.status, 0u);
    ASSERT_EQ(run.lines.size(), 14u) << ::testing::PrintToString(run.lines);
    for (const std::string& line : run.lines) {
        EXPECT_EQ(line.find('\r'), std::string::npos);
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    EXPECT_EQ(run.lines.front(), R"({"step":"info","result":26369})");
    EXPECT_EQ(
        run.lines.back(),
        R"({"end":true,"strings_outstanding":0,"com_refs_outstanding":0,"bstrs_outstanding":0})");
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
        {"notify",
         {R"({"crash":"0xc0000005"})",
          R"({"end":true,"strings_outstanding":0,"com_refs_outstanding":0,"bstrs_outstanding":0})"}},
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

}  // namespace
