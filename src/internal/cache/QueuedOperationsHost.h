#pragma once

#include <cstdint>
#include <vector>

#include "operations/RequestFootprint.h"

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

    // Called without the queue's lock, before a request is decided; may read the cache.
    // Whether a creation of this session stands behind the temporary `id` (an item it made,
    // a drive or a group's container it waits for): a request awaiting one that none does is
    // answered at once.
    virtual bool madeHere(std::uint64_t /*temporaryId*/) { return true; }
    // The containers the cache knows to hold what the request is about (its item's, or the
    // listed containers', up to the root).
    virtual std::vector<std::uint64_t> containersAbove(const NIMB::RequestFootprint&) {
        return {};
    }
};

}  // namespace VTN
