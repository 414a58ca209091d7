#include "StepClock.h"

#include <stdexcept>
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

StepClock::StepClock() {
    QueryPerformanceFrequency(&frequency_);
    const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    imageStart_ = reinterpret_cast<uintptr_t>(image);
    imageSize_ = nt->OptionalHeader.SizeOfImage;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &steps_,
                         THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0)) {
        throw std::runtime_error("timing: the steps' thread cannot be read");
    }
}

StepClock::~StepClock() {
    if (thread_.joinable()) Stop();
    CloseHandle(steps_);
}

void StepClock::Start() {
    samples_ = inHost_ = 0;
    held_ = 0;
    thread_ = std::thread([this] { Sample(); });
    // The step starts once the reading thread is up, and the readings once the step has.
    while (state_.load() != State::Ready) std::this_thread::yield();
    QueryPerformanceCounter(&started_);
    state_.store(State::Reading);
}

void StepClock::Stop() {
    const LONGLONG ended = Now();
    state_.store(State::Idle);
    thread_.join();
    const LONGLONG own = ended - started_.QuadPart - held_;
    const double ms =
        1000.0 * static_cast<double>(own > 0 ? own : 0) / static_cast<double>(frequency_.QuadPart);
    ++reading_.steps;
    reading_.ms += ms;
    if (samples_ != 0) {
        reading_.hostMs += ms * static_cast<double>(inHost_) / static_cast<double>(samples_);
    }
    reading_.samples += samples_;
}

StepClock::Reading StepClock::Take() { return std::exchange(reading_, Reading{}); }

void StepClock::Sample() {
    // A quarter of a millisecond between readings on average. Each one holds the thread for
    // some tens of microseconds under Wine; that time is taken off the step's.
    const LONGLONG every = frequency_.QuadPart / 4000 > 1 ? frequency_.QuadPart / 4000 : 2;
    // Uneven gaps (half to one and a half of the average), so that the readings never fall
    // into step with a loop of the plugin's and see one point of it only.
    uint32_t seed = static_cast<uint32_t>(Now()) | 1u;
    auto gap = [&] {
        seed = seed * 1664525u + 1013904223u;
        return every / 2 + static_cast<LONGLONG>((seed >> 8) % static_cast<uint32_t>(every));
    };
    uint64_t samples = 0, inHost = 0;
    LONGLONG held = 0;
    state_.store(State::Ready);
    while (state_.load() == State::Ready) std::this_thread::yield();
    for (LONGLONG next = Now() + gap() / 2;
         state_.load(std::memory_order_relaxed) == State::Reading;) {
        if (Now() < next) continue;
        if (SuspendThread(steps_) != static_cast<DWORD>(-1)) {
            // SuspendThread only asks; the thread has stopped once its context can be had, and
            // it is held from then until it is let go.
            CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL;
            const bool read = GetThreadContext(steps_, &context) != 0;
            const LONGLONG stopped = Now();
            const bool host = read && (InHostImage(context.Eip) || g_inHost.load());
            ResumeThread(steps_);
            // A reading that the step's end overtook is not the step's.
            if (read && state_.load() == State::Reading) {
                ++samples;
                if (host) ++inHost;
                held += Now() - stopped;
            }
        }
        next = Now() + gap();
    }
    samples_ = samples;
    inHost_ = inHost;
    held_ = held;
}

}  // namespace spxhost
