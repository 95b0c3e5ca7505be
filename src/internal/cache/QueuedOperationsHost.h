#pragma once

#include <cstdint>

namespace VTN {

// What the queue of operations waiting for server ids reads of its session: the user id
// (0 until log-in). Temporary ids carry their own mark, so the queue's rule reads no cache.
// The hub implements it; tests give a small stand-in.
//
// Called from any thread, with the queue's own lock held: an implementation takes no lock
// that is ever held while the queue is called. The log-in changes the user id inside the
// queue's `publishUser`, so each decision reads the user as it stands.
class QueuedOperationsHost {
public:
    virtual ~QueuedOperationsHost() = default;
    virtual std::uint64_t userId() = 0;
};

}  // namespace VTN
