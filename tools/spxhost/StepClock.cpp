#include "StepClock.h"

#include <utility>

#include "page/HostTime.h"

namespace spxhost {
namespace {

LONGLONG Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

}  // namespace

StepClock::StepClock() { QueryPerformanceFrequency(&frequency_); }

StepClock::~StepClock() {
    if (thread_.joinable()) Stop();
}

void StepClock::Start() {
    samples_ = inHost_ = 0;
    state_.store(1);
    thread_ = std::thread([this] { Sample(); });
    // The step starts once the readings have.
    while (state_.load() != 2) std::this_thread::yield();
    QueryPerformanceCounter(&started_);
}

void StepClock::Stop() {
    const LONGLONG ended = Now();
    state_.store(3);
    thread_.join();
    state_.store(0);
    const double ms = 1000.0 * static_cast<double>(ended - started_.QuadPart) /
                      static_cast<double>(frequency_.QuadPart);
    ++reading_.steps;
    reading_.ms += ms;
    if (samples_ != 0) {
        reading_.hostMs += ms * static_cast<double>(inHost_) / static_cast<double>(samples_);
    }
    reading_.samples += samples_;
}

StepClock::Reading StepClock::Take() { return std::exchange(reading_, Reading{}); }

void StepClock::Sample() {
    const LONGLONG every = frequency_.QuadPart / 100000 > 0 ? frequency_.QuadPart / 100000 : 1;
    uint64_t samples = 0, inHost = 0;
    state_.store(2);
    for (LONGLONG next = Now(); state_.load(std::memory_order_relaxed) == 2;) {
        const LONGLONG now = Now();
        if (now < next) continue;
        ++samples;
        if (g_inHost.load(std::memory_order_relaxed)) ++inHost;
        next += every;
        // A thread that was not scheduled for a while takes one reading for the gap, not a
        // burst of them at the same instant.
        if (next <= now) next = now + every;
    }
    samples_ = samples;
    inHost_ = inHost;
}

}  // namespace spxhost
