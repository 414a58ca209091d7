// spxhost.exe --window [--plugin PATH] [--data-dir DIR] [--query19 MODE] [--page FILE]
//             [--page-out FILE] [--during-message N:STEPS]... [--wait-limit SECONDS]
// The host as a person sees it: the page's inputs as real controls and the plugin's panel beside
// them, until the window is closed. The lines the host writes are those of a scripted run (the
// info and init steps, the services' calls, the end line), the input changes and the window's
// own lines (WindowHost.h). --page-out gets the page as it stands when the window closes.
#pragma once

#include <string>
#include <vector>

namespace spxhost {

// The window mode's usage line, which a scripted run's usage shows too.
extern const char kWindowUsage[];
// True when the command line asks for the window.
bool WantsWindow(const std::vector<std::string>& args);
// The window mode's own exit status: the window could not be made (no display, say).
inline constexpr int kExitNoWindow = 1;

// Runs the window mode; returns the exit status: those of a scripted run (0 once the window
// was closed, 2 for a bad command line or page, 3 when the module cannot be loaded, 4 for a
// crash, 5 when a step inside a message failed, 6 when the plugin broke the host's interface)
// or kExitNoWindow.
int RunWindowMode(const std::vector<std::string>& args);

}  // namespace spxhost
