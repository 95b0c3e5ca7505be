#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "operations/Operation.h"

namespace VTN {

// The request dance of the internal layer, written once for the hub and the managers: take an
// operation id, build the operation, record the change under the id (with what the operation's
// footprint says of its item) before the operation is queued, since the answer may come before
// `send` returns, then queue it on "Requests" or hold it until the ids it needs are known.
//
//     InternalRequest::send(*changeManager, Change(parentId, itemId, code, Change::kPending, item),
//                           [&](std::uint64_t id) { return buildOperation(id); },
//                           link, mustWait, [&](NIMB::Operation* op) { queue->push(op); });
//
// `keepAlive` is the callback link the operation answers through; the operation keeps it
// alive until it is deleted, so a late answer finds the link (disconnected) and not freed
// memory. Each callee states only what differs: the change, the operation, whether it waits.
//
// Runs on the caller's thread; safe for concurrent use as far as the change manager and the
// holder are.
class InternalRequest {
public:
    using Build = std::function<NIMB::Operation*(std::uint64_t id)>;
    using Hold = std::function<void(NIMB::Operation*)>;

    // Returns the operation id, or 0 when `build` made no operation (nothing is then recorded).
    // When `mustWait` is true the operation goes to `hold`, which must then be callable: the
    // pending queue's `sendOrHold`, which sends it at once when it may go.
    static std::uint64_t send(ChangeManager& changes, Change change, const Build& build,
                              std::shared_ptr<void> keepAlive, bool mustWait = false,
                              const Hold& hold = Hold());
    // The same for an operation built already, under its own id (a transfer, which the
    // transfer factory builds): recorded, then queued or handed to `hold`.
    static void sendBuilt(ChangeManager& changes, Change change, NIMB::Operation* operation,
                          std::shared_ptr<void> keepAlive, bool mustWait = false,
                          const Hold& hold = Hold());
};

}  // namespace VTN
