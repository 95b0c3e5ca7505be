#include "internal/cache/InternalRequest.h"

#include <stdexcept>

#include "operations/OperationHandler.h"

namespace VTN {

std::uint64_t InternalRequest::send(ChangeManager& changes, Change change, const Build& build,
                                    std::shared_ptr<void> keepAlive, bool mustWait,
                                    const Hold& hold) {
    if (mustWait && !hold) {
        throw std::logic_error("A request that must wait needs a queue to wait in");
    }
    const std::uint64_t id = NIMB::OperationHandler::createId();
    NIMB::Operation* const operation = build(id);
    if (operation == nullptr) {
        return 0;
    }
    // Stored before the operation is queued or held: from then on its answer may come.
    change.id(id);
    change.makesItsItem = operation->footprint().makesItsItem;
    changes.addChange(id, change);
    operation->keepAlive(std::move(keepAlive));
    if (mustWait) {
        hold(operation);
    } else {
        NIMB::OperationHandler::getHandler("Requests")->queueOperation(operation);
    }
    return id;
}

}  // namespace VTN
