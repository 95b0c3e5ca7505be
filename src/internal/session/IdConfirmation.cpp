/*
 * Replaces a temporary id with the server's id in each place the session keeps it: the directory
 * caches first, then the change records, then the held operations. Containers and documents take
 * that whole path, groups only its last step. The queue is flushed by a separate call, release,
 * which the caller makes last, once the ids are rewritten.
 */
#include "internal/session/IdConfirmation.h"

#include <functional>

#include "internal/cache/ChangeManager.h"
#include "internal/cache/CurrentCache.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/session/VantrelInternal.h"

namespace VTN {

void IdConfirmation::container(std::uint64_t temporaryId, std::uint64_t serverId) {
    inEveryCache([&](DirectoryCache& cache) {
        cache.updateContainerId(temporaryId, serverId);
        cache.updateItemParentIds(temporaryId, serverId);
    });
    rewriteRecords(temporaryId, serverId);
}

void IdConfirmation::object(std::uint64_t temporaryId, std::uint64_t serverId,
                            std::optional<std::uint64_t> length) {
    inEveryCache([&](DirectoryCache& cache) { cache.updateObjectId(temporaryId, serverId); });
    rewriteRecords(temporaryId, serverId);
    if (length) {
        // rewriteRecords ran first, so the held work is addressed by the server id here. A length
        // of 0 is still passed on: only an empty optional skips this step.
        hub_.queuedOperations().updateOperationDocLength(serverId, *length);
    }
}

void IdConfirmation::group(std::uint64_t temporaryId, std::uint64_t serverId) {
    hub_.queuedOperations().updateOperationIds(temporaryId, serverId, hub_.userId());
}

void IdConfirmation::inEveryCache(const std::function<void(DirectoryCache&)>& rekey) {
    // A cache cleared while this ran carried the item over under its temporary id: the cache
    // that replaced it takes the server id too.
    const auto cache = hub_.sharedDirectoryCache();
    rekey(*cache);
    hub_.currentCache().inCachesAfter(cache, rekey);
}

void IdConfirmation::rewriteRecords(std::uint64_t temporaryId, std::uint64_t serverId) {
    hub_.changeManager().updateChangesItemIds(temporaryId, serverId);
    hub_.queuedOperations().updateOperationIds(temporaryId, serverId, hub_.userId());
}

void IdConfirmation::release() { hub_.queuedOperations().flushQueuedOperations(); }

}  // namespace VTN
