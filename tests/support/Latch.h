#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "support/WaitBounds.h"

// A count that threads bring down to zero once; tests wait for it with a generous timeout
// instead of sleeping for a guessed time. kGenerousTimeout is the suite's one wait bound
// (support/WaitBounds.h), here for the many waits that name it.
//
// Thread safety: safe for concurrent use.
class Latch {
public:
    static inline const std::chrono::milliseconds kGenerousTimeout = vt::testing::generousWait();

    explicit Latch(std::size_t count = 1) : remaining_(count) {}

    void countDown() {
        std::lock_guard<std::mutex> lock(remainingMutex_);
        if (remaining_ > 0 && --remaining_ == 0) {
            reachedZero_.notify_all();
        }
    }

    // True when the count reached zero before the timeout.
    bool wait(std::chrono::milliseconds timeout = kGenerousTimeout) {
        std::unique_lock<std::mutex> lock(remainingMutex_);
        return reachedZero_.wait_for(lock, timeout, [this] { return remaining_ == 0; });
    }

    std::size_t remaining() const {
        std::lock_guard<std::mutex> lock(remainingMutex_);
        return remaining_;
    }

private:
    mutable std::mutex remainingMutex_;  // guards remaining_
    std::condition_variable reachedZero_;
    std::size_t remaining_;
};
