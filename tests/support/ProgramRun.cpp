/*
 * Runs a child program with its output sent to two files and turns the result into lines a test
 * can check. The Started constructor creates the files and launches the child with their handles;
 * Wait blocks until it exits, then reads them back. RanToItsEnd judges the resulting Outcome and
 * quotes its tail on failure.
 */
#include "ProgramRun.h"

#include <sstream>

namespace ew::test {

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The run's last lines and its errors, for a failure's report.
std::string Tail(const Outcome& run) {
    std::string tail;
    // The size is unsigned, so 5 - 12 would wrap; short runs start at 0, while 20 lines start at
    // 8.
    const size_t from = run.lines.size() > 12 ? run.lines.size() - 12 : 0;
    for (size_t i = from; i < run.lines.size(); ++i) tail += run.lines[i].substr(0, 300) + "\n";
    for (const std::string& line : run.errors) tail += "stderr: " + line + "\n";
    return tail;
}

// A file that the program inherits for one of its outputs.
HANDLE OutputFile(const std::string& path) {
    // TRUE makes the handle inheritable; without it the child could not write through it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path << ": error " << GetLastError();
    return file;
}

}  // namespace

Started::Started(const std::string& program, const std::vector<std::string>& args) {
    HANDLE output = OutputFile(outputs_.File("out"));
    HANDLE errors = OutputFile(outputs_.File("err"));
    child_ = std::make_unique<ChildProcess>(program, args, output, errors);
    CloseHandle(output);
    CloseHandle(errors);
}

Outcome Started::Wait() {
    Outcome outcome;
    // The status stays 0xFFFFFFFF with no lines, so RanToItsEnd reports failure.
    if (!child_->Started()) return outcome;
    outcome.status = child_->Wait();
    outcome.lines = Lines(ReadText(outputs_.File("out")));
    outcome.errors = Lines(ReadText(outputs_.File("err")));
    return outcome;
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args) {
    // The temporary lives until the full expression ends, so its folder outlasts the reading.
    return Started(program, args).Wait();
}

testing::AssertionResult RanToItsEnd(const Outcome& run) {
    const std::string last = run.lines.empty() ? "(no line)" : run.lines.back().substr(0, 300);
    if (run.status == 0 && last == kEndLine) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "exit status " << run.status << ", last line " << last << "\n"
           << Tail(run);
}

}  // namespace ew::test
