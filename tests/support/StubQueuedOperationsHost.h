#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "internal/cache/DirectoryCache.h"
#include "internal/cache/QueuedOperationsHost.h"

// The session as the pending-operation queue sees it, without a hub: a user id the test sets
// (0 until "log-in"), and a directory cache of the test's own beside it.
//
// Thread safety: safe for concurrent use (the user id is atomic; the cache locks itself).
class StubQueuedOperationsHost : public VTN::QueuedOperationsHost {
public:
    std::atomic<std::uint64_t> user{0};
    VTN::DirectoryCache cache;

    // Which temporary ids this session made; unset: every one. Set it before the queue is used.
    std::function<bool(std::uint64_t)> made;

    std::uint64_t userId() override { return user; }
    bool madeHere(std::uint64_t temporaryId) override { return !made || made(temporaryId); }
};
