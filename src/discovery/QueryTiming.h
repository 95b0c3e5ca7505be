#pragma once

#include <poll.h>

#include <chrono>

namespace VTN {
namespace mdns {

// How a query reads the time and waits for its sockets: a monotonic clock and poll(2).
// A query takes both through this class so that its collection window can be driven by a
// scripted clock and wait (a clock that steps, a wait a signal cuts short) without waiting
// for real time to pass.
//
// Used by one query at a time.
class QueryTiming {
public:
    virtual ~QueryTiming() = default;

    // Milliseconds on a clock that only moves forward in normal operation.
    virtual std::chrono::milliseconds now();

    // As poll(2): the number of descriptors with events, 0 when the time ran out, -1 with
    // errno set on failure (EINTR when a signal ended the wait).
    virtual int poll(pollfd* descriptors, nfds_t count, int timeout_ms);
};

}  // namespace mdns
}  // namespace VTN
