#include "internal/model/CallbackLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// A target owned by shared pointers, whose link pins it through its owner.
struct Owned {
    std::shared_ptr<VTN::CallbackLink<Owned>> link;
    std::function<void()> atEnd;
    bool* ended = nullptr;

    static std::shared_ptr<Owned> make(bool* ended) {
        auto owned = std::make_shared<Owned>();
        const std::weak_ptr<Owned> weak = owned;
        owned->ended = ended;
        owned->link = std::make_shared<VTN::CallbackLink<Owned>>(
            owned.get(), [weak] { return std::weak_ptr<void>(weak); });
        return owned;
    }
    ~Owned() {
        if (atEnd) atEnd();
        link->disconnect();
        *ended = true;
    }
};

// The caller's code inside a call may drop the target's last owner: the target ends once the
// call has returned, on that thread, never under the call.
TEST(CallbackLinkTest, ATargetDroppedInsideACallEndsAfterTheCall) {
    bool ended = false;
    auto owned = Owned::make(&ended);
    const auto link = owned->link;
    bool endedDuringTheCall = true;
    EXPECT_TRUE(link->call([&](Owned&) {
        owned.reset();
        endedDuringTheCall = ended;
    }));
    EXPECT_FALSE(endedDuringTheCall);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(link->call([](Owned&) {}));
}

// Once the last owner has gone the target's end has begun: calls are dropped even before the
// end has cut the link.
TEST(CallbackLinkTest, CallsAreDroppedOnceTheTargetsEndHasBegun) {
    bool ended = false;
    auto owned = Owned::make(&ended);
    const auto link = owned->link;
    bool calledDuringTheEnd = true;
    owned->atEnd = [&] { calledDuringTheEnd = link->call([](Owned&) {}); };
    owned.reset();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(calledDuringTheEnd);
}

}  // namespace
