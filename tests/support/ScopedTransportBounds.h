#pragma once

#include <chrono>

#include "Network/Connection.h"
#include "Network/TransportBounds.h"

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

    // Bounds that end a stalled exchange within a few seconds yet leave a sound handshake
    // (also under a sanitizer) plenty of time.
    static TransportBounds brief() {
        using namespace std::chrono_literals;
        TransportBounds bounds;
        bounds.attempt = 1000ms;
        bounds.exchange = 2500ms;
        bounds.slowestRate = 1000;
        bounds.slowWindow = 300ms;
        bounds.probeBackOff = 60s;
        return bounds;
    }

private:
    TransportBounds before_;
};
