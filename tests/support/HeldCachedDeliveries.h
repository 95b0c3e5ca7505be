#pragma once

#include <memory>

#include "internal/session/HubQueries.h"
#include "support/Latch.h"

// Holds back every listing a session serves from its cache, in this process, until release()
// or the end of the scope: what a call returned, and what its delegate had heard by then, can
// be looked at before the answer can have come. A delivery held past the suite's wait bound
// goes on by itself, so a test that forgets to release fails instead of hanging.
//
// Thread safety: release() may be called from any thread; one object at a time.
class HeldCachedDeliveries {
public:
    HeldCachedDeliveries() {
        VTN::HubQueries::setBeforeCachedDelivery([gate = gate_] { gate->wait(); });
    }
    ~HeldCachedDeliveries() {
        release();
        VTN::HubQueries::setBeforeCachedDelivery({});
    }
    HeldCachedDeliveries(const HeldCachedDeliveries&) = delete;
    HeldCachedDeliveries& operator=(const HeldCachedDeliveries&) = delete;

    void release() { gate_->countDown(); }

private:
    std::shared_ptr<Latch> gate_ = std::make_shared<Latch>();
};
