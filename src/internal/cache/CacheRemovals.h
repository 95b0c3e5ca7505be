#pragma once

#include <cstdint>
#include <memory>

#include "internal/cache/CachedListings.h"
#include "records/Folder.h"
#include "threads/Mutex.h"

namespace VTN {

class Container;
class ItemInternal;

// The cache's removals: an item let go by the cache alone, removed by the service, or gone with
// a container the service removed. A removal the service made takes with it what the cache
// knew to lie inside the item: the items below it, the listings of it and of the containers
// below it, and what was noted about their arrivals. What is kept of items gone is bounded,
// so a session that runs for days holds what the service holds and no more.
//
// Safe for concurrent use, under the locks of the item store and the listings, in their order.
class CacheRemovals : public CachedListings {
public:
    // The answer to a restore of the container into `parentId`, built at `builtAt`. True
    // when the service holds the container again where a listing reaches it: it succeeded, no
    // removal the restore did not follow (another client's, pushed meanwhile) came since, and
    // neither `parentId` nor a container above it is removed. Otherwise the container is out of reach: it
    // leaves the cache with what lay inside, and the removal records the restore set aside
    // are back.
    bool restoreAnswered(std::uint64_t id, std::uint64_t parentId, std::uint64_t builtAt,
                         bool succeeded);
    // The answer of a request made after the removal of a container above the item is in: an
    // item the removal left in the cache for that answer alone goes, as the service holds it
    // in no live container. One a move of this session still to come back keeps there stays
    // for that move's answer.
    void letGoIfInRemovedContainer(std::uint64_t id);
    // From every listing of the parent and from both maps. A removal the service made
    // (`atService`: confirmed, or pushed) is remembered, so that an answer asked for before
    // it does not bring the item back, and takes everything below the item with it: the
    // items, the listings of it and of every container below it, and their arrivals. So
    // does the removal of a container the cache does not hold itself (one reached by its id
    // alone, whose contents or listings it may hold).
    void removeItem(std::uint64_t parentId, std::uint64_t id, bool atService = false);
    // The service carried out this session's earliest removal of the item that is out: as
    // removeItem at the service, ending that removal's record alone (another asked since, a
    // restore between them, is still out).
    void removalAnswered(std::uint64_t parentId, std::uint64_t id);
    // The answer to this session's creation of an item, built at `builtAt`: the service made
    // it, now `id`, in `containerId`. The cache keeps what this session is making through
    // the removal of a container it lies in, so that the answer finds it; when the service
    // removed that container, or one above it, after the request was built, the item was
    // made before and went with it, and the cache lets it go now as it would have then (as a
    // listing's answer asks, CrossingLog::goneAfter). Whether the item stays.
    bool keepsCreatedItem(std::uint64_t id, std::uint64_t containerId, std::uint64_t builtAt);

    // ---- Kept for callers: the library itself never calls anything in this block.
    // removeItem, then addContainer.
    void replaceContainer(Container& container);
    // From both maps alone; the listings keep it.
    void removeItemFromCache(std::uint64_t id);
    // removeItem with the item's parent and id.
    void removeFolder(const NIMB::Folder& folder);
    void removeContainer(const Container& container);
    // ---- End of the block kept for callers.

protected:
    // How the service took an item away: not yet (the cache alone lets it go), by removing
    // it, or with a container it removed.
    enum class TakenAway { NotAtService, Removed, WithContainer };
    // removeItem, the lock held.
    // `ownAnswered`: the answer to this session's earliest removal out, which ends that
    // removal's record alone; any other way the item goes ends every one. Taken away with a
    // container, the item and what lies inside it are noted as gone with the removed
    // container above it (`removalAboveLocked`).
    void removeItemLocked(std::uint64_t parentId, std::uint64_t id, TakenAway how,
                          bool ownAnswered = false) REQUIRES(itemMutex_);
    // A removal the service made of `id` takes away everything the cache
    // knew to lie inside it, and the listings of it and of the containers below it; what this
    // session edited after its own removal was asked for at `askedAt` (0: none) stays, and so
    // does what this session is moving there, unless `ownAnswered` (that removal's answer).
    // `removal`: the removed container what it takes away goes with (0: `id` itself).
    void forgetContentsLocked(std::uint64_t id, std::uint64_t askedAt, bool ownAnswered,
                              std::uint64_t removal = 0) REQUIRES(itemMutex_);
    // Another client's move told into a container the service has removed since (this
    // session's removal, answered before the ports told the move): the service made the move
    // first, and the item, with what lies inside it, went with that removal. False when
    // `parentId` is no such container.
    bool goneWithRemovedLocked(const std::shared_ptr<ItemInternal>& item, std::uint64_t parentId)
        REQUIRES(itemMutex_);
};

}  // namespace VTN
