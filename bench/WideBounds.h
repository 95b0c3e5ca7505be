#pragma once

#include <chrono>

#include "Network/Connection.h"

namespace vt::bench {

// Bounds for every exchange of the process wide enough for a benchmark's largest work on a
// crowded machine: the local service builds a listing's reply whole before it sends the head,
// which for the largest listings takes longer than an attempt's usual bound. The figures are
// of work that ends, so the bounds only keep a stuck run from lasting for ever.
inline void widenTransportBounds() {
    TransportBounds wide;
    wide.attempt = std::chrono::minutes(10);
    wide.exchange = std::chrono::minutes(30);
    Connection::setBounds(wide);
}

}  // namespace vt::bench
