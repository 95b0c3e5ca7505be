/*
 * Exercises the blocking wait that SyncDelegate adds to an asynchronous delegate. Reporting
 * threads call the onPing methods, which hand over to succeed, fail or progress, while the test's
 * thread sits in waitForRsp, runs the progress function there and leaves with the outcome. Given
 * an error pointer, waitForRsp fills it on failure; given null, it throws. The waiting object is
 * shared with the reporters, so they can still call it after the caller has left.
 */
#include "vtr/util/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Latch.h"
#include "vtr/delegate/DelegateTypes.h"
#include "vtr/delegate/Error.h"
#include "vtr/util/Context.h"
#include "vtr/util/SyncDelegate.h"

namespace {

using vtr::delegate::Error;
using vtr::util::Context;

// A progress event that counts how many were made.
struct Tick {
    // Raised only by the constructor from int, so copies and moves of an event are not counted.
    // Atomic because events can be made on a reporting thread.
    static std::atomic<int> made;
    explicit Tick(int number) : number(number) { ++made; }
    int number;
};
std::atomic<int> Tick::made{0};

// A delegate interface of the usual shape, with a progress operation.
class PingDelegate {
public:
    virtual void onPingSuccess(std::string&& answer) = 0;
    virtual void onPingError(Error&& error, Context&& syncContext) = 0;
    virtual void onPingProgress(int /*number*/) {}

    VTR_DELEGATE_TYPES(PingDelegate, Error, std::string);
};
// VTR_DELEGATE_TYPES declares this destructor; it needs a definition because the destructors of
// derived classes call it.
PingDelegate::~PingDelegate() = default;

// The last template argument is the event type. progress gets the bare number, and a Tick is made
// from it only if there is a progress function to receive it, which the count of made events
// checks further down.
class WaitingPing : public vtr::util::SyncDelegate<PingDelegate, WaitingPing, Tick> {
public:
    using SyncDelegate::SyncDelegate;
    void onPingSuccess(std::string&& answer) override { succeed(std::move(answer)); }
    void onPingError(Error&& error, Context&& syncContext) override {
        fail(std::move(error), std::move(syncContext));
    }
    void onPingProgress(int number) override { progress(number); }
};

// The same operation in a synchronous form that takes no progress function at all.
class WaitingPingWithoutProgress
    : public vtr::util::SyncDelegate<PingDelegate, WaitingPingWithoutProgress> {
public:
    using SyncDelegate::SyncDelegate;
    void onPingSuccess(std::string&& answer) override { succeed(std::move(answer)); }
    void onPingError(Error&& error, Context&& syncContext) override {
        fail(std::move(error), std::move(syncContext));
    }
    // Has to compile and do nothing, although no event type was named for this class.
    void onPingProgress(int number) override { progress(number); }
};

Context pingContext() {
    return Context([](std::ostream& out) { out << "Failed to ping"; }, "void ping()");
}

// The code is a parameter so that a test sending several errors can tell which one was kept.
void answerError(PingDelegate& delegate, unsigned int code) {
    delegate.onPingError(Error(code, "Server Error", "down"), pingContext());
}

// Answers from a thread of its own, as a library thread would.
class Reporter {
public:
    template <typename Work>
    explicit Reporter(Work work) : thread_(std::move(work)) {}
    // Joins even when an exception leaves the test. A Reporter declared after the objects its work
    // refers to is destroyed before them, so those references stay valid while the thread runs.
    ~Reporter() { thread_.join(); }

private:
    std::thread thread_;
};

TEST(SyncTest, ProgressEventsReachTheCallerInOrderOnItsThreadBeforeTheCallReturns) {
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    // Fills both vectors without a lock, which is right only because the function runs on the
    // waiting thread, as the thread ids confirm.
    auto waiting = WaitingPing::create([&](const Tick& tick) {
        seen.push_back(tick.number);
        threads.push_back(std::this_thread::get_id());
    });
    Reporter reporter([waiting] {
        for (int i = 1; i <= 50; ++i) waiting->onPingProgress(i);
        waiting->onPingSuccess("done");
    });
    EXPECT_EQ(waiting->waitForRsp(nullptr).value(), "done");

    std::vector<int> expected;
    for (int i = 1; i <= 50; ++i) expected.push_back(i);
    EXPECT_EQ(seen, expected);
    for (const std::thread::id& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// The transfer never waits for the caller: while the caller's progress function runs, the
// reporting thread queues every later event and the answer; the caller then gets them all,
// in order, before the call returns.
TEST(SyncTest, ACallerBusyInItsProgressFunctionNeverHoldsTheReporterBack) {
    constexpr int kEvents = 10000;
    Latch reported;
    bool reporterFinishedFirst = false;
    std::vector<int> seen;
    auto waiting = WaitingPing::create([&](const Tick& tick) {
        // Blocks in the first event only, while seen is still empty. The latch opens after the
        // last event and the answer have been handed in, so if reporting had to wait for this
        // function, the flag could not become true.
        if (seen.empty()) reporterFinishedFirst = reported.wait();
        seen.push_back(tick.number);
    });
    Reporter reporter([waiting, &reported] {
        for (int i = 1; i <= kEvents; ++i) waiting->onPingProgress(i);
        waiting->onPingSuccess("done");
        reported.countDown();
    });
    EXPECT_EQ(waiting->waitForRsp(nullptr).value(), "done");
    EXPECT_TRUE(reporterFinishedFirst);
    std::vector<int> expected;
    for (int i = 1; i <= kEvents; ++i) expected.push_back(i);
    EXPECT_EQ(seen, expected);
}

TEST(SyncTest, WithoutProgressFunctionNoEventIsKept) {
    // The counter is static and other tests in the process raise it, so it starts again from zero
    // here.
    Tick::made = 0;
    auto waiting = WaitingPing::create();
    Reporter reporter([waiting] {
        for (int i = 1; i <= 20; ++i) waiting->onPingProgress(i);
        waiting->onPingSuccess("done");
    });
    EXPECT_EQ(waiting->waitForRsp(nullptr).value(), "done");
    // All 20 progress calls came before the answer on the same thread, so they have ended by now.
    // A count of 0 means no event was even built, let alone queued.
    EXPECT_EQ(Tick::made, 0);

    auto withoutProgress = WaitingPingWithoutProgress::create();
    Reporter other([withoutProgress] {
        withoutProgress->onPingProgress(1);
        withoutProgress->onPingSuccess("done");
    });
    EXPECT_EQ(withoutProgress->waitForRsp(nullptr).value(), "done");
}

TEST(SyncTest, ThrowingProgressFunctionLeavesTheWaitWithTheMutexFree) {
    auto waiting = WaitingPing::create([](const Tick&) { throw std::runtime_error("caller"); });
    // Reported before the wait begins, so waitForRsp finds the event queued and runs the throwing
    // function on this thread.
    waiting->onPingProgress(1);
    EXPECT_THROW(waiting->waitForRsp(nullptr), std::runtime_error);

    // A library thread must still be able to store its answer.
    Latch answered;
    // A plain thread instead of a Reporter, whose destructor would join and hang the test if the
    // mutex had stayed locked; this one can be detached.
    std::thread late([waiting, &answered] {
        waiting->onPingProgress(2);
        waiting->onPingSuccess("late");
        answered.countDown();
    });
    const bool stored = answered.wait();
    if (!stored) {
        late.detach();
        FAIL() << "the answer could not be stored: the mutex stayed locked";
    }
    late.join();
}

// Which answers arrive, in order, and what each synchronous form makes of them.
TEST(SyncTest, FirstAnswerCountsInBothForms) {
    enum Answer { Success, Failure };
    const struct Case {
        const char* name;
        std::vector<Answer> answers;
    } cases[] = {
        {"success", {Success}},
        {"error", {Failure}},
        {"success, then error", {Success, Failure}},
        {"error, then success", {Failure, Success}},
        {"error, then another error", {Failure, Failure}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = [&c](const std::shared_ptr<WaitingPing>& waiting) {
            // Rises with each error, so the case of two errors sends 500 and then 501. Finding 500
            // in both forms shows that the first was kept.
            unsigned int code = 500;
            for (Answer a : c.answers) {
                if (a == Success) waiting->onPingSuccess("value");
                else answerError(*waiting, code++);
            }
        };
        const bool succeeded = c.answers.front() == Success;

        // Error-returning form.
        {
            // Each form gets a waiting object of its own, since one object takes a single answer.
            // The block's end joins the reporter before the next form starts.
            auto waiting = WaitingPing::create();
            Reporter reporter([&answer, waiting] { answer(waiting); });
            PingDelegate::ErrorInfo error;
            const vtr::util::Optional<std::string> result = waiting->waitForRsp(&error);
            EXPECT_EQ(static_cast<bool>(result), succeeded);
            EXPECT_EQ(static_cast<bool>(error), !succeeded);
            if (succeeded) {
                EXPECT_EQ(result.value(), "value");
            } else {
                EXPECT_EQ(error.error.errorCode, 500u);
                EXPECT_EQ(error.context, "{report='Failed to ping', fnName=void ping()}");
            }
        }
        // Throwing form.
        {
            auto waiting = WaitingPing::create();
            Reporter reporter([&answer, waiting] { answer(waiting); });
            try {
                EXPECT_EQ(waiting->waitForRsp(nullptr).value(), "value");
                // Reached only if nothing was thrown, so a failure that came back as a value would
                // be caught here.
                EXPECT_TRUE(succeeded);
            } catch (const PingDelegate::Exception& e) {
                EXPECT_FALSE(succeeded);
                EXPECT_EQ(e.errorInfo.error.errorCode, 500u);
                // The exception's text is the printed context, a blank and then the printed error.
                EXPECT_STREQ(e.what(),
                             "{report='Failed to ping', fnName=void ping()} errorCode=500, "
                             "reason=\"Server Error\", message=\"down\"");
            }
        }
    }
}

// Answers and progress racing from several threads, and answers after the caller has gone:
// exactly one answer counts, and the sanitizers see no race.
TEST(SyncTest, RacingAndLateAnswers) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> delivered{0};
        auto waiting = WaitingPing::create([&delivered](const Tick&) { ++delivered; });
        std::vector<std::thread> reporters;
        // The three threads start in no fixed order, so either answer may win and progress may
        // come before, between or after them.
        reporters.emplace_back([waiting] { waiting->onPingSuccess("value"); });
        reporters.emplace_back([waiting] { answerError(*waiting, 503); });
        reporters.emplace_back([waiting] {
            for (int i = 0; i < 5; ++i) waiting->onPingProgress(i);
        });
        PingDelegate::ErrorInfo error;
        const vtr::util::Optional<std::string> result = waiting->waitForRsp(&error);
        // Exactly one of the two must be set, whichever thread answered first.
        EXPECT_NE(static_cast<bool>(result), static_cast<bool>(error));
        // The caller is done; the reporters still hold the waiting delegate.
        waiting.reset();
        for (std::thread& t : reporters) t.join();
        // An upper bound and not an equality: the answer can overtake some or all of the five
        // events, and the caller is then gone before they are reported.
        EXPECT_LE(delivered, 5);
    }
}

}  // namespace
