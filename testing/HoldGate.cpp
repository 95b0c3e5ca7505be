/*
 * Blocks request threads on one condition variable until a release that is final; the same
 * variable tells a waiting test how many have parked.
 */
#include "HoldGate.h"

namespace vt::testing {

void HoldGate::park() {
    std::unique_lock<std::mutex> lock(gateMutex_);
    if (released_) {
        return;
    }
    ++parked_;
    // Wakes waitForHeld; threads already parked recheck released_ and sleep on.
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
}

bool HoldGate::waitForHeld(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(gateMutex_);
    return changed_.wait_for(lock, timeout, [this, count] { return parked_ >= count; });
}

void HoldGate::release() {
    std::lock_guard<std::mutex> lock(gateMutex_);
    released_ = true;
    changed_.notify_all();
}

}  // namespace vt::testing
