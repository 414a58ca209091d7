// The table of steps: every step of a run is one of its rows, and both the reading of a command
// line and the usage text take it. A step has a name, its arguments, what it needs of the run
// before it, a function that does it and writes the step's line, and what it does in a few
// words.
#pragma once

#include <string>
#include <vector>

#include "Host.h"

namespace spxhost {

struct StepDef {
    // What a step needs of the steps before it; checked when the command line is read.
    enum class Needs {
        Nothing,
        Module,     // the module still loaded (no `unload` before)
        Callbacks,  // the module still loaded and an `init` before
    };

    const char* name;
    // The arguments as the usage text shows them, one blank-separated word for each ("W H",
    // "restore|capture|clear|about|dismiss"); empty for none.
    const char* args;
    Needs needs;
    void (*run)(Host& host, const std::vector<std::string>& args);
    const char* what;
    // Checks the arguments when the command line is read: an empty text when they are good,
    // otherwise what is wrong. nullptr: any arguments will do.
    std::string (*check)(const std::vector<std::string>& args) = nullptr;

    // How many arguments the step takes: the words of `args`.
    int ArgCount() const;
};

// The table's groups, each made in the file that does its steps: the plugin's exports and
// callbacks, the page and the process's figures (CoreSteps.cpp);
std::vector<StepDef> CoreSteps();
// the panel and its menu, driven through the window system (UiSteps.cpp);
std::vector<StepDef> UiSteps();
// the meeting of a run with another process (MeetingSteps.cpp);
std::vector<StepDef> MeetingSteps();
// and what a soak reads and does besides (SoakSteps.cpp).
std::vector<StepDef> SoakSteps();

// Every step: the groups above, joined.
const std::vector<StepDef>& StepTable();
const StepDef* FindStep(const std::string& name);

// The host's message loop, run until the queue is empty: the messages that a step's action led
// to (paints, notifications) are handled before the next step, through PreTranslateHostMessage
// once the plugin has given it. Bounded by a count, not a clock, so that a window that never
// stops asking to be painted cannot hang the run. Returns how many messages it handled.
int DrainMessages(Host& host);

}  // namespace spxhost
