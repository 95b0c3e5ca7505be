/*
 * Records a request in the change manager and then sends or holds its operation, in that order.
 * `send` makes the id and the operation and leaves the rest to `sendBuilt`, which can also be
 * called directly with a finished operation.
 */
#include "internal/cache/InternalRequest.h"

#include <stdexcept>
#include <utility>

#include "operations/OperationHandler.h"

namespace VTN {

std::uint64_t InternalRequest::send(ChangeManager& changes, Change change, const Build& build,
                                    std::shared_ptr<void> keepAlive, bool mustWait,
                                    const Hold& hold) {
    // Checked before `build` runs, so that no operation is made that nobody would then own.
    if (mustWait && !hold) {
        throw std::logic_error("A request that must wait needs a queue to wait in");
    }
    const std::uint64_t id = NIMB::OperationHandler::createId();
    NIMB::Operation* const operation = build(id);
    if (operation == nullptr) {
        return 0;
    }
    sendBuilt(changes, std::move(change), operation, std::move(keepAlive), mustWait, hold);
    // The record is stored under the operation's own id, so `build` must give the operation the id
    // it was passed for this value to find it.
    return id;
}

void InternalRequest::sendBuilt(ChangeManager& changes, Change change,
                                NIMB::Operation* operation, std::shared_ptr<void> keepAlive,
                                bool mustWait, const Hold& hold) {
    if (mustWait && !hold) {
        throw std::logic_error("A request that must wait needs a queue to wait in");
    }
    // Stored before the operation is queued or held: from then on its answer may come.
    change.id(operation->id());
    change.makesItsItem = operation->footprint().makesItsItem;
    changes.addChange(operation->id(), std::move(change));
    // Must precede the hand-over below, after which the operation belongs to another owner and may
    // already be running.
    operation->keepAlive(std::move(keepAlive));
    if (mustWait) {
        hold(operation);
    } else {
        NIMB::OperationHandler::getHandler("Requests")->queueOperation(operation);
    }
}

}  // namespace VTN
