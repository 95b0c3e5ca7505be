#pragma once

#include <cstdint>

namespace VTN {

class DirectoryCache;

// What the queue of operations waiting for server ids reads of its session: the user id
// (0 until log-in), and the session's directory cache for those who wire one to the queue
// (temporary ids carry their own mark, so the queue's rule does not read the cache). The hub
// implements it; tests give a small stand-in.
//
// Called from any thread, with the queue's own lock held: an implementation takes no lock
// that is ever held while the queue is called.
class QueuedOperationsHost {
public:
    virtual ~QueuedOperationsHost() = default;
    virtual std::uint64_t userId() = 0;
    // May be null: then nothing counts as temporary.
    virtual DirectoryCache* directoryCache() = 0;
};

}  // namespace VTN
