#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "threads/Mutex.h"

namespace NIMB {

class ForkedPools;

// Runs each task at once on a thread of its own, reusing threads that have finished a task
// instead of making one per task: making and ending a thread (its stack mapped and unmapped,
// every core's view of the address space brought up to date) costs more than most tasks.
//
// A task never waits for a busy thread. It takes a thread that waits for work, or a new thread
// is made for it. A task may itself wait for other tasks (a report that waits for a later
// request, say), so any bound on the running threads, or a queue behind them, could leave all
// of them waiting for a task that never starts.
//
// A thread that finished its task waits for the next one for `idleEnd`, then ends; so does one
// that finds `mostIdle` threads waiting already. After `endAll` no thread waits: each ends once
// its task has run, and tasks still run, each on a new thread. Ended threads are joined by the
// next `run`, by `endAll` and before a fork: no thread waits at a fork, so that the child is
// made from a process whose only threads are busy ones, as it would be without the pool.
//
// Thread safety: safe for concurrent use, also from its own tasks. `mutex_` guards the
// bookkeeping; tasks run, and threads are made and joined, without it.
class WorkerPool {
public:
    using Task = std::function<void()>;

    WorkerPool(std::chrono::milliseconds idleEnd, std::size_t mostIdle);
    // Ends the pool and joins every thread, so every task must be able to end; never from one
    // of its tasks. A pool used for the whole process is leaked instead.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts `task` on a waiting thread, or on a new one. Throws std::system_error when no
    // thread can be made; the task has then not run and is not kept. An exception that leaves
    // the task is written to standard error and goes no further.
    void run(Task task) EXCLUDES(mutex_);

    // Ends the waiting threads, and every thread once its task has run; waits, at most
    // `bound`, until each has left its work but the caller's own, and joins those. Whoever
    // calls it has seen to it that the tasks end.
    void endAll(std::chrono::milliseconds bound) EXCLUDES(mutex_);

    // The threads at work: running a task or waiting for one.
    std::size_t threads() const EXCLUDES(mutex_);
    // The threads waiting for a task.
    std::size_t idleThreads() const EXCLUDES(mutex_);

private:
    friend class ForkedPools;

    void work(Task task) EXCLUDES(mutex_);
    // Whether this thread has a task to run; false when it is to end.
    bool awaitTask(Task& task) EXCLUDES(mutex_);
    // Counts this thread out, to be joined; false, for `awaitTask` to return.
    bool leaveWork() REQUIRES(mutex_);
    // Joins the threads that have left their work.
    void joinEnded() EXCLUDES(mutex_);

    // Around a fork: the waiting threads end and are joined, and the lock is held across it.
    void beforeFork() ACQUIRE(mutex_);
    void afterForkInParent() RELEASE(mutex_);
    void afterForkInChild() RELEASE(mutex_);

    const std::chrono::milliseconds idleEnd_;
    const std::size_t mostIdle_;

    mutable Mutex mutex_;
    std::condition_variable taskOffered_;
    std::condition_variable threadLeft_;
    // Tasks handed to waiting threads, never more than `idle_`: each has a thread to take it.
    std::deque<Task> offered_ GUARDED_BY(mutex_);
    std::size_t idle_ GUARDED_BY(mutex_) = 0;
    // Counted from before a thread is made until it leaves its work.
    std::size_t atWork_ GUARDED_BY(mutex_) = 0;
    // Every thread not yet joined; those that left their work are in `left_` too (once a
    // thread's handle is recorded here, which may come after it left).
    std::map<std::thread::id, std::thread> handles_ GUARDED_BY(mutex_);
    std::vector<std::thread::id> left_ GUARDED_BY(mutex_);
    bool ending_ GUARDED_BY(mutex_) = false;
    // Forks under way: no thread waits for a task meanwhile.
    std::size_t forking_ GUARDED_BY(mutex_) = 0;
};

}  // namespace NIMB
