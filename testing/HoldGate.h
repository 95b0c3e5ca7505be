#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "LocalService.h"

namespace vt::testing {

// Parks request threads until released. Once released it stays open: later requests pass.
//
// Thread safety: safe for concurrent use.
class HoldGate : public HeldRequests {
public:
    // Blocks the calling request thread until release().
    void park();

    // Counts every request parked so far, also those already let go.
    bool waitForHeld(std::size_t count, std::chrono::milliseconds timeout) override;
    void release() override;

private:
    std::mutex gateMutex_;  // guards parked_ and released_
    std::condition_variable changed_;
    std::size_t parked_ = 0;
    bool released_ = false;
};

}  // namespace vt::testing
