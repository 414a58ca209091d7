// Whether the plugin's thread is in the host's own code: how the host measures the share of a
// step that it takes itself (the `timing` step). Every way in from the plugin (a method of the
// page's objects, a hook of its imports, a service of the host record) holds an InHost while it
// runs; a hook steps out (OutOfHost) around the real function it passes the call on to, which
// the plugin calls as it would in any host, so that its cost stays the plugin's. A thread that
// stops the plugin's thread now and then and reads the flag sees the host's share (StepClock.h).
#pragma once

#include <atomic>

namespace spxhost {

// Whether the plugin's thread is in the host's own code now. Only that thread writes it, and
// each way in or out saves and puts back what it found rather than counting: a count's load,
// add and store on every call are a chain through memory that cost the calls more than the
// rest of what they do.
inline std::atomic<bool> g_inHost{false};

// Sets the flag for its lifetime, and puts back what was there.
template <bool kHost>
class HostFlag {
public:
    HostFlag() noexcept : before_(g_inHost.load(std::memory_order_relaxed)) {
        g_inHost.store(kHost, std::memory_order_relaxed);
    }
    ~HostFlag() { g_inHost.store(before_, std::memory_order_relaxed); }
    HostFlag(const HostFlag&) = delete;
    HostFlag& operator=(const HostFlag&) = delete;

private:
    bool before_;
};

using InHost = HostFlag<true>;
using OutOfHost = HostFlag<false>;

// Runs the real function that a hook passes the plugin's call on to, outside the host's time.
template <class Call>
auto PassOn(Call&& call) {
    OutOfHost plugin;
    return call();
}

}  // namespace spxhost
