#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "LocalService.h"

namespace vt::testing {

// Every request the service received, in the order it received them; or, once limited, the
// newest that many of them.
//
// Thread safety: safe for concurrent use.
class RequestLog {
public:
    // Keeps only the newest `newest` requests from now on (0: all).
    void keepNewest(std::size_t newest);
    void record(RecordedRequest request);
    std::vector<RecordedRequest> requests() const;
    std::size_t count() const;
    std::size_t count(const RequestMatch& match) const;
    std::size_t countExcept(const RequestMatch& match) const;
    bool waitFor(const RequestMatch& match, std::size_t count, std::chrono::milliseconds timeout) const;
    void clear();

private:
    std::size_t countLocked(const RequestMatch& match) const;

    mutable std::mutex requestsMutex_;  // guards requests_
    mutable std::condition_variable recorded_;
    std::deque<RecordedRequest> requests_;
    std::size_t newest_ = 0;
};

}  // namespace vt::testing
