/*
 * Sends a manager's request through the current directory cache or, when there is none, straight
 * to the "Requests" handler, without holding it.
 */
#include "internal/cache/ManagerContext.h"

#include "internal/cache/DirectoryCache.h"
#include "operations/OperationHandler.h"

namespace VTN {

void ManagerContext::sendOrHold(NIMB::Operation* operation) const {
    if (const std::shared_ptr<DirectoryCache> cache = directoryCache()) {
        cache->sendOrHold(operation);
        return;
    }
    NIMB::OperationHandler::getHandler("Requests")->queueOperation(operation);
}

}  // namespace VTN
