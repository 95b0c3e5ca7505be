#include "internal/model/CallbackLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "support/Latch.h"
#include "support/SanitizerBuild.h"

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

// A target whose end waits for the call it was dropped in, as the session hub's does.
struct DeferredOwned {
    std::shared_ptr<VTN::CallbackLink<DeferredOwned>> link;
    // Set once the target has ended; outlives it.
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);

    static std::shared_ptr<DeferredOwned> make() {
        auto* made = new DeferredOwned;
        std::shared_ptr<DeferredOwned> owned(made, [](DeferredOwned* target) {
            if (!target->link->endAfterCall([target] { delete target; })) delete target;
        });
        // Kept as made from the owning pointer, as the session hub keeps its own.
        const std::weak_ptr<void> weak = owned;
        made->link = std::make_shared<VTN::CallbackLink<DeferredOwned>>(
            made, [weak] { return weak; }, VTN::CallbackLink<DeferredOwned>::Ending::Deferred);
        return owned;
    }
    ~DeferredOwned() {
        link->disconnect();
        ended->store(true);
    }
};

// The rounds of the two races below: each round meets the drop and the calls in whatever order
// the threads happen to take, and the plain build's many rounds hunt the rare order that would
// hang on the link's lock or end the target on the wrong thread. A sanitizer judges the
// accesses of every round alike and sees the code both threads run in the first rounds: a few
// hundred there keep its race and lock-order checks fed without each of thousands of threads
// costing a sanitized start and end.
constexpr int kRaceRounds = vt::testing::roundsUnderSanitizer(3000, 300);

// The caller drops its last handle on one thread while a pushed event enters the link on
// another. Whichever thread lets go of the owner last ends the target, and neither may be
// holding the link's lock then: the end asks that same lock whether a call is running.
TEST(CallbackLinkTest, TheLastOwnerDroppedWhileACallEntersEndsTheTargetOnce) {
    for (int round = 0; round < kRaceRounds; ++round) {
        auto owned = DeferredOwned::make();
        const auto link = owned->link;
        Latch started;
        Latch finished;
        std::thread events([&started, &finished, link] {
            started.countDown();
            while (link->call([](DeferredOwned&) {})) {
            }
            finished.countDown();
        });
        ASSERT_TRUE(started.wait());
        owned.reset();
        if (!finished.wait()) {
            events.detach();  // stuck on the link's lock: leave it, the test has failed
            FAIL() << "a call never returned in round " << round;
        }
        events.join();
    }
}

// The caller drops its last handle while calls keep entering the link on another thread (a
// session dropped at process exit while a pushed event or an answer comes in). The end runs on
// the caller's thread before the drop returns, every time: a call on another thread never
// holds the owner, so it can never be left with the last one and take the end with it (the
// caller would go on, the process exit cutting exchanges of a session not yet ended).
TEST(CallbackLinkTest, TheLastOwnerDroppedWhileCallsRunElsewhereEndsTheTargetBeforeTheDropReturns) {
    for (int round = 0; round < kRaceRounds; ++round) {
        auto owned = DeferredOwned::make();
        const auto link = owned->link;
        const auto ended = owned->ended;
        Latch calling;
        Latch finished;
        std::thread events([&calling, &finished, link] {
            bool first = true;
            while (link->call([&](DeferredOwned&) {
                if (first) calling.countDown();
                first = false;
            })) {
            }
            finished.countDown();
        });
        ASSERT_TRUE(calling.wait());
        owned.reset();
        const bool endedAtTheDrop = ended->load();
        if (!finished.wait()) {
            events.detach();  // stuck on the link's lock: leave it, the test has failed
            FAIL() << "a call never returned in round " << round;
        }
        events.join();
        ASSERT_TRUE(endedAtTheDrop) << "the end was left to the other thread in round " << round;
    }
}
