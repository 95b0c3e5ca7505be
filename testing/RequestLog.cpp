/*
 * Keeps received requests in a deque under one mutex, so that tests can count them or wait for
 * them. Recording a request wakes the waiters, which count again. Counts cover only what the deque
 * still holds, not what clear or the limit removed.
 */
#include "RequestLog.h"

#include <algorithm>
#include <utility>

namespace vt::testing {

void RequestLog::keepNewest(std::size_t newest) {
    std::lock_guard<std::mutex> lock(requestsMutex_);
    newest_ = newest;
    while (newest_ != 0 && requests_.size() > newest_) requests_.pop_front();
}

void RequestLog::record(RecordedRequest request) {
    std::lock_guard<std::mutex> lock(requestsMutex_);
    requests_.push_back(std::move(request));
    // One pop is enough: keepNewest has already trimmed the deque to the limit, and each call adds
    // one request.
    if (newest_ != 0 && requests_.size() > newest_) requests_.pop_front();
    recorded_.notify_all();
}

std::vector<RecordedRequest> RequestLog::requests() const {
    std::lock_guard<std::mutex> lock(requestsMutex_);
    return std::vector<RecordedRequest>(requests_.begin(), requests_.end());
}

std::size_t RequestLog::count() const {
    std::lock_guard<std::mutex> lock(requestsMutex_);
    return requests_.size();
}

std::size_t RequestLog::count(const RequestMatch& match) const {
    std::lock_guard<std::mutex> lock(requestsMutex_);
    return countLocked(match);
}

std::size_t RequestLog::countExcept(const RequestMatch& match) const {
    std::lock_guard<std::mutex> lock(requestsMutex_);
    // Both numbers are read under one lock, so the subtraction cannot go below zero.
    return requests_.size() - countLocked(match);
}

// Requests recorded before the call count too. With a limit of 2, waiting for 3 can only time out
// and return false.
bool RequestLog::waitFor(const RequestMatch& match, std::size_t count,
                         std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(requestsMutex_);
    return recorded_.wait_for(lock, timeout, [&] { return countLocked(match) >= count; });
}

std::size_t RequestLog::countLocked(const RequestMatch& match) const {
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(),
                      [&match](const RecordedRequest& request) { return match.matches(request); }));
}

void RequestLog::clear() {
    std::lock_guard<std::mutex> lock(requestsMutex_);
    requests_.clear();
}

}  // namespace vt::testing
