#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>

#include "threads/Mutex.h"

namespace VTN {

// Runs calls a fixed time after they were made, on a few threads of the process however many
// calls are waiting: one thread watches the clock and hands each call that is due to a runner
// thread. One runner runs the calls one after another. A call may run the caller's code, which
// may wait there for another delayed call (a waiting form inside a report): when the calls due
// have not moved for a few milliseconds (twice as long for each runner beyond the second), the
// clock thread starts one more runner, so a call never waits behind one that is stuck. A runner left idle for a while ends, but the last one.
//
//     DelayedCalls::instance().runAfter(std::chrono::milliseconds(10), [link] { ... });
//
// Each call runs exactly once (an exception it throws stops there), and never on the thread
// that made it. Calls due at the same time are handed out in the order they were made.
//
// Safe for concurrent use. Never destroyed, and its threads are never joined: a call may run
// while the process exits. `callsMutex_` guards every field; no call runs under it.
class DelayedCalls {
public:
    using Clock = std::chrono::steady_clock;

    static DelayedCalls& instance();

    // Runs `call` once, `delay` from now. Throws std::system_error when the process cannot
    // start the threads it needs at all; `call` is then dropped unrun.
    void runAfter(Clock::duration delay, std::function<void()> call);

    // The threads running now, the clock's included.
    std::size_t threads() const;

private:
    DelayedCalls() = default;

    void watchClock() EXCLUDES(callsMutex_);
    void runCalls() EXCLUDES(callsMutex_);
    // Starts a runner; false when no thread can be had.
    bool startRunnerLocked() REQUIRES(callsMutex_);

    mutable NIMB::Mutex callsMutex_;
    std::condition_variable clockChanged_;  // the clock thread waits on it
    std::condition_variable callsReady_;    // idle runners wait on it
    // Calls not yet due, by when they are; a multimap keeps equal times in the order made.
    std::multimap<Clock::time_point, std::function<void()>> waiting_ GUARDED_BY(callsMutex_);
    std::deque<std::function<void()>> ready_ GUARDED_BY(callsMutex_);
    // When a runner last took a call off ready_.
    Clock::time_point lastTaken_ GUARDED_BY(callsMutex_);
    bool clockRunning_ GUARDED_BY(callsMutex_) = false;
    std::size_t runners_ GUARDED_BY(callsMutex_) = 0;
    std::size_t idleRunners_ GUARDED_BY(callsMutex_) = 0;
};

}  // namespace VTN
