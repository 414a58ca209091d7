// spxhost.exe as a program: its exit statuses, its lines on stdout, and its reports of a plugin
// that crashes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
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
    std::vector<std::string> errors;  // the lines on stderr
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string TemporaryPath(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Quote(const std::string& arg) {
    return arg.find_first_of(" \t\"") == std::string::npos && !arg.empty() ? arg
                                                                           : "\"" + arg + "\"";
}

// Runs spxhost.exe with these arguments, and `variable` ("NAME=value") added to its
// environment, and collects its stdout and stderr.
Outcome RunProgram(const std::vector<std::string>& args, const std::string& variable = "") {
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
    const std::string errorPath = TemporaryPath("spxhost-program-test.err");
    HANDLE errorFile = CreateFileA(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    startup.hStdError = errorFile;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    Outcome outcome;
    // The environment block: this process's, with `variable` in place of one of its name.
    std::string environment;
    const std::string name = variable.substr(0, variable.find('=') + 1);
    if (!variable.empty()) environment.append(variable).push_back('\0');
    char* own = GetEnvironmentStringsA();
    for (const char* entry = own; *entry; entry += std::strlen(entry) + 1) {
        if (!name.empty() && _strnicmp(entry, name.c_str(), name.size()) == 0) continue;
        environment.append(entry).push_back('\0');
    }
    FreeEnvironmentStringsA(own);
    environment.push_back('\0');
    const bool started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        environment.data(), nullptr, &startup, &process);
    CloseHandle(writeEnd);
    CloseHandle(errorFile);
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
    outcome.lines = Lines(output);
    outcome.errors = Lines(ReadText(errorPath));
    DeleteFileA(errorPath.c_str());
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
        {{"--log", "some", "info"}, 2},
        {{"--steps", "Z:\\nowhere\\steps.txt"}, 2},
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

const char kEndLine[] =
    R"({"end":true,"strings_outstanding":0,"com_refs_outstanding":0,"bstrs_outstanding":0})";

// A soak's run: steps from a file, and only the steps' lines and the end line on stdout.
TEST(SpxhostProgram, StepsFromAFileWithTheCallsLeftOut) {
    const std::string steps = TemporaryPath("spxhost-steps.txt");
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
    DeleteFileA(steps.c_str());
}

// A captured value of 120 million characters restored: the host's transcript shows its length
// and its start, and the host keeps its copy without failing.
TEST(SpxhostProgram, AValueOf120MillionCharactersIsRestored) {
    const std::string page = TemporaryPath("spxhost-long-value.json");
    WriteText(page, R"({"url":"https://long.test/","elements":[{"tag":"INPUT","name":"n",)"
                    R"("type":"text","value":{"units":[97],"repeat":120000000}}]})");
    Outcome run = RunProgram({"--page", page, "info", "init", "create-panel", "click", "2", "click",
                              "1", "destroy-panel"});
    DeleteFileA(page.c_str());
    EXPECT_EQ(run.status, 0u) << testing::PrintToString(run.errors);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), kEndLine);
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

}  // namespace
