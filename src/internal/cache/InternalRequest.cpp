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
    change.id(id);
    changes.addChange(id, change);
    NIMB::Operation* operation = nullptr;
    try {
        operation = build(id);
    } catch (...) {
        changes.removeChange(id);
        throw;
    }
    if (operation == nullptr) {
        changes.removeChange(id);
        return 0;
    }
    operation->keepAlive(std::move(keepAlive));
    if (mustWait) {
        hold(operation);
    } else {
        NIMB::OperationHandler::getHandler("Requests")->queueOperation(operation);
    }
    return id;
}

}  // namespace VTN
