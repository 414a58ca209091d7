// The wall time of steps and the share of it that the host's own code took, for the `timing`
// step. While a step runs, a thread of its own stops the step's thread now and then (every
// quarter of a millisecond on average, at uneven times), sees where it stands and lets it go
// on: the share of readings inside the host is the share of the time. The thread is inside the
// host where its instruction is one of the host program's own, and elsewhere where the host's
// flag says that a call of the host's is under way: the system's functions that the host's code
// calls (page/HostTime.h; the host steps out of its flag where it calls the plugin back).
//
// Both are read only while the thread stands still. The flag alone, read on the fly from
// another core, showed a walk's host calls of a few nanoseconds, which a page of many inputs
// makes by the million, at under half their share: a store to the flag reaches the other core
// late and unevenly, and a call's way in and out (the first instruction fetched, the frame
// made and left) lies outside the flag's span although it is the host's code.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace spxhost {

class StepClock {
public:
    // The steps are timed on the thread that makes the clock.
    StepClock();
    ~StepClock();
    StepClock(const StepClock&) = delete;
    StepClock& operator=(const StepClock&) = delete;

    // Around one step: the readings start before the step does and end after it.
    void Start();
    void Stop();

    struct Reading {
        int steps = 0;
        double ms = 0;      // the steps' wall time, less the time the readings held them
        double hostMs = 0;  // of it, in the host's own code
        uint64_t samples = 0;
    };
    // What was read since the last Take.
    Reading Take();

private:
    void Sample();

    bool InHostImage(uintptr_t instruction) const { return instruction - imageStart_ < imageSize_; }

    HANDLE steps_ = nullptr;                    // the thread that runs the steps
    uintptr_t imageStart_ = 0, imageSize_ = 0;  // the host program's image
    LARGE_INTEGER frequency_{}, started_{};
    // Idle between steps; Ready once the reading thread is up, waiting for the step to start;
    // Reading while the step runs, until Stop makes it Idle again.
    enum class State { Idle, Ready, Reading };
    std::atomic<State> state_{State::Idle};
    uint64_t samples_ = 0, inHost_ = 0;
    LONGLONG held_ = 0;  // counts of the performance counter that the readings held the thread
    std::thread thread_;
    Reading reading_;
};

}  // namespace spxhost
