#pragma once

// Waiting for the answers of many calls at once, and the reference a cached answer is
// measured against.

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Timing.h"

namespace vt::bench {

// Counts reports and lets the bench wait for a number of them.
class Countdown {
public:
    void add() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(std::uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return count_ >= count; });
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ = 0;
    }
    std::uint64_t value() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;  // guards count_
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

inline void sleep10ms() {
    timespec remaining{0, 10'000'000};
    while (nanosleep(&remaining, &remaining) != 0) {
    }
}

// The reference of a cached answer, which comes 10 ms after the call from a thread of its own:
// `count` threads that each sleep 10 ms and signal; milliseconds until all have.
inline double sleepingThreads(int count) {
    Countdown done;
    return milliseconds([&] {
        for (int i = 0; i < count; ++i) {
            std::thread([&done] {
                sleep10ms();
                done.add();
            }).detach();
        }
        done.waitFor(count);
    });
}

}  // namespace vt::bench
