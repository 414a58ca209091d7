// The wall time of steps and the share of it that the host's own code took (page/HostTime.h),
// for the `timing` step. While a step runs, a thread of its own reads the host's flag every 10
// microseconds: the share of readings inside the host is the share of the time. The plugin's
// thread pays nothing for it but the flag that it keeps anyway.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace spxhost {

class StepClock {
public:
    StepClock();
    ~StepClock();
    StepClock(const StepClock&) = delete;
    StepClock& operator=(const StepClock&) = delete;

    // Around one step: the readings start before the step does and end after it.
    void Start();
    void Stop();

    struct Reading {
        int steps = 0;
        double ms = 0;      // the steps' wall time
        double hostMs = 0;  // of it, in the host's own code
        uint64_t samples = 0;
    };
    // What was read since the last Take.
    Reading Take();

private:
    void Sample();

    LARGE_INTEGER frequency_{}, started_{};
    std::atomic<int> state_{0};  // 0 idle, 1 asked to start, 2 reading, 3 asked to stop
    uint64_t samples_ = 0, inHost_ = 0;
    std::thread thread_;
    Reading reading_;
};

}  // namespace spxhost
