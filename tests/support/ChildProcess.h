// A program of the build started by a test as a child process, as the user would start it, and
// a pipe that carries its output back to the test while it runs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win/Unique.h"

namespace ew::test {

using UniqueHandle = win::UniqueAny<win::traits::NullEmpty<HANDLE, CloseHandle>>;

// `path` with every / made a \, as Windows programs take paths on their command lines.
std::string WindowsPath(std::string path);

// The child's standard input is this process's; its output and its errors go to the handles
// given, which must be inheritable (the child has copies of its own: the caller may close its
// handles once the child is started).
class ChildProcess {
public:
    // Starts `program` (a path with / or \) with these arguments.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, HANDLE output,
                 HANDLE errors);
    // Waits for the child to end: no test leaves a program of its own running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return started_; }
    HANDLE Process() const { return process_.hProcess; }
    // Waits for the child to end; its exit status.
    DWORD Wait();

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// A pipe for a child's output: the write end for the child to inherit, the read end the test's.
class OutputPipe {
public:
    OutputPipe();

    HANDLE ChildEnd() const { return write_.Get(); }
    // Once the child holds its copy of the write end: from then on a read sees the pipe end
    // when the child does.
    void CloseChildEnd() { write_.Reset(); }
    // Appends the next piece of the child's output to `text`, waiting for it; false once the
    // child has ended and everything has been read.
    bool ReadInto(std::string& text);

private:
    UniqueHandle read_, write_;
};

}  // namespace ew::test
