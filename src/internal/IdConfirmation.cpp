/*
 * Carries a server-assigned id into the directory cache first, then into the change records and
 * the queued operations. `release` is a separate last step, because the flush decides from the
 * cache and hands operations on as they then stand.
 */
#include "internal/IdConfirmation.h"

#include "internal/ChangeManager.h"
#include "internal/DirectoryCache.h"
#include "internal/QueuedOperationsManager.h"
#include "internal/VantrelInternal.h"

namespace VTN {

void IdConfirmation::container(std::uint64_t temporaryId, std::uint64_t serverId) {
    const auto cache = hub_.sharedDirectoryCache();
    cache->updateContainerId(temporaryId, serverId);
    cache->updateItemParentIds(temporaryId, serverId);
    rewriteRecords(temporaryId, serverId);
}

void IdConfirmation::object(std::uint64_t temporaryId, std::uint64_t serverId,
                            std::optional<std::uint64_t> length) {
    hub_.sharedDirectoryCache()->updateObjectId(temporaryId, serverId);
    rewriteRecords(temporaryId, serverId);
    // Must follow `rewriteRecords`: the queue looks the document up by its server id, which its
    // operations carry only after the rewrite.
    if (length) {
        hub_.queuedOperations().updateOperationDocLength(serverId, *length);
    }
}

void IdConfirmation::rewriteRecords(std::uint64_t temporaryId, std::uint64_t serverId) {
    hub_.changeManager().updateChangesItemIds(temporaryId, serverId);
    hub_.queuedOperations().updateOperationIds(temporaryId, serverId, hub_.userId());
}

void IdConfirmation::release() { hub_.queuedOperations().flushQueuedOperations(); }

}  // namespace VTN
