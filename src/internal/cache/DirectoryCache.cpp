#include "internal/cache/DirectoryCache.h"

#include <algorithm>
#include <initializer_list>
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

DirectoryCache::DirectoryCache() = default;

DirectoryCache::~DirectoryCache() = default;

void DirectoryCache::setServices(DataServices* services) { services_ = services; }

void DirectoryCache::setOpWithoutIdsQueue(QueuedOperationsManager* queue) { pending_ = queue; }

void DirectoryCache::ownChangeShown(std::uint64_t id, ServiceOrder::Shown kind,
                                    const std::string& name) {
    std::shared_ptr<ItemInternal> item;
    {
        NIMB::MutexLock items(itemMutex_);
        item = findItemLocked(id);
        if (item == nullptr) {
            item = crossings_.heldBeforeRemoval(id);
        }
    }
    if (item != nullptr && item->ownChangeNextShownAs(kind)) {
        item->ownChangeShown(kind);
    } else if (kind == ServiceOrder::Shown::Replaced) {
        onRemoteItemRenamed(id, name);
    }
}

DirectoryCache::RemovalsOut DirectoryCache::carryRecordsFrom(const DirectoryCache& old) {
    CrossingLog::Carried carried;
    std::vector<std::shared_ptr<ItemInternal>> arrived;
    {
        NIMB::MutexLock items(old.itemMutex_);
        carried = old.crossings_.carried();
        for (auto& item : old.crossings_.arrivedItems()) {
            // Items under temporary ids come over with the rest of their kind.
            if (!ItemInternal::isTemporaryId(item->id()) && old.findItemLocked(item->id()) == item) {
                arrived.push_back(std::move(item));
            }
        }
    }
    NIMB::MutexLock items(itemMutex_);
    for (auto& item : arrived) {
        if (auto container = std::dynamic_pointer_cast<ContainerInternal>(item)) {
            insertContainerLocked(std::move(container));
        } else if (auto object = std::dynamic_pointer_cast<ObjectInternal>(item)) {
            insertObjectLocked(std::move(object));
        }
    }
    RemovalsOut removals = carried.removing;
    crossings_.takeCarried(std::move(carried));
    return removals;
}

void DirectoryCache::endRemovalsAnsweredIn(const DirectoryCache& old, const RemovalsOut& carried) {
    struct Answered {
        std::uint64_t id;
        std::uint64_t askedAt;
        bool carriedOut;
    };
    std::vector<Answered> answered;
    {
        NIMB::MutexLock items(old.itemMutex_);
        for (const auto& [id, asked] : carried) {
            for (const std::uint64_t askedAt : asked) {
                if (!old.crossings_.isRemovalOut(id, askedAt)) {
                    // The service carried it out when `old` holds the item removed since.
                    answered.push_back({id, askedAt, old.crossings_.removedAfter(id, askedAt)});
                }
            }
        }
    }
    NIMB::MutexLock items(itemMutex_);
    for (const Answered& removal : answered) {
        // Its answer found this cache in place and ended it here already: ending it again
        // would end a later removal of the item, asked of this cache, before its answer.
        if (!crossings_.isRemovalOut(removal.id, removal.askedAt)) {
            continue;
        }
        // Answered in the order they were asked: this one is the earliest out here.
        if (removal.carriedOut) {
            const auto item = findItemLocked(removal.id);
            removeItemLocked(item != nullptr ? item->parentId() : 0, removal.id,
                             TakenAway::Removed, true);
        } else {
            crossings_.removalAnswered(removal.id);
        }
    }
}

DirectoryCache::Footprint DirectoryCache::footprint() const {
    Footprint counted;
    NIMB::MutexLock items(itemMutex_);
    counted.containers = containers_.size();
    counted.objects = objects_.size();
    counted.keyValues = keyValues_.size();
    const CrossingLog::Sizes records = crossings_.sizes();
    counted.removing = records.removing;
    counted.removed = records.removed;
    counted.removedHolding = records.removedHolding;
    counted.wentWith = records.wentWith;
    counted.refusedMoves = records.refusedMoves;
    counted.movedElsewhere = records.movedElsewhere;
    counted.renamedElsewhere = records.renamedElsewhere;
    counted.savedElsewhere = records.savedElsewhere;
    counted.refusedRenames = records.refusedRenames;
    counted.newDocuments = records.newDocuments;
    counted.arrivals = records.arrivals;
    counted.arrivalsAnswered = records.arrivalsAnswered;
    counted.restoring = records.restoring;
    counted.merging = records.merging;
    for (const auto& entry : placed_) {
        counted.placed += entry.second.ids.size();
    }
    for (const auto& entry : containers_) {
        counted.ownRequestsAwaited += entry.second->ownRequestsAwaited();
    }
    for (const auto& entry : objects_) {
        counted.ownRequestsAwaited += entry.second->ownRequestsAwaited();
    }
    NIMB::MutexLock listings(listingMutex_);
    counted.listings = listings_.size();
    counted.keyValueListings = keyValueListings_.size();
    return counted;
}

template <typename Map>
bool DirectoryCache::updateIdLocked(Map& map, std::uint64_t oldId, std::uint64_t newId) {
    rekeyRemovalLocked(oldId, newId);
    auto found = map.find(oldId);
    if (found == map.end()) {
        return false;
    }
    auto item = found->second;
    item->id(newId);
    map.erase(found);
    map.emplace(newId, item);  // an entry already under the server id stays
    item->idLoaded(true);
    if (oldId != newId) {
        notePlacementLocked(item->parentId(), newId);
        noteLeftLocked(item->parentId());
    }
    return true;
}

bool DirectoryCache::updateContainerId(std::uint64_t oldId, std::uint64_t newId) {
    NIMB::MutexLock lock(itemMutex_);
    return updateIdLocked(containers_, oldId, newId);
}

bool DirectoryCache::updateObjectId(std::uint64_t oldId, std::uint64_t newId) {
    NIMB::MutexLock lock(itemMutex_);
    return updateIdLocked(objects_, oldId, newId);
}

void DirectoryCache::rekeyRemovalLocked(std::uint64_t oldId, std::uint64_t newId) {
    if (const auto item = findItemLocked(oldId)) {
        markArrivalAnsweredLocked(*item);  // a creation's answer
    }
    crossings_.itemRekeyed(oldId, newId);

    // The server id is cached already (a pushed addition, or an answer that read the
    // container after the service made the item, came first): that item stays, and the
    // listings hold it once, counted once. Only a pushed addition places it in the listings;
    // an answer caches it without them, so each listing that listed the item made here lists
    // the cached one in its stead.
    const auto made = oldId != newId ? findItemLocked(oldId) : nullptr;
    const auto kept = made != nullptr ? findItemLocked(newId) : nullptr;
    if (kept != nullptr) {
        NIMB::MutexLock listings(listingMutex_);
        for (const auto& listing : listings_) {
            const bool listedMade = listing->getItem(oldId) != nullptr;
            listing->removeItem(oldId);
            if (listedMade && takesItem(listing->internalFilter(), *kept)) {
                listing->place(kept);
            }
        }
    }
}

void DirectoryCache::updateItemParentIds(std::uint64_t oldId, std::uint64_t newId) {
    NIMB::MutexLock lock(itemMutex_);
    crossings_.containerRekeyed(oldId, newId);
    auto placed = placed_.extract(oldId);
    if (placed.empty() || oldId == newId) {
        if (!placed.empty()) {
            placed_.insert(std::move(placed));
        }
        return;
    }
    // Items moved out again since they were placed there keep where they went; one whose
    // request record took the server id first lies there already.
    const auto reparent = [&](ItemInternal& item, std::uint64_t id) REQUIRES(itemMutex_) {
        if (item.parentId() == oldId) {
            item.parentId(newId);
        }
        if (item.parentId() == newId) {
            notePlacementLocked(newId, id);
        }
    };
    std::unordered_set<std::uint64_t> seen;
    for (const std::uint64_t id : placed.mapped().ids) {
        if (!seen.insert(id).second) {
            continue;
        }
        if (const auto container = containers_.find(id); container != containers_.end()) {
            reparent(*container->second, id);
        }
        if (const auto object = objects_.find(id); object != objects_.end()) {
            reparent(*object->second, id);
        }
    }
}

void DirectoryCache::moveItem(std::uint64_t id, std::uint64_t newParentId,
                              std::uint64_t oldParentId) {
    NIMB::MutexLock items(itemMutex_);
    auto item = findItemLocked(id);
    if (item == nullptr) {
        return;  // e.g. held from before the cache was cleared: only the request goes out
    }
    item->markEdited(ItemInternal::Edit::Place);
    moveLocked(item, newParentId, oldParentId);
    if (newParentId != oldParentId) {
        noteArrivalLocked(item);
    }
}

void DirectoryCache::confirmPlace(std::uint64_t id, std::uint64_t parentId,
                                  std::uint64_t builtAt) {
    // A destination named by its temporary id has its server id by now, and the cache moved
    // the item's parent along with it.
    if (ItemInternal::isTemporaryId(parentId)) {
        return;
    }
    NIMB::MutexLock items(itemMutex_);
    const auto item = findItemLocked(id);
    if (item != nullptr) {
        markArrivalAnsweredLocked(*item);  // a move's answer
    }
    if (item == nullptr || crossings_.isRemovalOut(id) ||
        item->editedAfter(ItemInternal::Edit::Place, builtAt)) {
        return;
    }
    const std::uint64_t at = item->parentId();
    if (at != parentId) {
        moveLocked(item, parentId, at);
    }
    item->markConfirmed(ItemInternal::Edit::Place);
}

void DirectoryCache::moveItemBack(std::uint64_t id, std::uint64_t parentId,
                                  std::uint64_t fromParentId) {
    NIMB::MutexLock items(itemMutex_);
    auto item = findItemLocked(id);
    if (item == nullptr) {
        return;
    }
    // Back where the service held it all along: every load lists it there, so it is no
    // arrival of this session.
    item->markEdited(ItemInternal::Edit::Place);
    moveLocked(item, parentId, fromParentId);
}

void DirectoryCache::renameItem(std::uint64_t id, const std::string& name) {
    if (auto item = getItem(id)) {
        item->editName(name);
    }
}

void DirectoryCache::renameDocument(const NIMB::Document& document) {
    renameItem(document.id, document.escapedName());
}

std::uint64_t DirectoryCache::confirmedId(std::uint64_t id) const {
    return pending_ != nullptr && ItemInternal::isTemporaryId(id) ? pending_->confirmedId(id) : id;
}

void DirectoryCache::sendOrHold(NIMB::Operation* operation) {
    if (pending_ != nullptr) {
        pending_->sendOrHold(operation);
        return;
    }
    NIMB::OperationHandler::getHandler("Requests")->queueOperation(operation);
}

NIMB::DataService* DirectoryCache::service(std::int32_t key) const {
    if (services_ == nullptr) {
        return nullptr;
    }
    auto found = services_->find(key);
    return found == services_->end() ? nullptr : found->second;
}

NIMB::DataService* DirectoryCache::listingService(FilterInternal& filter) const {
    std::int32_t key = kListingService;
    const std::vector<std::uint64_t> dataIds = filter.getDataId();
    std::shared_ptr<ContainerInternal> container =
        dataIds.empty() ? nullptr : getContainer(dataIds.back());
    if (container != nullptr) {
        const std::shared_ptr<Subscribe> subscription = container->getSubscribe();
        const std::optional<SubscribeState> state = container->subscriptionState();
        if (subscription != nullptr && subscription->getOwner() == filter.getUserId()) {
            key = kListingService;  // the user's own share is listed like any folder
        } else if (state.has_value()) {
            filter.subscribePath = state->path;
            filter.subscribeId = state->subscribeId;
            filter.subscribeOwnerId = state->subscribeOwnerId;
            key = kFavoriteService;
        } else if (subscription != nullptr) {
            key = kFavoriteService;
        }
    }
    return service(key);
}

std::unique_ptr<NIMB::Operation> DirectoryCache::loadOperation(std::uint64_t id,
                                                               NIMB::DataService* dataService,
                                                               const FilterInternal& filter,
                                                               NIMB::ItemEventProtocol* delegate) {
    auto operation =
        std::make_unique<NIMB::DataLoaderOperation>(id, filterConverter(filter), delegate);
    operation->setService(dataService);
    return operation;
}

NIMB::ItemFilter DirectoryCache::filterConverter(const FilterInternal& filter) {
    NIMB::ItemFilter converted;
    converted.userId = filter.getUserId();
    converted.subscribeId = filter.getSubscribeId();
    converted.subscribeOwnerId = filter.getSubscribeOwnerId();
    converted.subscribePath = filter.getSubscribePath();
    converted.url = filter.getUrl();
    converted.tagLabels = filter.getTagLabels();
    converted.query = filter.getQuery();
    converted.path = filter.getPath();
    converted.containerFirst = filter.getContainerFirst();
    converted.ascending = filter.getAscending();
    converted.count = filter.getCount();
    converted.dataIds = filter.getDataId();
    converted.dataType = filter.getDataType();
    converted.offset = filter.getOffset();
    converted.deleted = filter.getDeleted();
    converted.group = filter.getGroup();
    // The web-service filter turns any text into an approved order, an empty one too; a
    // query that never chose an order must not send one.
    if (!filter.order().empty()) {
        converted.order(filter.order());
    }
    converted.search = filter.isSearch;
    return converted;
}

std::unique_ptr<NIMB::Operation> DirectoryCache::objectSessionOperation(
    std::uint64_t id, std::uint64_t containerId, std::uint64_t objectId, std::uint64_t userId,
    NIMB::ItemEventProtocol* delegate) const {
    NIMB::ItemFilter filter;
    filter.userId = userId;
    filter.url = "/v1/documents/" + std::to_string(containerId) + "/" +
                 std::to_string(objectId) + "/session";
    // What the session waits for, like the containers of a listing: the address is not sent
    // until both ids are the service's.
    for (std::uint64_t named : {containerId, objectId}) {
        if (named != 0) {
            filter.dataIds.push_back(named);
        }
    }
    auto operation = std::make_unique<NIMB::DataLoaderOperation>(id, std::move(filter), delegate);
    operation->setService(service(kDocumentService));
    return operation;
}

std::shared_ptr<ItemInternal> DirectoryCache::onRemoteMoveOut(std::shared_ptr<ItemInternal> item) {
    NIMB::MutexLock lock(itemMutex_);
    std::shared_ptr<ItemInternal> cached;
    if (auto container = std::dynamic_pointer_cast<ContainerInternal>(item)) {
        cached = insertContainerLocked(std::move(container));
    } else if (auto object = std::dynamic_pointer_cast<ObjectInternal>(item)) {
        cached = insertObjectLocked(std::move(object));
    }
    if (item != nullptr) {
        // What this session sends about the item from now on names it where it went.
        crossings_.movedElsewhere(item->id(), ItemInternal::nextEditTick(), item->parentId(), false);
    }
    if (cached != nullptr && cached == item) {
        item->markEdited(ItemInternal::Edit::Place);
        if (goneWithRemovedLocked(item, item->parentId())) {
            return nullptr;
        }
        {
            NIMB::MutexLock listings(listingMutex_);
            placeInListingsLocked(item);
        }
        noteArrivalLocked(item);
        markArrivalAnsweredLocked(*item);
    }
    return cached;
}

void DirectoryCache::onRemoteItemAdded(std::uint64_t id) {
    NIMB::MutexLock lock(itemMutex_);
    const std::shared_ptr<ItemInternal> item = findItemLocked(id);
    if (item == nullptr) {
        return;
    }
    noteArrivalLocked(item);
    markArrivalAnsweredLocked(*item);
    // Placed again now that it is noted: a listing made before this step lists it, and a
    // load's answer merged after it takes the arrival.
    if (!crossings_.isRemovalOut(id)) {
        NIMB::MutexLock listings(listingMutex_);
        placeInListingsLocked(item);
    }
}

bool DirectoryCache::onRemoteItemMoved(std::uint64_t newParentId, std::uint64_t itemId) {
    NIMB::MutexLock lock(itemMutex_);
    const std::shared_ptr<ItemInternal> item = findItemLocked(itemId);
    // Made before a move of this session that has not come back: it is kept, not applied.
    if (item == nullptr) {
        return false;
    }
    const bool shown = item->othersPlace(newParentId);
    // What this session sends about the item from now on names it there, unless a move of
    // this session made after it is carried out first.
    crossings_.movedElsewhere(itemId, ItemInternal::nextEditTick(), newParentId, !shown);
    if (!shown) {
        return false;
    }
    if (item->parentId() == newParentId) {
        // An answer read after the move may have cached it there first, without the listings
        // that keep up with changes (an item let go with a removed container comes back that
        // way): they take it now, and one that holds it already is left as it is.
        if (!crossings_.isRemovalOut(itemId)) {
            NIMB::MutexLock listings(listingMutex_);
            placeInListingsLocked(item);
        }
        return false;
    }
    // As a local move does, it outlives the answers to listings asked for before it.
    item->markEdited(ItemInternal::Edit::Place);
    moveLocked(item, newParentId, item->parentId());
    if (goneWithRemovedLocked(item, newParentId)) {
        return true;
    }
    noteArrivalLocked(item);
    markArrivalAnsweredLocked(*item);
    return true;
}

}  // namespace VTN
