#pragma once

#include <chrono>

#include "Network/Connection.h"
#include "Network/TransportBounds.h"
#include "support/WaitBounds.h"

// Short transport bounds for the life of a test, so that a stalled server costs the test a
// moment; the bounds before are back afterwards. Tests never measure against them: they only
// keep waiting short.
class ScopedTransportBounds {
public:
    explicit ScopedTransportBounds(const TransportBounds& bounds) : before_(Connection::bounds()) {
        Connection::setBounds(bounds);
    }
    ~ScopedTransportBounds() { Connection::setBounds(before_); }
    ScopedTransportBounds(const ScopedTransportBounds&) = delete;
    ScopedTransportBounds& operator=(const ScopedTransportBounds&) = delete;

    // Bounds that end a stalled exchange within a few seconds yet leave a sound handshake, and
    // a sound body that a crowded machine pauses for a while, plenty of time: they grow with
    // the suite's slowdown (a sanitizer, VT_TEST_WAIT_SCALE).
    static TransportBounds brief() {
        using namespace std::chrono_literals;
        const auto slower = [](std::chrono::milliseconds bound) {
            return std::chrono::milliseconds(
                static_cast<std::chrono::milliseconds::rep>(bound.count() * vt::testing::slowdown()));
        };
        TransportBounds bounds;
        bounds.attempt = slower(1000ms);
        bounds.exchange = slower(2500ms);
        bounds.slowestRate = 1000;
        bounds.slowWindow = slower(1000ms);
        bounds.probeBackOff = 60s;
        return bounds;
    }

    // Bounds far beyond the generous wait: a report that waited for a held exchange to give
    // up would miss the wait and fail the case rather than pass it late.
    static TransportBounds patient() {
        using namespace std::chrono_literals;
        TransportBounds bounds;
        bounds.attempt = 10min;
        bounds.exchange = 10min;
        bounds.slowWindow = 10min;
        return bounds;
    }

private:
    TransportBounds before_;
};
