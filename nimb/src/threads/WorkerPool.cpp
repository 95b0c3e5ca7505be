#include "threads/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace NIMB {

namespace {

// The pool whose thread this is, so that a wait for the pool's threads made from one of its
// own tasks (std::exit in a report) does not wait for itself.
thread_local const WorkerPool* poolOfThisThread = nullptr;

// A task's exception must not end the process, nor go unseen.
void runGuarded(const WorkerPool::Task& task) {
    std::string failure;
    try {
        task();
        return;
    } catch (const std::exception& e) {
        failure = std::string("an exception: ") + e.what();
    } catch (...) {
        failure = "an unknown exception";
    }
    // One write, so that lines of tasks failing at once do not interleave.
    std::cerr << ("A pooled task ended with " + failure + "\n") << std::flush;
}

}  // namespace

// The pools that exist, for fork. A child has only the forking thread: a pool there must not
// count on the threads it had in the parent (a task handed to one would never run), and some
// tools (ThreadSanitizer) let no child of a process with other threads make one.
//
// Thread safety: `mutex` guards `pools`; each pool's own lock is taken after it, only around a fork.
class ForkedPools {
public:
    static ForkedPools& instance() {
        // Leaked: a fork may come while the process exits.
        static ForkedPools* const pools = [] {
            auto* made = new ForkedPools;
            pthread_atfork(&ForkedPools::prepare, &ForkedPools::parent, &ForkedPools::child);
            return made;
        }();
        return *pools;
    }

    void add(WorkerPool* pool) EXCLUDES(mutex) {
        MutexLock lock(mutex);
        pools.push_back(pool);
    }
    void remove(WorkerPool* pool) EXCLUDES(mutex) {
        MutexLock lock(mutex);
        pools.erase(std::remove(pools.begin(), pools.end(), pool), pools.end());
    }

    // Each pool's lock is held across the fork, so the child finds its bookkeeping whole.
    static void prepare() NO_THREAD_SAFETY_ANALYSIS {
        ForkedPools& all = instance();
        all.mutex.lock();
        for (WorkerPool* pool : all.pools) pool->beforeFork();
    }
    static void parent() NO_THREAD_SAFETY_ANALYSIS {
        ForkedPools& all = instance();
        for (WorkerPool* pool : all.pools) pool->afterForkInParent();
        all.mutex.unlock();
    }
    static void child() NO_THREAD_SAFETY_ANALYSIS {
        ForkedPools& all = instance();
        for (WorkerPool* pool : all.pools) pool->afterForkInChild();
        all.mutex.unlock();
    }

private:
    Mutex mutex;
    std::vector<WorkerPool*> pools GUARDED_BY(mutex);
};

WorkerPool::WorkerPool(std::chrono::milliseconds idleEnd, std::size_t mostIdle)
    : idleEnd_(idleEnd), mostIdle_(mostIdle) {
    ForkedPools::instance().add(this);
}

WorkerPool::~WorkerPool() {
    ForkedPools::instance().remove(this);
    {
        MutexLock lock(mutex_);
        ending_ = true;
        taskOffered_.notify_all();
        while (atWork_ > 0) lock.wait(threadLeft_);
    }
    joinEnded();
}

void WorkerPool::run(Task task) {
    joinEnded();
    {
        MutexLock lock(mutex_);
        if (!ending_ && forking_ == 0 && idle_ > offered_.size()) {
            offered_.push_back(std::move(task));
            taskOffered_.notify_one();
            return;
        }
        ++atWork_;
    }
    std::thread thread;
    try {
        thread = std::thread([this, first = std::move(task)]() mutable { work(std::move(first)); });
    } catch (...) {
        MutexLock lock(mutex_);
        --atWork_;
        threadLeft_.notify_all();
        throw;
    }
    // The task runs: nothing may be thrown from here on, or it would be given again.
    const std::thread::id id = thread.get_id();
    MutexLock lock(mutex_);
    try {
        handles_.emplace(id, std::move(thread));
    } catch (...) {
        if (thread.joinable()) thread.detach();
    }
}

void WorkerPool::work(Task task) {
    poolOfThisThread = this;
    for (;;) {
        runGuarded(task);
        // What the task holds goes now, not when the next one comes.
        task = nullptr;
        if (!awaitTask(task)) return;
    }
}

bool WorkerPool::awaitTask(Task& task) {
    MutexLock lock(mutex_);
    if (ending_ || forking_ > 0 || idle_ >= mostIdle_) return leaveWork();
    ++idle_;
    const auto deadline = std::chrono::steady_clock::now() + idleEnd_;
    for (;;) {
        // A task offered is taken even once the pool ends or the wait is over: it was counted
        // on this thread.
        if (!offered_.empty()) {
            task = std::move(offered_.front());
            offered_.pop_front();
            --idle_;
            return true;
        }
        if (ending_ || forking_ > 0 ||
            lock.waitUntil(taskOffered_, deadline) == std::cv_status::timeout) {
            if (!offered_.empty()) continue;
            --idle_;
            return leaveWork();
        }
    }
}

bool WorkerPool::leaveWork() {
    --atWork_;
    left_.push_back(std::this_thread::get_id());
    threadLeft_.notify_all();
    return false;
}

void WorkerPool::joinEnded() {
    std::vector<std::thread> ended;
    {
        MutexLock lock(mutex_);
        if (left_.empty()) return;
        std::vector<std::thread::id> notRecorded;
        for (const std::thread::id id : left_) {
            const auto found = handles_.find(id);
            if (found == handles_.end()) {
                notRecorded.push_back(id);
                continue;
            }
            ended.push_back(std::move(found->second));
            handles_.erase(found);
        }
        left_.swap(notRecorded);
    }
    // Each has left its work and only ends now: the joins are short.
    for (std::thread& thread : ended) thread.join();
}

void WorkerPool::endAll(std::chrono::milliseconds bound) {
    const std::size_t own = poolOfThisThread == this ? 1 : 0;
    {
        MutexLock lock(mutex_);
        ending_ = true;
        taskOffered_.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (atWork_ > own &&
               lock.waitUntil(threadLeft_, deadline) == std::cv_status::no_timeout) {
        }
    }
    joinEnded();
}

std::size_t WorkerPool::threads() const {
    MutexLock lock(mutex_);
    return atWork_;
}

std::size_t WorkerPool::idleThreads() const {
    MutexLock lock(mutex_);
    return idle_;
}

void WorkerPool::beforeFork() {
    {
        MutexLock lock(mutex_);
        ++forking_;
        taskOffered_.notify_all();
        // A waiting thread runs nothing, so it leaves at once.
        while (idle_ > 0) lock.wait(threadLeft_);
    }
    joinEnded();
    mutex_.lock();
}

void WorkerPool::afterForkInParent() {
    --forking_;
    mutex_.unlock();
}

void WorkerPool::afterForkInChild() {
    // Only the forking thread goes on in the child. The other threads' handles name threads
    // that are not there to be joined: they are let go of.
    --forking_;
    offered_.clear();
    idle_ = 0;
    atWork_ = poolOfThisThread == this ? 1 : 0;
    for (auto& entry : handles_) entry.second.detach();
    handles_.clear();
    left_.clear();
    mutex_.unlock();
}

}  // namespace NIMB
