#include "internal/session/DelayedCalls.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace VTN {

namespace {

// How long the calls due may stand still before a second runner starts; each runner beyond it
// waits twice as long as the one before. Runners held up by a crowded machine rather than by a
// call waiting for a later one then add a few threads, not one for every few milliseconds.
constexpr auto kStalled = std::chrono::milliseconds(5);
constexpr std::size_t kMostDoublings = 16;
// How long a runner beyond the first may stay idle before it ends.
constexpr auto kIdleEnd = std::chrono::seconds(1);

}  // namespace

DelayedCalls& DelayedCalls::instance() {
    // Leaked on purpose: see the class comment.
    static DelayedCalls* const calls = new DelayedCalls;
    return *calls;
}

void DelayedCalls::runAfter(Clock::duration delay, std::function<void()> call) {
    const Clock::time_point due = Clock::now() + delay;
    NIMB::MutexLock lock(callsMutex_);
    if (!clockRunning_) {
        // Throws std::system_error when no thread can be had; nothing is recorded then.
        std::thread([this] { watchClock(); }).detach();
        clockRunning_ = true;
    }
    if (runners_ == 0 && !startRunnerLocked()) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    const bool earliest = waiting_.empty() || due < waiting_.begin()->first;
    waiting_.emplace(due, std::move(call));
    // Calls made with one delay come due in the order made: the clock thread already waits
    // for an earlier one and needs no wake-up.
    if (earliest) {
        clockChanged_.notify_one();
    }
}

std::size_t DelayedCalls::threads() const {
    NIMB::MutexLock lock(callsMutex_);
    return (clockRunning_ ? 1 : 0) + runners_;
}

bool DelayedCalls::startRunnerLocked() {
    try {
        std::thread([this] { runCalls(); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    ++runners_;
    return true;
}

void DelayedCalls::watchClock() {
    NIMB::MutexLock lock(callsMutex_);
    for (;;) {
        const Clock::time_point now = Clock::now();
        bool moved = false;
        while (!waiting_.empty() && waiting_.begin()->first <= now) {
            ready_.push_back(std::move(waiting_.begin()->second));
            waiting_.erase(waiting_.begin());
            moved = true;
        }
        Clock::time_point wake = waiting_.empty() ? Clock::time_point::max() : waiting_.begin()->first;
        if (!ready_.empty()) {
            // Looked at again once the calls due may have stood still for long enough.
            const Clock::duration patience =
                kStalled * (std::size_t{1} << std::min(runners_ - 1, kMostDoublings));
            Clock::time_point stalled = now + patience;
            if (idleRunners_ > 0) {
                if (moved) callsReady_.notify_all();
            } else if (now - lastTaken_ >= patience) {
                // Every runner is inside a call that has run for a while: it may be waiting
                // for one of the calls behind it.
                if (startRunnerLocked()) {
                    lastTaken_ = now;  // gives the new runner its time to start
                }
            } else {
                stalled = lastTaken_ + patience;
            }
            wake = std::min(wake, stalled);
        }
        if (wake == Clock::time_point::max()) {
            lock.wait(clockChanged_);
        } else {
            lock.waitUntil(clockChanged_, wake);
        }
    }
}

void DelayedCalls::runCalls() {
    NIMB::MutexLock lock(callsMutex_);
    for (;;) {
        if (!ready_.empty()) {
            std::function<void()> call = std::move(ready_.front());
            ready_.pop_front();
            lastTaken_ = Clock::now();
            lock.unlock();
            // The thread's one boundary. The call and what it holds (a session's last owner,
            // say) end here too, outside the lock.
            try {
                call();
            } catch (...) {
            }
            call = nullptr;
            lock.lock();
            continue;
        }
        ++idleRunners_;
        const Clock::time_point idleUntil = Clock::now() + kIdleEnd;
        while (ready_.empty() &&
               lock.waitUntil(callsReady_, idleUntil) == std::cv_status::no_timeout) {
        }
        const bool woken = !ready_.empty();
        --idleRunners_;
        if (!woken && runners_ > 1) {
            --runners_;
            return;
        }
    }
}

}  // namespace VTN
