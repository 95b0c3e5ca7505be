#pragma once

#include <chrono>
#include <cstdint>

// How long the transport waits for the service before it gives up. The defaults are the
// service's contract; tests set short ones (Connection::setBounds) so that a stalled server
// costs them a moment rather than minutes.
struct TransportBounds {
    // Connecting, the TLS handshake, writing a request and waiting for its reply head, each
    // attempt as a whole.
    std::chrono::milliseconds attempt{20000};
    // A whole exchange: the host's challenge probe, every attempt and the reply body.
    // Retries stop here. Transfers are bounded by their progress instead.
    std::chrono::milliseconds exchange{120000};
    // A body (either way) that moves fewer than `slowestRate` bytes a second over
    // `slowWindow` has stalled, and its exchange or transfer fails.
    std::uint64_t slowestRate = 1024;
    std::chrono::milliseconds slowWindow{30000};
    // After a failed challenge probe the host is not probed again for this long.
    std::chrono::milliseconds probeBackOff{30000};
};
