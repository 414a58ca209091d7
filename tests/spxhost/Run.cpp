/*
 * Runs a program with its two output streams going to temporary files, and returns its exit status
 * and both outputs as lines. The constructor of Started makes the files and starts the process,
 * Wait blocks until the process ends and then reads them, and the destructor waits too before it
 * deletes them. RunProgram does all of this in one call.
 */
#include "Run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace spxhost_test {

std::string WindowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Splits at the line feed only, so a carriage return before it stays in the line. An empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The process id keeps test programs that run side by side from sharing a file.
std::string TemporaryPath(const std::string& name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + std::to_string(GetCurrentProcessId()) + "-" + name;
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

namespace {

// An empty argument is quoted too, or it would vanish from the command line.
std::string Quote(const std::string& arg) {
    return arg.find_first_of(" \t\"") == std::string::npos && !arg.empty() ? arg
                                                                           : "\"" + arg + "\"";
}

// A file that the program inherits for one of its outputs. A file of its own for each run: the
// one of the run before may still be held for a moment by its ending process, and a file that
// cannot be made would lose this run's output.
HANDLE OutputFile(const std::string& path) {
    // TRUE makes the handle inheritable, without which the new process could not write to it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path << ": error " << GetLastError();
    return file;
}

}  // namespace

Started::Started(const std::string& program, const std::vector<std::string>& args) {
    std::string commandLine = Quote(WindowsPath(program));
    for (const std::string& arg : args) commandLine += " " + Quote(arg);
    static int runs = 0;
    const std::string name = "program-" + std::to_string(++runs);
    outPath_ = TemporaryPath(name + ".out");
    errorPath_ = TemporaryPath(name + ".err");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = OutputFile(outPath_);
    startup.hStdError = OutputFile(errorPath_);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    started_ = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              nullptr, &startup, &process_);
    // The new process has its own copies of these handles, so the ones here are closed whether it
    // started or not.
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    EXPECT_TRUE(started_) << commandLine;
}

Started::~Started() {
    if (started_) {
        WaitForSingleObject(process_.hProcess, INFINITE);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    DeleteFileA(outPath_.c_str());
    DeleteFileA(errorPath_.c_str());
}

Outcome Started::Wait() {
    Outcome outcome;
    // A program that did not start gives the default outcome.
    if (!started_) return outcome;
    // The output is complete only once the process has ended.
    WaitForSingleObject(process_.hProcess, INFINITE);
    GetExitCodeProcess(process_.hProcess, &outcome.status);
    outcome.lines = Lines(ReadText(outPath_));
    outcome.errors = Lines(ReadText(errorPath_));
    return outcome;
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args) {
    return Started(program, args).Wait();
}

}  // namespace spxhost_test
