#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "LocalService.h"

namespace vt::testing {

// Every request the service received, in the order it received them.
//
// Thread safety: safe for concurrent use.
class RequestLog {
public:
    void record(RecordedRequest request);
    std::vector<RecordedRequest> requests() const;
    std::size_t count() const;
    std::size_t count(const RequestMatch& match) const;
    bool waitFor(const RequestMatch& match, std::size_t count, std::chrono::milliseconds timeout) const;
    void clear();

private:
    std::size_t countLocked(const RequestMatch& match) const;

    mutable std::mutex requestsMutex_;  // guards requests_
    mutable std::condition_variable recorded_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace vt::testing
