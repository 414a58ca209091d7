#include "Steps.h"

namespace spxhost {

const std::vector<StepDef>& StepTable() {
    static const std::vector<StepDef> table = [] {
        std::vector<StepDef> all = CoreSteps();
        for (StepDef& step : UiSteps()) all.push_back(step);
        for (StepDef& step : SoakSteps()) all.push_back(step);
        // Further groups of steps are appended here.
        return all;
    }();
    return table;
}

const StepDef* FindStep(const std::string& name) {
    for (const StepDef& step : StepTable()) {
        if (name == step.name) return &step;
    }
    return nullptr;
}

}  // namespace spxhost
