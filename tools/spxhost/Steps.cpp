#include "Steps.h"

namespace spxhost {

const std::vector<StepDef>& StepTable() {
    // Built on the first call and never changed after, so FindStep's pointers stay valid.
    static const std::vector<StepDef> table = [] {
        std::vector<StepDef> all = CoreSteps();
        for (StepDef& step : UiSteps()) all.push_back(step);
        for (StepDef& step : MeetingSteps()) all.push_back(step);
        for (StepDef& step : SoakSteps()) all.push_back(step);
        // Further groups of steps are appended here.
        return all;
    }();
    return table;
}

int DrainMessages(Host& host) {
    SpxPluginCallbacks& table = host.Callbacks();
    MSG msg;
    int n = 0;
    // The count is tested before the peek, so after 10000 messages the next stays queued.
    for (; n < 10000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (table.PreTranslateHostMessage) {
            host.CallPlugin("PreTranslateHostMessage", table.PreTranslateHostMessage, &msg);
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return n;
}

int StepDef::ArgCount() const {
    int count = 0;
    for (const char* at = args; *at;) {
        while (*at == ' ') ++at;
        if (!*at) break;
        ++count;
        while (*at && *at != ' ') ++at;
    }
    return count;
}

const StepDef* FindStep(const std::string& name) {
    for (const StepDef& step : StepTable()) {
        // Of two steps with equal names, the one appended first is found.
        if (name == step.name) return &step;
    }
    return nullptr;
}

}  // namespace spxhost
