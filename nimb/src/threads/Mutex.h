#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "threads/ThreadAnnotations.h"

namespace NIMB {

// A std::mutex the thread-safety analysis knows as a lock. Fields it guards say so with
// GUARDED_BY; it is held through MutexLock.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds a Mutex for its scope, like std::unique_lock: it may be let go and taken again within
// that scope (to call out without the lock), and a condition variable waits on it.
//
// Waiting releases the mutex and takes it again before returning, which the analysis does not
// see; it needs not, since the mutex is held on both sides. Write the wait as a loop on the
// guarded condition (`while (!ready_) lock.wait(changed_);`) rather than with a predicate: a
// lambda is a function of its own to the analysis, one that holds no lock.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() { lock_.lock(); }
    void unlock() RELEASE() { lock_.unlock(); }

    void wait(std::condition_variable& condition) { condition.wait(lock_); }
    template <class Rep, class Period>
    std::cv_status waitFor(std::condition_variable& condition,
                           const std::chrono::duration<Rep, Period>& bound) {
        return condition.wait_for(lock_, bound);
    }
    template <class Clock, class Duration>
    std::cv_status waitUntil(std::condition_variable& condition,
                             const std::chrono::time_point<Clock, Duration>& deadline) {
        return condition.wait_until(lock_, deadline);
    }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace NIMB
