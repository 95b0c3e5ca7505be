#include "internal/session/DelayedCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/Latch.h"

namespace {

using VTN::DelayedCalls;
using std::chrono::milliseconds;

// What the calls of one test saw: how often each ran and on which threads.
struct Runs {
    explicit Runs(std::size_t calls) : counts(calls), done(calls) {}
    void ran(std::size_t call) {
        {
            std::lock_guard<std::mutex> lock(threadsMutex);
            threads.insert(std::this_thread::get_id());
        }
        ++counts[call];
        done.countDown();
    }
    std::vector<std::atomic<int>> counts;
    std::mutex threadsMutex;  // guards threads
    std::set<std::thread::id> threads;
    Latch done;
};

// Thousands of calls waiting at once share a few threads, and each runs exactly once, never
// on the thread that made it.
TEST(DelayedCalls, ManyCallsRunOnceEachOnAFewThreads) {
    constexpr std::size_t kCalls = 5000;
    auto runs = std::make_shared<Runs>(kCalls);
    for (std::size_t call = 0; call < kCalls; ++call) {
        DelayedCalls::instance().runAfter(milliseconds(1), [runs, call] { runs->ran(call); });
    }
    ASSERT_TRUE(runs->done.wait());
    for (std::size_t call = 0; call < kCalls; ++call) {
        EXPECT_EQ(runs->counts[call].load(), 1) << "call " << call;
    }
    std::lock_guard<std::mutex> lock(runs->threadsMutex);
    EXPECT_EQ(runs->threads.count(std::this_thread::get_id()), 0u);
    // One runner takes them all unless the machine stalls it; a stall adds one, not thousands.
    EXPECT_LE(runs->threads.size(), 16u);
    EXPECT_LE(DelayedCalls::instance().threads(), 17u);
}

// A call may run the caller's code, which may wait there for a later call (a waiting form
// inside a report): the later call still runs, on another thread.
TEST(DelayedCalls, ACallWaitingForALaterOneDoesNotHoldItBack) {
    auto later = std::make_shared<Latch>();
    auto finished = std::make_shared<Latch>();
    auto sawLater = std::make_shared<std::atomic<bool>>(false);
    DelayedCalls::instance().runAfter(milliseconds(0), [later, finished, sawLater] {
        DelayedCalls::instance().runAfter(milliseconds(1), [later] { later->countDown(); });
        *sawLater = later->wait();
        finished->countDown();
    });
    ASSERT_TRUE(finished->wait());
    EXPECT_TRUE(*sawLater);
}

// An exception thrown by a call stops at it: the calls after it still run.
TEST(DelayedCalls, AThrowingCallStopsThere) {
    auto runs = std::make_shared<Runs>(1);
    DelayedCalls::instance().runAfter(milliseconds(0), [] { throw std::runtime_error("call"); });
    DelayedCalls::instance().runAfter(milliseconds(0), [] { throw 7; });
    DelayedCalls::instance().runAfter(milliseconds(1), [runs] { runs->ran(0); });
    ASSERT_TRUE(runs->done.wait());
    EXPECT_EQ(runs->counts[0].load(), 1);
}

}  // namespace
