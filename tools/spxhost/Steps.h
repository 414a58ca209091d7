// The table of steps. A step has a name, a fixed number of arguments, what it needs of the run
// before it, and a function that does it and writes the step's line. More steps join the table
// through StepTable() without changes elsewhere.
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
    int argCount;
    Needs needs;
    void (*run)(Host& host, const std::vector<std::string>& args);
    // Checks the arguments when the command line is read: an empty text when they are good,
    // otherwise what is wrong. nullptr: any arguments will do.
    std::string (*check)(const std::vector<std::string>& args) = nullptr;
};

// The steps every host has: info, init, create-panel, create-panel-null, destroy-panel, notify,
// new-host, pump, unload, page, stats, timing.
std::vector<StepDef> CoreSteps();
// The steps that drive the panel and its menu through the window system: click, size,
// set-default, menu, inspect.
std::vector<StepDef> UiSteps();
// The steps by which a run meets another process: touch, wait-for.
std::vector<StepDef> MeetingSteps();
// The steps that a soak needs besides those: holdings, questions, hold, release, search-freed.
std::vector<StepDef> SoakSteps();

// Every step, by name.
const std::vector<StepDef>& StepTable();
const StepDef* FindStep(const std::string& name);

// The host's message loop, run until the queue is empty: the messages that a step's action led
// to (paints, notifications) are handled before the next step, through PreTranslateHostMessage
// once the plugin has given it. Bounded by a count, not a clock, so that a window that never
// stops asking to be painted cannot hang the run. Returns how many messages it handled.
int DrainMessages(Host& host);

}  // namespace spxhost
