/*
 * Starts a program with its output on handles the caller chose, and collects that output through a
 * pipe. A test makes the pipe, starts the child with its write end, closes its own copy of that
 * end, reads until nothing is left and then waits for the exit status. A child that cannot start
 * fails the test's expectation but throws nothing, so the later calls have to cope with it.
 */
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ew::test {
namespace {

// An argument as the child's runtime splits its command line back into arguments: in quotes
// where it holds a blank or a quote or is empty, the backslashes before a quote doubled.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote n backslashes become 2n+1, the odd one escaping the quote: one gives
        // three. Before any other character they stand for themselves.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    // The closing quote follows, so an argument ending in one backslash needs two here, or that
    // quote would be taken as text.
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

}  // namespace

std::string WindowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           HANDLE output, HANDLE errors) {
    std::string commandLine = Quote(WindowsPath(program));
    for (const std::string& arg : args) commandLine += " " + Quote(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    started_ = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              nullptr, &startup, &process_) != 0;
    EXPECT_TRUE(started_) << commandLine << ": error " << GetLastError();
}

ChildProcess::~ChildProcess() {
    if (!started_) return;
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
}

DWORD ChildProcess::Wait() {
    // What a child that never started reports.
    DWORD status = 0xFFFFFFFF;
    if (!started_) return status;
    WaitForSingleObject(process_.hProcess, INFINITE);
    GetExitCodeProcess(process_.hProcess, &status);
    return status;
}

OutputPipe::OutputPipe() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, &inherit, 0)) << "error " << GetLastError();
    read_.Reset(read);
    write_.Reset(write);
    // Only the write end goes to the child.
    if (read_) SetHandleInformation(read_.Get(), HANDLE_FLAG_INHERIT, 0);
}

bool OutputPipe::ReadInto(std::string& text) {
    char buffer[4096];
    DWORD got = 0;
    // The read fails once no write end is open anywhere; a copy still open in the test would keep
    // it waiting after the child's end.
    if (!read_ || !ReadFile(read_.Get(), buffer, sizeof buffer, &got, nullptr) || got == 0) {
        return false;
    }
    text.append(buffer, got);
    return true;
}

}  // namespace ew::test
