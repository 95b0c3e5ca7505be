#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "vtr/Export.h"
#include "vtr/util/Optional.h"

namespace vtr::util {

// The waiting state of one synchronous call of delegate interface D with progress events of
// type P: the answer the call waits for and the progress events not yet handed to the
// caller's progress function.
//
// Thread safety: safe for concurrent use. Library threads store the answer and queue
// progress events; one caller waits in `waitForRsp` and runs the progress function on its own
// thread with the mutex released, so a reporting thread never waits longer than one store.
// A transfer queues an event every few kilobytes: the caller is woken by the first event it
// has not seen and then at most once every kProgressInterval, and takes every event queued
// since in one batch, so a busy machine does not spend its cores switching between the two.
// The first answer counts: later ones, and progress after it, are ignored.
template <typename D, typename P>
class VTR_EXPORT Sync {
public:
    using Success = typename D::Success;
    using ErrorInfo = typename D::ErrorInfo;
    using ProgressFn = std::function<void(const P&)>;

    // The least time between two batches of progress events the caller is woken for.
    static constexpr std::chrono::milliseconds kProgressInterval{4};

    explicit Sync(ProgressFn progress = {}) : progress_(std::move(progress)) {}

    void setResult(Success&& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (answered_) return;
        result_ = Optional<Success>(std::move(value));
        answer();
    }

    void setError(ErrorInfo&& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (answered_) return;
        error_ = Optional<ErrorInfo>(std::move(error));
        answer();
    }

    // Whether progress events are wanted at all: without a progress function none is kept.
    bool wantsProgress() const { return static_cast<bool>(progress_); }

    void addProgress(P&& event) {
        if (!progress_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (answered_) return;
        queue_.push_back(std::move(event));
        // Only a caller waiting for events is woken; one between batches takes this event
        // with the next batch.
        if (awaitingEvents_) {
            awaitingEvents_ = false;
            changed_.notify_one();
        }
    }

    // Blocks until the answer has arrived, handing every progress event queued before it to
    // the progress function on this thread, oldest first, in batches at most every
    // kProgressInterval. Then:
    //  - success: an Optional holding the value;
    //  - failure, `error` not null: fills *error and returns an empty Optional;
    //  - failure, `error` null: throws D::Exception built from the ErrorInfo.
    // An exception from the progress function leaves with the mutex released; the events
    // still queued are dropped. Waits without a time limit: the adapters guarantee an answer.
    Optional<Success> waitForRsp(ErrorInfo* error) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Swapped with the queue, so that both keep their capacity from batch to batch.
        std::vector<P> batch;
        for (;;) {
            awaitingEvents_ = true;
            changed_.wait(lock, [this] { return done_ || !queue_.empty(); });
            awaitingEvents_ = false;
            const auto taken = std::chrono::steady_clock::now();
            batch.swap(queue_);
            lock.unlock();
            for (const P& event : batch) progress_(event);
            batch.clear();
            lock.lock();
            if (done_ && queue_.empty()) break;
            // Events that come meanwhile wait for the next batch; the answer does not.
            changed_.wait_until(lock, taken + kProgressInterval, [this] { return done_; });
        }
        done_ = false;
        if (!result_) {
            if (!error_) throw typename Optional<ErrorInfo>::BadAccess();
            if (error == nullptr) throw typename D::Exception(std::move(error_).value());
            *error = std::move(error_).value();
            return {};
        }
        return Optional<Success>(std::move(result_).value());
    }

private:
    // With mutex_ held. Notifying under the lock keeps the condition variable alive for the
    // notification even if the waiter returns and drops this object at once.
    void answer() {
        answered_ = true;
        done_ = true;
        changed_.notify_one();
    }

    std::mutex mutex_;  // guards every field below except progress_, which never changes
    std::condition_variable changed_;
    Optional<Success> result_;
    Optional<ErrorInfo> error_;
    bool done_ = false;      // an answer is waiting to be collected
    bool answered_ = false;  // an answer has arrived; it stays the answer
    std::vector<P> queue_;
    bool awaitingEvents_ = false;  // the caller waits for the first event of a batch
    const ProgressFn progress_;
};

}  // namespace vtr::util
