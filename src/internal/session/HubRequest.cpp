/*
 * Ties the general request steps to one hub: both entry points hand over its change manager, a
 * keep-alive pointer and a send step that goes through its pending queue, and differ in whether
 * the operation is still to be built or comes ready-made.
 */
#include "internal/session/HubRequest.h"

#include <utility>

#include "internal/cache/QueuedOperationsManager.h"
#include "internal/session/VantrelInternal.h"
#include "operations/Operation.h"

namespace VTN {

namespace {

// Folds two owners into one pointer: the pair holds a reference to each, so neither is released
// before the last copy of the result goes.
std::shared_ptr<void> keepAliveOf(const VantrelInternal& hub,
                                  std::shared_ptr<void> alsoKeepAlive) {
    if (alsoKeepAlive == nullptr) {
        return hub.requestKeepAlive();
    }
    return std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(
        hub.requestKeepAlive(), std::move(alsoKeepAlive));
}

}  // namespace

std::uint64_t HubRequest::send(VantrelInternal& hub, Change change,
                               const InternalRequest::Build& build,
                               std::shared_ptr<void> alsoKeepAlive) {
    // The lambda captures this by reference, which does not prolong the queue's life: it must
    // still exist whenever the send step runs.
    QueuedOperationsManager& queue = hub.queuedOperations();
    return InternalRequest::send(hub.changeManager(), std::move(change), build,
                                 keepAliveOf(hub, std::move(alsoKeepAlive)), true,
                                 [&queue](NIMB::Operation* operation) {
                                     queue.sendOrHold(operation);
                                 });
}

// Unlike `send`, has no build step that could yield nothing, so there is no 0 to report.
void HubRequest::sendBuilt(VantrelInternal& hub, Change change, NIMB::Operation* operation,
                           std::shared_ptr<void> alsoKeepAlive) {
    QueuedOperationsManager& queue = hub.queuedOperations();
    InternalRequest::sendBuilt(hub.changeManager(), std::move(change), operation,
                               keepAliveOf(hub, std::move(alsoKeepAlive)), true,
                               [&queue](NIMB::Operation* held) { queue.sendOrHold(held); });
}

}  // namespace VTN
