// The steps by which a run meets another process, another host on the same data folder say:
// one run touches a file when it has done something, the other waits for that file before it
// goes on. A step that cannot do its part fails the run, since what follows it would test a
// different order of events than the script means.
#include <windows.h>

#include <string>

#include "Steps.h"

namespace spxhost {
namespace {

using nlohmann::ordered_json;

ordered_json PathLine(const char* step, const std::string& path) {
    return ordered_json{{"step", step}, {"path", AnsiToUtf8(path)}};
}

// Creates an empty file (an existing one is emptied).
void Touch(Host& host, const std::vector<std::string>& args) {
    const std::string& path = args[0];
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        host.FailStep(PathLine("touch", path),
                      "cannot create the file (error " + std::to_string(GetLastError()) + ")");
        return;
    }
    CloseHandle(file);
    host.EmitLine(PathLine("touch", path));
}

// Waits until the file exists, handling the host's messages meanwhile as its loop would (the
// panel paints, the plugin's idle work runs), for at most the run's wait limit.
void WaitFor(Host& host, const std::vector<std::string>& args) {
    const std::string& path = args[0];
    const DWORD limit = static_cast<DWORD>(host.WaitLimitSeconds()) * 1000;
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start >= limit) {
            host.FailStep(PathLine("wait-for", path),
                          "no such file after " + std::to_string(host.WaitLimitSeconds()) + " s");
            return;
        }
        if (DrainMessages(host) > 0 && host.Callbacks().RunIdle) {
            host.CallPlugin("RunIdle", host.Callbacks().RunIdle);
        }
        // Woken early by a message; the file is looked for again at least every 10 ms.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    host.EmitLine(PathLine("wait-for", path));
}

}  // namespace

std::vector<StepDef> MeetingSteps() {
    using N = StepDef::Needs;
    return {
        {"touch", "PATH", N::Nothing, Touch, "creates an empty file"},
        {"wait-for", "PATH", N::Nothing, WaitFor,
         "waits for the file, handling messages, at most --wait-limit seconds"},
    };
}

}  // namespace spxhost
