#include "internal/cache/CacheRemovals.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/cache/Change.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/ListingOrder.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/model/Subscribe.h"
#include "internal/model/SubscribeState.h"
#include "internal/items/VTNCast.h"
#include "operations/DataLoaderOperation.h"
#include "operations/OperationHandler.h"
#include "records/ItemType.h"

namespace VTN {

bool CacheRemovals::restoreAnswered(std::uint64_t id, std::uint64_t parentId,
                                    std::uint64_t builtAt, bool succeeded) {
    NIMB::MutexLock items(itemMutex_);
    const CrossingLog::SetAside setAside = crossings_.restoreAnswered(id);
    const bool crossed = crossings_.removalCrossed(id, builtAt);
    // The container it goes back into, or one above, is removed at the service (before the
    // restore, or after it): what lies there is out of reach, as what a removal takes along
    // is, whichever came first. The restored container goes with that removal, as every
    // answer leaves what lies below a removed container (removalAboveLocked).
    const std::uint64_t removalAbove = crossed ? 0 : removalAboveLocked(parentId);
    if (succeeded && !crossed && removalAbove == 0) {
        // Records of a removal of this session the restore followed, answered meanwhile, go
        // too.
        crossings_.restoredAtService(id, setAside.wentWith, ItemInternal::nextEditTick());
        return true;
    }
    if (!crossed && removalAbove == 0 && !setAside.removed) {
        return false;  // not known as removed (let go by a clearing, say): nothing to put back
    }
    // Removed at the service still, again, or with a container above: what the call showed
    // goes, and what it set aside is back. A crossing removal took with it what the cache held
    // inside already.
    const std::uint64_t tick = ItemInternal::nextEditTick();
    if (!crossed) {
        const auto container = findItemLocked(id);
        if (container != nullptr) {
            removeItemLocked(container->parentId(), id,
                             removalAbove != 0 ? TakenAway::WithContainer : TakenAway::Removed);
        } else if (removalAbove != 0) {
            crossings_.wentWithContainer(id, tick, removalAbove);
        } else {
            crossings_.removedAtService(id, tick);
        }
    }
    const std::uint64_t wentWith = removalAbove != 0 ? removalAbove : id;
    for (const std::uint64_t inside : setAside.wentWith) {
        if (findItemLocked(inside) == nullptr) {
            crossings_.wentWithContainer(inside, tick, wentWith);
        }
    }
    return false;
}

void CacheRemovals::replaceContainer(Container& container) {
    removeItem(container.parentId(), container.id());
    addContainer(container);
}

void CacheRemovals::letGoIfInRemovedContainer(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    const auto item = findItemLocked(id);
    if (item == nullptr) {
        return;
    }
    const std::uint64_t removal = removalAboveLocked(item->parentId());
    if (removal == 0) {
        return;
    }
    // Moved there by a move of this session not back on the ports when another client's
    // removal was told: the service removed the container first, and that move's refusal,
    // still to come, puts the item back (forgetContentsLocked kept it).
    if (item->ownMoveAwaited() && !crossings_.removedByThisSession(removal)) {
        return;
    }
    removeItemLocked(item->parentId(), id, TakenAway::WithContainer);
}

void CacheRemovals::removeItem(std::uint64_t parentId, std::uint64_t id, bool atService) {
    NIMB::MutexLock items(itemMutex_);
    removeItemLocked(parentId, id, atService ? TakenAway::Removed : TakenAway::NotAtService);
}

void CacheRemovals::removalAnswered(std::uint64_t parentId, std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    removeItemLocked(parentId, id, TakenAway::Removed, true);
}

bool CacheRemovals::keepsCreatedItem(std::uint64_t id, std::uint64_t containerId,
                                      std::uint64_t builtAt) {
    NIMB::MutexLock items(itemMutex_);
    if (!crossings_.goneAfter(id, containerId, builtAt)) {
        return true;
    }
    if (const auto item = findItemLocked(id)) {
        removeItemLocked(item->parentId(), id, TakenAway::WithContainer);
    }
    return false;
}

void CacheRemovals::removeItemLocked(std::uint64_t parentId, std::uint64_t id, TakenAway how,
                                      bool ownAnswered) {
    const bool atService = how != TakenAway::NotAtService;
    std::uint64_t removal = 0;  // the removed container the item went with (0: itself)
    const std::uint64_t askedAt = crossings_.removalAskedAt(id);
    {
        // A local move made after the removal was asked for may have placed the item in
        // another container's listings: it leaves those too.
        const auto item = findItemLocked(id);
        const std::uint64_t cachedParentId = item != nullptr ? item->parentId() : parentId;
        if (how == TakenAway::WithContainer) {
            // Named, so that a restore of that container gives back the item and what lies
            // inside it, as the service does.
            removal = removalAboveLocked(cachedParentId);
        }
        if (item != nullptr && atService) {
            item->markEdited(ItemInternal::Edit::Place);
            if (how == TakenAway::Removed) {
                crossings_.removedAtService(id, ItemInternal::editClock(), askedAt,
                                            item->ownChangeAwaited() ? item : nullptr);
            } else {
                crossings_.wentWithContainer(id, ItemInternal::editClock(), removal);
            }
        } else if (how == TakenAway::Removed) {
            // Remembered for an item the cache does not hold too: an answer asked for before
            // the removal may list it, or what lay inside it.
            crossings_.removedAtService(id, ItemInternal::nextEditTick(), askedAt);
        }
        NIMB::MutexLock listings(listingMutex_);
        takeOutOfListingsLocked(id, {parentId, cachedParentId});
    }
    const auto item = findItemLocked(id);
    if (item != nullptr && atService) {
        item->markRemovedAtService();
    }
    containers_.erase(id);
    objects_.erase(id);
    if (ownAnswered) {
        crossings_.removalAnswered(id);
    } else {
        crossings_.removalOver(id);
    }
    if (item != nullptr) {
        noteLeftLocked(item->parentId());
        crossings_.left(*item, item->parentId());
    }
    if (atService) {
        forgetContentsLocked(id, askedAt, ownAnswered, removal);
    }
}

bool CacheRemovals::goneWithRemovedLocked(const std::shared_ptr<ItemInternal>& item,
                                           std::uint64_t parentId) {
    const std::uint64_t removal = crossings_.removedWith(parentId);
    if (removal == 0 || item == nullptr) {
        return false;
    }
    // A container let go with a removed one that the cache holds again was moved out of it
    // before that removal: it lies where it went.
    if (removal != parentId && containers_.count(parentId) != 0) {
        return false;
    }
    const std::uint64_t id = item->id();
    {
        NIMB::MutexLock listings(listingMutex_);
        takeOutOfListingsLocked(id, {parentId});
    }
    crossings_.wentWithContainer(id, ItemInternal::editClock(), removal);
    item->markRemovedAtService();
    containers_.erase(id);
    objects_.erase(id);
    noteLeftLocked(parentId);
    forgetContentsLocked(id, 0, false, removal);
    return true;
}

void CacheRemovals::forgetContentsLocked(std::uint64_t id, std::uint64_t askedAt,
                                          bool ownAnswered, std::uint64_t removal) {
    if (removal == 0) {
        removal = id;
    }
    // This session made it and its creation is out, or edited it while the removal was out:
    // the request may come after the removal, and its answer finds the item here (a creation
    // the service made before the removal lets it go then: keepsCreatedItem). So does a move
    // into the container that is not back on the push ports when another client's removal
    // is told, whether or not a removal of this session follows the move: the service removed
    // the container first, and the move's refusal puts the item back where it was. (This
    // session's own removal, answered, was carried out after its move.)
    // Another client's move into a container while this session's removal of it was out
    // is no edit of this session's: the service made it before the removal (after, it would
    // have refused it), and the item went with the container.
    const bool ownRemovalAnswered = askedAt != 0 && ownAnswered;
    const auto editedSince = [this, askedAt, ownRemovalAnswered](
                                 const ItemInternal& item,
                                 std::uint64_t containerId) REQUIRES(itemMutex_) {
        const bool movedInElsewhere = askedAt != 0 &&
                                      crossings_.movedInElsewhere(item.id(), containerId, askedAt) &&
                                      item.ownRequestsAwaited() == 0;
        return ItemInternal::isTemporaryId(item.id()) ||
               (askedAt != 0 && !movedInElsewhere &&
                (item.editedAfter(ItemInternal::Edit::Name, askedAt) ||
                 item.editedAfter(ItemInternal::Edit::Place, askedAt) ||
                 item.editedAfter(ItemInternal::Edit::KeyValues, askedAt))) ||
               (!ownRemovalAnswered && item.ownMoveAwaited());
    };
    std::unordered_set<std::uint64_t> gone{id};
    std::vector<std::uint64_t> open{id};
    while (!open.empty()) {
        const std::uint64_t containerId = open.back();
        open.pop_back();
        crossings_.forgetContainer(containerId);
        auto placed = placed_.extract(containerId);
        if (placed.empty()) {
            continue;
        }
        for (const std::uint64_t child : placed.mapped().ids) {
            const auto container = containers_.find(child);
            if (container != containers_.end() && container->second->parentId() == containerId) {
                if (editedSince(*container->second, containerId)) {
                    // Kept for its request's answer, with what lies inside it and its
                    // listings: refused, that request leaves it where the service holds it,
                    // with all of that; let go after all, it takes that along then.
                    notePlacementLocked(containerId, child);
                } else {
                    if (gone.insert(child).second) {
                        open.push_back(child);
                    }
                    crossings_.wentWithContainer(child, ItemInternal::editClock(), removal);
                    container->second->markRemovedAtService();
                    containers_.erase(container);
                    crossings_.removalOver(child);
                }
            }
            const auto object = objects_.find(child);
            if (object != objects_.end() && object->second->parentId() == containerId) {
                if (editedSince(*object->second, containerId)) {
                    notePlacementLocked(containerId, child);
                } else {
                    crossings_.wentWithContainer(child, ItemInternal::editClock(), removal);
                    object->second->markRemovedAtService();
                    objects_.erase(object);
                    crossings_.removalOver(child);
                }
            }
        }
    }
    // A listing of nothing but containers gone lists nothing the service holds, and nothing
    // will change in it again.
    const auto ofGoneOnly = [&gone](const std::shared_ptr<QueryResultInternal>& listing) {
        const std::vector<std::uint64_t> dataIds = listing->internalFilter().getDataId();
        return !dataIds.empty() &&
               std::all_of(dataIds.begin(), dataIds.end(),
                           [&gone](std::uint64_t dataId) { return gone.count(dataId) != 0; });
    };
    NIMB::MutexLock listings(listingMutex_);
    listings_.remove_if(ofGoneOnly);
    keyValueListings_.remove_if(ofGoneOnly);
}

void CacheRemovals::removeItemFromCache(std::uint64_t id) {
    NIMB::MutexLock lock(itemMutex_);
    const auto item = findItemLocked(id);
    containers_.erase(id);
    objects_.erase(id);
    crossings_.removalOver(id);
    if (item != nullptr) {
        noteLeftLocked(item->parentId());
    }
}

void CacheRemovals::removeFolder(const NIMB::Folder& folder) {
    removeItem(folder.parentId, folder.id);
}

void CacheRemovals::removeContainer(const Container& container) {
    removeItem(container.parentId(), container.id());
}

}  // namespace VTN
