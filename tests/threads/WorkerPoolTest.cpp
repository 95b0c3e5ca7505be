#include "threads/WorkerPool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/WaitBounds.h"

using NIMB::WorkerPool;
using vt::testing::eventually;
using vt::testing::generousWait;

namespace {

// Long enough that no thread of the pool ends of idleness while a case looks at it.
constexpr std::chrono::hours kNeverIdleEnd{1};

// Counts what tasks report; a task or the case waits on it for a count, within the generous
// bound.
class Tally {
public:
    void add() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool reaches(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, generousWait(), [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Every task waits until all have started: a pool that let a task wait for a busy thread would
// leave the later ones unstarted, and the earlier ones waiting for them.
TEST(WorkerPool, TasksThatWaitForEachOtherAllRun) {
    constexpr int kTasks = 24;
    WorkerPool pool(kNeverIdleEnd, 2);
    Tally started;
    Tally finished;
    std::atomic<int> sawAll{0};
    for (int round = 0; round < 2; ++round) {  // the second round finds threads waiting
        for (int i = 0; i < kTasks; ++i) {
            pool.run([&, round] {
                started.add();
                if (started.reaches((round + 1) * kTasks)) ++sawAll;
                finished.add();
            });
        }
        ASSERT_TRUE(finished.reaches((round + 1) * kTasks));
    }
    EXPECT_EQ(sawAll.load(), 2 * kTasks);
    pool.endAll(generousWait());
    EXPECT_EQ(pool.threads(), 0u);
}

// A thread that finished its task runs the next one; only `mostIdle` of them wait.
TEST(WorkerPool, ReusesWaitingThreadsAndKeepsAtMostTheBound) {
    WorkerPool pool(kNeverIdleEnd, 2);
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    Tally done;
    const auto recordThread = [&] {
        {
            std::lock_guard<std::mutex> lock(idsMutex);
            ids.insert(std::this_thread::get_id());
        }
        done.add();
    };
    pool.run(recordThread);
    ASSERT_TRUE(eventually([&] { return pool.idleThreads() == 1; }));
    for (int i = 0; i < 5; ++i) {
        pool.run(recordThread);
        ASSERT_TRUE(done.reaches(2 + i));
        ASSERT_TRUE(eventually([&] { return pool.idleThreads() == 1; }));
    }
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(pool.threads(), 1u);

    // Five at once need five threads; two of them stay.
    Tally started;
    Tally release;
    for (int i = 0; i < 5; ++i) {
        pool.run([&] {
            started.add();
            release.reaches(1);
        });
    }
    ASSERT_TRUE(started.reaches(5));
    release.add();
    ASSERT_TRUE(eventually([&] { return pool.threads() == 2 && pool.idleThreads() == 2; }));
    pool.endAll(generousWait());
    EXPECT_EQ(pool.threads(), 0u);
}

TEST(WorkerPool, IdleThreadsEnd) {
    WorkerPool pool(std::chrono::milliseconds(20), 4);
    Tally done;
    for (int i = 0; i < 3; ++i) pool.run([&] { done.add(); });
    ASSERT_TRUE(done.reaches(3));
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
}

// An exception leaves neither the task nor the thread: the thread goes on to the next task.
TEST(WorkerPool, AThrowingTaskLeavesItsThreadUsable) {
    WorkerPool pool(kNeverIdleEnd, 1);
    pool.run([] { throw std::runtime_error("task fault"); });
    ASSERT_TRUE(eventually([&] { return pool.idleThreads() == 1; }));
    Tally done;
    pool.run([&] { done.add(); });
    EXPECT_TRUE(done.reaches(1));
    EXPECT_EQ(pool.threads(), 1u);
    pool.endAll(generousWait());
}

// The exit ends the pool from wherever it is called, also from one of its own tasks (a report
// that calls std::exit): the wait leaves that thread out, and ends the waiting ones.
TEST(WorkerPool, EndAllFromAnOwnTaskWaitsForTheOthersOnly) {
    WorkerPool pool(kNeverIdleEnd, 4);
    Tally done;
    pool.run([&] { done.add(); });
    ASSERT_TRUE(eventually([&] { return pool.idleThreads() == 1; }));
    std::atomic<std::size_t> leftAfterEnd{99};
    Tally ended;
    // Two at once, so that the second runs on a new thread while the first waits.
    Tally release;
    pool.run([&] { release.reaches(1); });
    pool.run([&] {
        release.add();
        pool.endAll(generousWait());
        leftAfterEnd = pool.threads();
        ended.add();
    });
    ASSERT_TRUE(ended.reaches(1));
    EXPECT_EQ(leftAfterEnd.load(), 1u);

    // Ended, the pool still runs what it is given, each task on a thread that then ends.
    pool.run([&] { done.add(); });
    EXPECT_TRUE(done.reaches(2));
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
}

// A forked child has none of the parent's threads: a task given to the pool there must run,
// not be handed to a waiting thread that exists only in the parent.
TEST(WorkerPool, RunsTasksInAForkedChild) {
    WorkerPool pool(kNeverIdleEnd, 4);
    Tally done;
    pool.run([&] { done.add(); });
    ASSERT_TRUE(eventually([&] { return pool.idleThreads() == 1; }));
    const pid_t pid = ::fork();
    if (pid == 0) {
        Tally ran;
        pool.run([&] { ran.add(); });
        std::_Exit(ran.reaches(1) ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's waiting thread is still there and takes the next task.
    pool.run([&] { done.add(); });
    EXPECT_TRUE(done.reaches(2));
    EXPECT_EQ(pool.threads(), 1u);
    pool.endAll(generousWait());
}

}  // namespace
