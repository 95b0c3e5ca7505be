#include "internal/CallbackLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "support/Latch.h"

namespace {

struct Target {
    std::atomic<int> calls{0};
};

TEST(CallbackLinkTest, CallsAfterDisconnectAreDropped) {
    Target target;
    auto link = std::make_shared<VTN::CallbackLink<Target>>(&target);
    EXPECT_TRUE(link->call([](Target& t) { ++t.calls; }));
    link->disconnect();
    EXPECT_FALSE(link->connected());
    EXPECT_FALSE(link->call([](Target& t) { ++t.calls; }));
    EXPECT_EQ(target.calls.load(), 1);
}

// The owner frees the target right after disconnect returns, so a call already running on
// another thread must have finished by then.
TEST(CallbackLinkTest, DisconnectWaitsForACallRunningElsewhere) {
    Target target;
    auto link = std::make_shared<VTN::CallbackLink<Target>>(&target);
    Latch entered;
    Latch release;
    std::atomic<bool> callFinished{false};
    std::thread caller([&] {
        link->call([&](Target&) {
            entered.countDown();
            ASSERT_TRUE(release.wait());
            callFinished = true;
        });
    });
    ASSERT_TRUE(entered.wait());
    std::atomic<bool> finishedWhenDisconnected{false};
    std::thread owner([&] {
        link->disconnect();
        finishedWhenDisconnected = callFinished.load();
    });
    release.countDown();
    owner.join();
    caller.join();
    EXPECT_TRUE(finishedWhenDisconnected);
}

// The target may lose its last owner inside a call it is handling (the keep-alive released
// at the end of an answer); its end then disconnects from the calling thread itself.
TEST(CallbackLinkTest, DisconnectFromInsideACallDoesNotWaitForItself) {
    Target target;
    auto link = std::make_shared<VTN::CallbackLink<Target>>(&target);
    std::thread caller([&] {
        EXPECT_TRUE(link->call([&](Target&) { link->disconnect(); }));
    });
    caller.join();
    EXPECT_FALSE(link->call([](Target& t) { ++t.calls; }));
    EXPECT_EQ(target.calls.load(), 0);
}

}  // namespace
