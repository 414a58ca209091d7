// Running a Windows program of the build as the user would, from a test under Wine: its exit
// status and the lines it writes.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TemporaryFolder.h"
#include "Transcript.h"

namespace ew::test {

struct Outcome {
    DWORD status = 0xFFFFFFFF;
    std::vector<std::string> lines;
    std::vector<std::string> errors;  // the lines on stderr
};

// A program started and not yet waited for, so that a test can run two at once. Its stdout and
// stderr go to files of their own, read when it has ended: a pipe that nobody reads while two
// programs wait for each other would stop the one that fills it.
class Started {
public:
    // Starts `program` (a path with / or \) with these arguments.
    Started(const std::string& program, const std::vector<std::string>& args);
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // Waits for the program to end; its status and what it wrote.
    Outcome Wait();

private:
    // A folder of its own for each run's outputs: the files of the run before may still be held
    // for a moment by its ending process, and a file that cannot be made would lose this run's
    // output. Made before the program, and removed after it has ended (the child is waited for
    // as it goes, and it goes first).
    TemporaryFolder outputs_{"program"};
    std::unique_ptr<ChildProcess> child_;
};

// Runs `program` with these arguments and collects its stdout and stderr.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args);

// Whether a run of spxhost.exe ran to its end: exit status 0 and kEndLine last. What it failed
// on comes with the run's last lines and its errors.
testing::AssertionResult RanToItsEnd(const Outcome& run);

}  // namespace ew::test
