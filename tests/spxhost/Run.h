// Running a Windows program of the build as the user would, from a test under Wine: its exit
// status and the lines it writes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace spxhost_test {

struct Outcome {
    DWORD status = 0xFFFFFFFF;
    std::vector<std::string> lines;
    std::vector<std::string> errors;  // the lines on stderr
};

// A program started and not yet waited for, so that a test can run two at once. Its stdout and
// stderr go to files of their own, read when it has ended.
class Started {
public:
    // Starts `program` (a path with / or \\) with these arguments.
    Started(const std::string& program, const std::vector<std::string>& args);
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // Waits for the program to end; its status and what it wrote.
    Outcome Wait();

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
    std::string outPath_, errorPath_;
};

// Runs `program` with these arguments and collects its stdout and stderr.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args);

std::string WindowsPath(std::string path);
// A path in the system's temporary folder, unique to this process.
std::string TemporaryPath(const std::string& name);
std::vector<std::string> Lines(const std::string& text);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

}  // namespace spxhost_test
