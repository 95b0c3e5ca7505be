#include "internal/cache/DirectoryCache.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/cache/Change.h"
#include "internal/cache/ListingMerge.h"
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

namespace {

// `list` with each id at its first entry only. A list without repeats (the usual case) is
// kept as it is, still shared with the other items of its share.
NIMB::ShareList firstEntryPerId(const NIMB::ShareList& list) {
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(list.size());
    std::vector<NIMB::ShareData> kept;
    bool repeats = false;
    for (const NIMB::ShareData& entry : list) {
        if (seen.insert(entry.id).second) {
            kept.push_back(entry);
        } else {
            repeats = true;
        }
    }
    return repeats ? NIMB::ShareList(std::move(kept)) : list;
}

}  // namespace

DirectoryCache::DirectoryCache() = default;
DirectoryCache::~DirectoryCache() = default;

void DirectoryCache::setServices(DataServices* services) { services_ = services; }
void DirectoryCache::setObjectUpdater(ObjectUpdater* updater) { updater_ = updater; }
void DirectoryCache::setOpWithoutIdsQueue(QueuedOperationsManager* queue) { pending_ = queue; }

void DirectoryCache::setRequestsOut(std::shared_ptr<const OldestRequestOut> requestsOut) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.readAgainst(std::move(requestsOut));
}

// --- lookups ---

std::shared_ptr<ItemInternal> DirectoryCache::findItemLocked(std::uint64_t id) const {
    if (auto object = objects_.find(id); object != objects_.end()) {
        return object->second;
    }
    if (auto container = containers_.find(id); container != containers_.end()) {
        return container->second;
    }
    return nullptr;
}

std::shared_ptr<ItemInternal> DirectoryCache::getItem(std::uint64_t id) const {
    NIMB::MutexLock lock(itemMutex_);
    return findItemLocked(id);
}

std::shared_ptr<ItemInternal> DirectoryCache::getItemInternal(std::uint64_t id) const {
    return getItem(id);
}

std::shared_ptr<ItemInternal> DirectoryCache::getItem(const Item& item) const {
    switch (item.type()) {
    case ItemType::Object:
        return getObject(item.id());
    case ItemType::Container:
        return getContainer(item.id());
    default:
        return nullptr;
    }
}

std::shared_ptr<ContainerInternal> DirectoryCache::getContainer(std::uint64_t id) const {
    NIMB::MutexLock lock(itemMutex_);
    auto found = containers_.find(id);
    return found == containers_.end() ? nullptr : found->second;
}

std::shared_ptr<ContainerInternal> DirectoryCache::getContainerInternal(std::uint64_t id) const {
    return getContainer(id);
}

std::shared_ptr<ObjectInternal> DirectoryCache::getObject(std::uint64_t id) const {
    NIMB::MutexLock lock(itemMutex_);
    auto found = objects_.find(id);
    return found == objects_.end() ? nullptr : found->second;
}

std::shared_ptr<ObjectInternal> DirectoryCache::getObjectInternal(std::uint64_t id) const {
    return getObject(id);
}

bool DirectoryCache::containerInCache(std::uint64_t id) const {
    NIMB::MutexLock lock(itemMutex_);
    return containers_.count(id) != 0;
}

bool DirectoryCache::objectInCache(std::uint64_t id) const {
    NIMB::MutexLock lock(itemMutex_);
    return objects_.count(id) != 0;
}

std::shared_ptr<ObjectInternal> DirectoryCache::objectInCache(std::uint64_t parentId,
                                                              const std::string& name) const {
    NIMB::MutexLock lock(itemMutex_);
    const auto placed = placed_.find(parentId);
    if (placed == placed_.end()) {
        return nullptr;
    }
    const PlacedNames& names = placedNamesLocked(parentId, placed->second);
    // The first that lies there under that name now, in the order of `ids`: of those indexed
    // under it, and of those that had no name when indexed.
    std::size_t firstAt = placed->second.ids.size();
    std::shared_ptr<ObjectInternal> first;
    const auto readCandidates = [&](const std::string& indexedAs) REQUIRES(itemMutex_) {
        const auto candidates = names.byName.find(indexedAs);
        if (candidates == names.byName.end()) {
            return;
        }
        for (const auto& [at, id] : candidates->second) {
            if (at >= firstAt) {
                return;
            }
            const auto object = objects_.find(id);
            if (object != objects_.end() && object->second->parentId() == parentId &&
                object->second->name() == name && !crossings_.isRemovalOut(id)) {
                firstAt = at;
                first = object->second;
                return;
            }
        }
    };
    readCandidates(name);
    if (!name.empty()) {
        readCandidates(std::string());
    }
    return first;
}

const DirectoryCache::PlacedNames& DirectoryCache::placedNamesLocked(std::uint64_t parentId,
                                                                    const Placed& placed) const {
    const std::uint64_t renames = ItemInternal::renameClock(parentId);
    if (placed.names != nullptr && placed.names->renamesSeen == renames) {
        return *placed.names;
    }
    auto names = std::make_unique<PlacedNames>();
    names->renamesSeen = renames;
    for (std::size_t at = 0; at < placed.ids.size(); ++at) {
        const auto object = objects_.find(placed.ids[at]);
        if (object != objects_.end()) {
            names->byName[object->second->name()].emplace_back(at, placed.ids[at]);
        }
    }
    placed.names = std::move(names);
    return *placed.names;
}

std::vector<std::shared_ptr<Item>> DirectoryCache::getChildren(std::uint64_t parentId) const {
    std::vector<std::shared_ptr<Item>> children;
    NIMB::MutexLock lock(itemMutex_);
    forEachPlacedLocked(parentId, [&](const std::shared_ptr<ItemInternal>& item) {
        children.push_back(item);
    });
    return children;
}

template <typename Visit>
void DirectoryCache::forEachPlacedLocked(std::uint64_t parentId, Visit visit) const {
    const auto placed = placed_.find(parentId);
    if (placed == placed_.end()) {
        return;
    }
    // An item that moved away and back is listed twice.
    std::unordered_set<std::uint64_t> seen;
    std::vector<std::shared_ptr<ItemInternal>> objects;
    for (const std::uint64_t id : placed->second.ids) {
        if (!seen.insert(id).second) {
            continue;
        }
        if (const auto container = containers_.find(id);
            container != containers_.end() && container->second->parentId() == parentId) {
            visit(std::shared_ptr<ItemInternal>(container->second));
        }
        if (const auto object = objects_.find(id);
            object != objects_.end() && object->second->parentId() == parentId) {
            objects.push_back(object->second);
        }
    }
    for (const auto& object : objects) {
        visit(object);
    }
}

std::vector<std::shared_ptr<Item>> DirectoryCache::temporaryItems() const {
    std::vector<std::shared_ptr<Item>> found;
    NIMB::MutexLock lock(itemMutex_);
    for (const auto& entry : containers_) {
        if (ItemInternal::isTemporaryId(entry.first)) {
            found.push_back(entry.second);
        }
    }
    for (const auto& entry : objects_) {
        if (ItemInternal::isTemporaryId(entry.first)) {
            found.push_back(entry.second);
        }
    }
    return found;
}

bool DirectoryCache::cacheAgain(Item& item, ObjectUpdater* updater) {
    if (ItemInternal::isTemporaryId(item.id()) || getItem(item) != nullptr) {
        return false;
    }
    {
        // Let go because it is being removed or the service removed it (itself or with the
        // container it lay in): a handle kept from before names what is no longer there.
        NIMB::MutexLock items(itemMutex_);
        if (crossings_.isRemovalOut(item.id()) || crossings_.removedAfter(item.id(), 0) ||
            crossings_.wentWithContainer(item.id())) {
            return false;
        }
    }
    // What the ports told of the item while it was out of the cache never reached it, this
    // session's own changes coming back included: it waits for none of them.
    if (auto* container = dynamic_cast<ContainerInternal*>(&item)) {
        auto own = container->weak_from_this().lock();
        if (own == nullptr) {
            return false;
        }
        own->forgetOwnRequestsAwaited();
        return cacheContainerPtr(own) == own;
    }
    // The caller's own object, as for a container: what the session hears of it from now on
    // (another client's changes, this session's answers) reaches the handle the caller holds.
    if (auto* object = dynamic_cast<ObjectInternal*>(&item)) {
        if (auto own = object->weak_from_this().lock()) {
            own->forgetOwnRequestsAwaited();
            return cacheObjectPtr(own) == own;
        }
    }
    // No shared pointer owns it: a copy stands for it.
    if (auto* object = dynamic_cast<Object*>(&item)) {
        auto copy = std::make_shared<ObjectInternal>(*object, updater);
        return cacheObjectPtr(copy) == copy;
    }
    return false;
}

void DirectoryCache::restoreAsked(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.restoreAsked(id);
}

bool DirectoryCache::restoreAnswered(std::uint64_t id, std::uint64_t builtAt, bool succeeded) {
    NIMB::MutexLock items(itemMutex_);
    const CrossingLog::SetAside setAside = crossings_.restoreAnswered(id);
    const bool crossed = crossings_.removalCrossed(id, builtAt);
    if (succeeded && !crossed) {
        // Records of a removal of this session the restore followed, answered meanwhile, go
        // too.
        crossings_.restoredAtService(id, setAside.wentWith, ItemInternal::nextEditTick());
        return true;
    }
    if (!crossed && !setAside.removed) {
        return false;  // not known as removed (let go by a clearing, say): nothing to put back
    }
    // Removed at the service still, or again: what the call showed goes, and what it set
    // aside is back. A crossing removal took with it what the cache held inside already.
    const std::uint64_t tick = ItemInternal::nextEditTick();
    if (!crossed) {
        const auto container = findItemLocked(id);
        if (container != nullptr) {
            removeItemLocked(container->parentId(), id, TakenAway::Removed);
        } else {
            crossings_.removedAtService(id, tick);
        }
    }
    for (const std::uint64_t inside : setAside.wentWith) {
        if (findItemLocked(inside) == nullptr) {
            crossings_.wentWithContainer(inside, tick, id);
        }
    }
    return false;
}

std::shared_ptr<ItemInternal> DirectoryCache::restoredElsewhere(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    if (!crossings_.removedAfter(id, 0)) {
        return nullptr;
    }
    auto heldBefore = crossings_.heldBeforeRemoval(id);
    crossings_.restoredAtService(id);
    return heldBefore;
}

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
    if (item != nullptr && item->ownRequestsAwaited() != 0) {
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

std::size_t DirectoryCache::itemsSize() const {
    NIMB::MutexLock lock(itemMutex_);
    return containers_.size() + objects_.size();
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

// --- items from records ---

std::shared_ptr<ContainerInternal> DirectoryCache::getContainer(const NIMB::Folder& folder) const {
    return std::make_shared<ContainerInternal>(folder, updater_);
}

std::shared_ptr<ObjectInternal> DirectoryCache::getObject(const NIMB::Document& document) const {
    return std::make_shared<ObjectInternal>(document, updater_);
}

std::shared_ptr<ObjectInternal> DirectoryCache::getObjectFromTag(const NIMB::Tag& tag) const {
    auto object = std::make_shared<ObjectInternal>(updater_);
    object->id(tag.id);
    object->parentId(tag.parentId);
    object->name(tag.name);
    object->ownerId(tag.ownerId);
    object->created(tag.created);
    object->updated(tag.updated);
    object->deleted(tag.deleted);
    object->type(ItemType::Tag);
    // A reply's keys: an invalid one is dropped rather than thrown on a reply thread.
    object->setRecordKeyValues(tag.keyValues());
    return object;
}

NIMB::Folder DirectoryCache::itemToFolder(const Item* item) {
    NIMB::Folder folder;
    folder.itemType = NIMB::ItemType::Folder;
    if (item == nullptr) {
        return folder;
    }
    folder.name = item->name();
    folder.lowerName = NIMB::BXData::to_lower_name(folder.name);
    folder.id = item->id();
    folder.parentId = item->parentId();
    folder.oldParentId = item->oldParentId();
    folder.ownerId = item->ownerId();
    folder.created = item->created();
    folder.updated = item->updated();
    folder.deleted = item->deleted();
    folder.aclTag = item->aclTag();
    folder.description = item->description();
    const auto acl = item->ACLMap();
    const auto owner = acl.find(folder.ownerId);
    folder.access = owner == acl.end() ? 0 : owner->second.first;
    return folder;
}

// --- insert if absent ---

std::shared_ptr<ContainerInternal> DirectoryCache::insertContainerLocked(
    std::shared_ptr<ContainerInternal> container) {
    const auto [at, inserted] = containers_.emplace(container->id(), container);
    if (inserted) {
        notePlacementLocked(at->second->parentId(), at->first);
    }
    return at->second;
}

std::shared_ptr<ObjectInternal> DirectoryCache::insertObjectLocked(
    std::shared_ptr<ObjectInternal> object) {
    const auto [at, inserted] = objects_.emplace(object->id(), object);
    if (inserted) {
        notePlacementLocked(at->second->parentId(), at->first);
    }
    return at->second;
}

void DirectoryCache::notePlacementLocked(std::uint64_t parentId, std::uint64_t id) {
    Placed& placed = placed_[parentId];
    if (placed.names != nullptr) {
        if (const auto object = objects_.find(id); object != objects_.end()) {
            placed.names->byName[object->second->name()].emplace_back(placed.ids.size(), id);
        }
    }
    placed.ids.push_back(id);
}

void DirectoryCache::noteLeftLocked(std::uint64_t parentId) {
    const auto placed = placed_.find(parentId);
    if (placed == placed_.end()) {
        return;
    }
    Placed& entry = placed->second;
    if (++entry.left * 2 <= entry.ids.size()) {
        return;
    }
    // Half of the ids are stale: what still lies there is kept, once each.
    std::unordered_set<std::uint64_t> kept;
    const auto liesThere = [&](std::uint64_t id) REQUIRES(itemMutex_) {
        const auto container = containers_.find(id);
        const auto object = objects_.find(id);
        return (container != containers_.end() && container->second->parentId() == parentId) ||
               (object != objects_.end() && object->second->parentId() == parentId);
    };
    entry.ids.erase(std::remove_if(entry.ids.begin(), entry.ids.end(),
                                   [&](std::uint64_t id) REQUIRES(itemMutex_) {
                                       return !liesThere(id) || !kept.insert(id).second;
                                   }),
                    entry.ids.end());
    entry.left = 0;
    entry.names.reset();  // its places in `ids` moved
    if (entry.ids.empty()) {
        placed_.erase(placed);
    }
}

std::shared_ptr<Container> DirectoryCache::cacheContainerPtr(std::shared_ptr<Container> container) {
    auto internal = VTNCast::castContainerInternal(container);
    if (internal == nullptr) {
        return container;  // nothing this cache could hand out again
    }
    NIMB::MutexLock lock(itemMutex_);
    return insertContainerLocked(std::move(internal));
}

std::shared_ptr<Object> DirectoryCache::cacheObjectPtr(std::shared_ptr<Object> object) {
    auto internal = VTNCast::castObjectInternal(object);
    if (internal == nullptr) {
        return object;
    }
    NIMB::MutexLock lock(itemMutex_);
    return insertObjectLocked(std::move(internal));
}

std::shared_ptr<Container> DirectoryCache::cacheContainer(Container& container) {
    return cacheContainerPtr(std::make_shared<ContainerInternal>(container, updater_));
}

std::shared_ptr<Object> DirectoryCache::cacheObject(Object& object) {
    return cacheObjectPtr(std::make_shared<ObjectInternal>(object, updater_));
}

// Every map access takes the item lock, so the locked forms are the same operations.
std::shared_ptr<Container> DirectoryCache::cacheContainerInternal(Container& container) {
    return cacheContainer(container);
}

std::shared_ptr<Object> DirectoryCache::cacheObjectInternal(Object& object) {
    return cacheObject(object);
}

std::shared_ptr<Container> DirectoryCache::cacheContainerPtrInternal(
    std::shared_ptr<Container> container) {
    return cacheContainerPtr(std::move(container));
}

std::shared_ptr<Object> DirectoryCache::cacheObjectPtrInternal(std::shared_ptr<Object> object) {
    return cacheObjectPtr(std::move(object));
}

void DirectoryCache::cacheItemPtr(std::shared_ptr<Item> item) {
    if (item == nullptr) {
        return;
    }
    switch (item->type()) {
    case ItemType::Object:
        cacheObjectPtr(std::dynamic_pointer_cast<Object>(item));
        break;
    case ItemType::Container:
        cacheContainerPtr(std::dynamic_pointer_cast<Container>(item));
        break;
    default:
        break;
    }
}

std::shared_ptr<Item> DirectoryCache::cacheKeyValue(const std::string& key, Object& object) {
    return cacheKeyValuePtr(key, std::make_shared<ObjectInternal>(object, updater_));
}

std::shared_ptr<Item> DirectoryCache::cacheKeyValuePtr(const std::string& key,
                                                       std::shared_ptr<Object> object) {
    if (object == nullptr) {
        return nullptr;
    }
    NIMB::MutexLock lock(itemMutex_);
    std::weak_ptr<Item>& entry = keyValues_[key];
    if (auto held = entry.lock()) {
        return held;
    }
    entry = object;
    if (keyValues_.size() >= 2 * keyValuesSwept_ + 64) {
        for (auto at = keyValues_.begin(); at != keyValues_.end();) {
            at = at->second.expired() ? keyValues_.erase(at) : std::next(at);
        }
        keyValuesSwept_ = keyValues_.size();
    }
    return object;
}

// --- insert and place ---

namespace {

// A listing kept for a path lookup answers which item lies at that path: it does not list
// the container's items, so an item joining the container does not join it.
bool listsContainer(const FilterInternal& filter) { return filter.getPath().empty(); }

bool takesItem(const FilterInternal& filter, const Item& item) {
    return listsContainer(filter) && filter.matchesQuery(item);
}

}  // namespace

// An item that joins a listing is counted in its total whatever the caller says: the
// service counts it from now on too, and a listing that held it already is left as it is.
void DirectoryCache::placeInListings(const std::shared_ptr<Item>& item, bool) {
    if (item == nullptr) {
        return;
    }
    NIMB::MutexLock lock(listingMutex_);
    placeInListingsLocked(item);
}

void DirectoryCache::placeInListingsLocked(const std::shared_ptr<Item>& item) {
    for (const auto& listing : listings_) {
        if (takesItem(listing->internalFilter(), *item)) {
            listing->place(item);
        }
    }
}

void DirectoryCache::replaceInListings(const std::shared_ptr<Item>& item, bool) {
    if (item == nullptr) {
        return;
    }
    NIMB::MutexLock lock(listingMutex_);
    for (const auto& listing : listings_) {
        // Listed already: an entry of the same name is another item (a sibling whose name a
        // pending rename took, say), which stays.
        if (takesItem(listing->internalFilter(), *item) &&
            listing->getItem(item->id()) == nullptr) {
            listing->removeItemByName(item);
            listing->place(item);
        }
    }
}

std::shared_ptr<Container> DirectoryCache::addContainer(Container& container) {
    auto cached = cacheContainer(container);
    placeInListings(cached, false);
    return cached;
}

std::shared_ptr<Container> DirectoryCache::addContainerPtr(std::shared_ptr<Container> container,
                                                           bool counted) {
    if (container == nullptr) {
        return nullptr;
    }
    cacheContainerPtr(container);
    placeInListings(getContainer(container->id()), counted);
    return container;
}

std::shared_ptr<Container> DirectoryCache::addFolder(const NIMB::Folder& folder, bool) {
    return addContainerPtr(getContainer(folder), false);
}

std::shared_ptr<Object> DirectoryCache::addObject(Object& object, bool counted) {
    auto cached = cacheObject(object);
    placeInListings(cached, counted);
    return cached;
}

std::shared_ptr<Object> DirectoryCache::addObjectPtr(std::shared_ptr<Object> object,
                                                     bool counted) {
    if (object == nullptr) {
        return nullptr;
    }
    auto cached = cacheObjectPtr(object);
    placeInListings(cached, counted);
    return cached;
}

std::shared_ptr<Object> DirectoryCache::addDocument(const NIMB::Document& document, bool) {
    auto object = getObject(document);
    object->dataLoaded(true);
    return addObjectPtr(object, false);
}

std::shared_ptr<Container> DirectoryCache::addOrReplaceContainerPtr(
    std::shared_ptr<Container> container, bool counted) {
    if (container == nullptr) {
        return nullptr;
    }
    replaceInListings(cacheContainerPtr(container), counted);
    return getContainer(container->id());
}

std::shared_ptr<Object> DirectoryCache::addOrReplaceObjectPtr(std::shared_ptr<Object> object,
                                                              bool counted) {
    if (object == nullptr) {
        return nullptr;
    }
    replaceInListings(cacheObjectPtr(object), counted);
    return getObject(object->id());
}

void DirectoryCache::replaceContainer(Container& container) {
    removeItem(container.parentId(), container.id());
    addContainer(container);
}

// --- updates from records ---

std::shared_ptr<ContainerInternal> DirectoryCache::updateContainer(const NIMB::Folder& folder) {
    return updateContainerAsOf(folder, ItemInternal::kAfterEveryEdit);
}

std::shared_ptr<ContainerInternal> DirectoryCache::updateContainerAsOf(const NIMB::Folder& folder,
                                                                       std::uint64_t builtAt) {
    auto container = getContainer(folder.id);
    if (container == nullptr) {
        return nullptr;
    }
    container->id(folder.id);
    const std::uint64_t parentBefore = container->parentId();
    if (container->parentFromRecord(folder.parentId, builtAt)) {
        container->oldParentId(folder.oldParentId);
        if (folder.parentId != parentBefore) {
            NIMB::MutexLock items(itemMutex_);
            notePlacementLocked(folder.parentId, folder.id);
            noteLeftLocked(parentBefore);
        }
    }
    container->nameFromRecord(folder.name, builtAt);
    container->path(folder.path);
    container->ownerId(folder.ownerId);
    container->created(folder.created);
    container->updated(folder.updated);
    container->deleted(folder.deleted);
    container->type(ItemType::Container);
    container->dataLoaded(true);
    // Built aside and put in place in one step: a reader sees the old map or the new one,
    // never a partial one. An id listed twice under a share keeps its first entry.
    Item::ShareMap shares;
    for (const auto& [shareId, list] : folder.shares) {
        if (!list.empty()) {
            shares[shareId] = firstEntryPerId(list);
        }
    }
    container->shareIds(std::move(shares));
    container->setACLMap(folder.ownerId, folder.access);
    container->aclTag(folder.aclTag);
    container->description(folder.description);
    // Moved or removed since the request was built: listed where that edit put it. Otherwise
    // listed where the record places it, beside any other container of its name: a move or
    // rename may give two containers of one container one name, and the other is the
    // service's as much as this one.
    if (!container->editedAfter(ItemInternal::Edit::Place, builtAt) && !removalOut(folder.id)) {
        placeInListings(cacheContainerPtr(container), false);
    }
    followParentChange(folder.id, parentBefore);
    return container;
}

std::shared_ptr<ObjectInternal> DirectoryCache::updateObject(const NIMB::Document& document,
                                                             bool) {
    return updateObjectAsOf(document, ItemInternal::kAfterEveryEdit);
}

std::shared_ptr<ObjectInternal> DirectoryCache::updateObjectAsOf(const NIMB::Document& document,
                                                                 std::uint64_t builtAt) {
    auto object = getObject(document.id);
    if (object == nullptr) {
        return nullptr;
    }
    object->setObjectType(document.objectType);
    object->id(document.id);
    const std::uint64_t parentBefore = object->parentId();
    if (object->parentFromRecord(document.folderId, builtAt) &&
        document.folderId != parentBefore) {
        NIMB::MutexLock items(itemMutex_);
        notePlacementLocked(document.folderId, document.id);
        noteLeftLocked(parentBefore);
    }
    object->nameFromRecord(document.name, builtAt);
    object->ownerId(document.ownerId);
    object->created(document.created);
    object->updated(document.updated);
    object->deleted(document.deleted);
    object->length(document.length);
    object->type(ItemType::Object);
    object->setRecordKeyValues(document.keyValues(), builtAt);
    object->setMimeType(document.mimeType);
    object->dataLoaded(true);
    object->setACLMap(document.ownerId, document.access);
    object->description(document.description);
    if (!object->editedAfter(ItemInternal::Edit::Place, builtAt) && !removalOut(document.id)) {
        // Listed where the record places it, beside any other item of its name: that is
        // another document (a namesake replaced keeps its id, and is this object).
        placeInListings(cacheObjectPtr(object), false);
    }
    followParentChange(document.id, parentBefore);
    return object;
}

void DirectoryCache::onRemoteDataSaved(const NIMB::Document& document) {
    const bool cached = objectInCache(document.id);
    const bool keyValuesTaken = !cached || updateObjectMetaData(document);
    if (keyValuesTaken) {
        NIMB::MutexLock lock(itemMutex_);
        crossings_.keyValuesSavedElsewhere(document.id, ItemInternal::nextEditTick(),
                                           document.keyValues());
    }
    // A save names the document as its client knew it, and the service takes that name: a
    // save of another client that had not heard of a rename yet names it as before.
    if (!document.name.empty()) {
        const auto object = cached ? getObject(document.id) : nullptr;
        if (object == nullptr || document.name != object->name()) {
            onRemoteItemRenamed(document.id, document.name);
        }
    }
}

bool DirectoryCache::updateObjectMetaData(const NIMB::Document& document) {
    auto object = getObject(document.id);
    if (object == nullptr) {
        return false;
    }
    const bool keyValuesTaken = object->othersKeyValues(document.keyValues());
    object->created(document.created);
    object->updated(document.updated);
    object->length(document.length);
    object->type(ItemType::Object);
    object->setMimeType(document.mimeType);
    object->dataLoaded(true);
    return keyValuesTaken;
}

std::shared_ptr<ContainerInternal> DirectoryCache::getOrCreateContainerInternal(
    const NIMB::Folder& folder) {
    if (auto cached = getContainer(folder.id)) {
        return cached;
    }
    auto fresh = getContainer(folder);
    NIMB::MutexLock lock(itemMutex_);
    return insertContainerLocked(std::move(fresh));
}

std::shared_ptr<ObjectInternal> DirectoryCache::getOrCreateObjectInternal(
    const NIMB::Document& document) {
    if (auto cached = getObject(document.id)) {
        return cached;
    }
    auto fresh = getObject(document);
    NIMB::MutexLock lock(itemMutex_);
    return insertObjectLocked(std::move(fresh));
}

// --- ids ---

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

void DirectoryCache::giveOwnerlessItemsTo(std::uint64_t ownerId) {
    NIMB::MutexLock lock(itemMutex_);
    for (const auto& entry : containers_) {
        if (entry.second->ownerId() == 0) {
            entry.second->ownerId(ownerId);
        }
    }
    for (const auto& entry : objects_) {
        if (entry.second->ownerId() == 0) {
            entry.second->ownerId(ownerId);
        }
    }
}

// --- cache-only changes ---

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

void DirectoryCache::confirmName(std::uint64_t id, const std::string& name,
                                 std::uint64_t builtAt) {
    NIMB::MutexLock items(itemMutex_);
    const auto item = findItemLocked(id);
    if (item == nullptr) {
        crossings_.renamedElsewhere(id, ItemInternal::nextEditTick(), name);
    } else if (item->nameFromRecord(name, builtAt)) {
        markConfirmedLocked(*item, ItemInternal::Edit::Name);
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
    markConfirmedLocked(*item, ItemInternal::Edit::Place);
}

void DirectoryCache::confirmKeyValues(std::uint64_t id, NIMB::KeyValueMap values,
                                      std::uint64_t builtAt) {
    NIMB::MutexLock items(itemMutex_);
    const auto object = objects_.find(id);
    if (object == objects_.end()) {
        crossings_.keyValuesSavedElsewhere(id, ItemInternal::nextEditTick(), std::move(values));
    } else if (object->second->setRecordKeyValues(std::move(values), builtAt)) {
        markConfirmedLocked(*object->second, ItemInternal::Edit::KeyValues);
    }
}

void DirectoryCache::letGoIfInRemovedContainer(std::uint64_t id) {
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

std::uint64_t DirectoryCache::removalAboveLocked(std::uint64_t parentId) const {
    std::size_t steps = containers_.size() + 1;  // bounds a walk through a damaged chain
    for (std::uint64_t at = parentId; at != 0 && steps-- > 0;) {
        const auto container = containers_.find(at);
        if (container == containers_.end()) {
            // Not cached: gone only when the service removed it (its records go with a
            // restore), not when the cache never held it.
            if (const std::uint64_t removal = crossings_.removedWith(at)) {
                return removal;
            }
            // Gone with a container the cache could not name: it stands for that removal.
            return crossings_.wentWithContainer(at) ? at : 0;
        }
        at = container->second->parentId();
    }
    return 0;
}

void DirectoryCache::markConfirmedLocked(ItemInternal& item, ItemInternal::Edit edit) {
    // A removal of a container above the item that is out now was asked after this request
    // (it waited for the request's answer), and its answer takes the item along with the
    // container. Marked, the success would pass for a change made while that removal was
    // out, and the item would outlive the container in the cache.
    std::size_t steps = containers_.size() + 1;  // bounds a walk through a damaged chain
    for (std::uint64_t at = item.parentId(); at != 0 && steps-- > 0;) {
        if (crossings_.isRemovalOut(at)) {
            return;
        }
        const auto container = containers_.find(at);
        if (container == containers_.end()) {
            break;
        }
        at = container->second->parentId();
    }
    item.markEdited(edit);
}

void DirectoryCache::noteRefusedMove(std::uint64_t id, std::uint64_t destination,
                                     std::uint64_t parentId) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.moveRefused(id, ItemInternal::nextEditTick(), destination, parentId);
}

void DirectoryCache::noteRefusedRename(std::uint64_t id, const std::string& refused,
                                       const std::string& nameBack) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.renameRefused(id, ItemInternal::nextEditTick(), refused, nameBack);
}

std::string DirectoryCache::nameBeforeRefusedRename(std::uint64_t id, const std::string& named,
                                                    std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.nameNamed(id, named, builtAt);
}

std::string DirectoryCache::nameAfterRefusal(std::uint64_t id, const std::string& named,
                                             std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    if (const std::string* told = crossings_.nameTold(id, builtAt)) {
        return *told;
    }
    return crossings_.nameNamed(id, named, builtAt);
}

std::uint64_t DirectoryCache::parentBeforeRefusedMove(std::uint64_t id, std::uint64_t named,
                                                      std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.parentNamed(id, named, builtAt);
}

std::string DirectoryCache::nameWhenItGoes(std::uint64_t id, const std::string& named,
                                           std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    const auto found = objects_.find(id);
    if (found != objects_.end() && !found->second->ownRenameAwaited()) {
        return found->second->name();
    }
    return crossings_.nameNamed(id, named, builtAt);
}

void DirectoryCache::ownMoveCarriedOut(std::uint64_t id, std::uint64_t destination) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.ownMoveCarriedOut(id, ItemInternal::nextEditTick(), destination);
}

std::uint64_t DirectoryCache::parentWhenItGoes(std::uint64_t id, std::uint64_t named,
                                               std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.parentAtService(id, named, builtAt);
}

void DirectoryCache::noteNewDocumentFor(std::uint64_t heldId, std::uint64_t newId,
                                        std::uint64_t creationBuiltAt) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.newDocumentMade(heldId, ItemInternal::nextEditTick(), newId, creationBuiltAt);
}

std::uint64_t DirectoryCache::documentMeant(std::uint64_t id, std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.documentMeant(id, builtAt);
}

DirectoryCache::Merging::Merging(DirectoryCache& cache, std::uint64_t builtAt)
    : cache_(cache), builtAt_(builtAt) {
    NIMB::MutexLock items(cache_.itemMutex_);
    cache_.crossings_.mergeBegins(builtAt_);
}

DirectoryCache::Merging::~Merging() {
    NIMB::MutexLock items(cache_.itemMutex_);
    cache_.crossings_.mergeEnds(builtAt_);
}

void DirectoryCache::noteLocalArrival(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    if (const auto item = findItemLocked(id)) {
        noteArrivalLocked(item);
    }
}

void DirectoryCache::arrivalAnswered(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    if (const auto item = findItemLocked(id)) {
        markArrivalAnsweredLocked(*item);
    }
}

void DirectoryCache::noteArrivalLocked(const std::shared_ptr<ItemInternal>& item) {
    // Noted whether or not a listing of the container took it: a first listing of the
    // container with another filter may be read by the service before the change reaches it.
    const std::uint64_t parentId = item->parentId();
    crossings_.arrived(parentId, item,
                       [this](const std::shared_ptr<ItemInternal>& earlier) REQUIRES(itemMutex_) {
        return findItemLocked(earlier->id()) == earlier;
    });
}

void DirectoryCache::markArrivalAnsweredLocked(const ItemInternal& item) {
    // A load built from here on reads the container after the change: its answer lists the
    // item.
    crossings_.arrivalAnswered(item, item.parentId(), ItemInternal::nextEditTick());
}

bool DirectoryCache::departedFrom(const FilterInternal& filter, const ItemInternal& item) const {
    NIMB::MutexLock items(itemMutex_);
    return departedFromLocked(filter, item);
}

bool DirectoryCache::wentWithRemovedContainer(std::uint64_t id) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.letGoWithContainer(id);
}

bool DirectoryCache::removedAfter(std::uint64_t id, std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.removedAfter(id, builtAt);
}

bool DirectoryCache::removedByThisSession(std::uint64_t id) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.removedByThisSession(id);
}

bool DirectoryCache::departedFromLocked(const FilterInternal& filter,
                                        const ItemInternal& item) const {
    return !filter.matchesDataId(item.parentId()) || crossings_.isRemovalOut(item.id());
}

std::vector<std::shared_ptr<Item>> DirectoryCache::takeArrivalsLocked(
    const FilterInternal& filter, std::uint64_t builtAt) {
    std::vector<std::shared_ptr<Item>> listed;
    for (const std::uint64_t containerId : filter.getDataId()) {
        for (const auto& item : crossings_.takeArrivals(containerId, builtAt)) {
            // Still where it arrived, and still this cache's item.
            if (item->parentId() == containerId && !crossings_.isRemovalOut(item->id()) &&
                findItemLocked(item->id()) == item && filter.matchesQuery(*item)) {
                listed.push_back(item);
            }
        }
    }
    return listed;
}

void DirectoryCache::moveLocked(const std::shared_ptr<ItemInternal>& item, std::uint64_t newParentId,
                                std::uint64_t oldParentId) {
    // The item's own edit (this session's move, a listing's new parent) may have put it in
    // place already: it then left `oldParentId`, and the new container must note it all the
    // same, or a removal of that container would not find it.
    const std::uint64_t parentBefore =
        item->parentId() != newParentId ? item->parentId() : oldParentId;
    item->oldParentId(oldParentId);
    item->parentId(newParentId);
    if (parentBefore != newParentId) {
        notePlacementLocked(newParentId, item->id());
        noteLeftLocked(parentBefore);
        crossings_.left(*item, parentBefore);
    }
    if (newParentId == oldParentId) {
        return;  // where it was: every listing holds it as before
    }
    // Each listing's total moves with the item: down where it leaves, up where it joins.
    NIMB::MutexLock listings(listingMutex_);
    for (const auto& listing : listings_) {
        const FilterInternal& filter = listing->internalFilter();
        if (filter.matchesDataId(oldParentId)) {
            listing->removeItem(item->id());
        } else if (takesItem(filter, *item)) {
            listing->place(item);
        }
    }
}

void DirectoryCache::followParentChange(std::uint64_t id, std::uint64_t parentBefore) {
    NIMB::MutexLock items(itemMutex_);
    const auto item = findItemLocked(id);
    if (item == nullptr || parentBefore == 0 || item->parentId() == parentBefore) {
        return;
    }
    // The parent a move made here remembers (for its way back) stays as it is.
    const std::uint64_t remembered = item->oldParentId();
    moveLocked(item, item->parentId(), parentBefore);
    item->oldParentId(remembered);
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

void DirectoryCache::removeItem(std::uint64_t parentId, std::uint64_t id, bool atService) {
    NIMB::MutexLock items(itemMutex_);
    removeItemLocked(parentId, id, atService ? TakenAway::Removed : TakenAway::NotAtService);
}

void DirectoryCache::removalAnswered(std::uint64_t parentId, std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    removeItemLocked(parentId, id, TakenAway::Removed, true);
}

bool DirectoryCache::keepsCreatedItem(std::uint64_t id, std::uint64_t containerId,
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

void DirectoryCache::removeItemLocked(std::uint64_t parentId, std::uint64_t id, TakenAway how,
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
        for (const auto& listing : listings_) {
            const FilterInternal& filter = listing->internalFilter();
            if (filter.matchesDataId(parentId) || filter.matchesDataId(cachedParentId)) {
                listing->removeItem(id);
            }
        }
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

bool DirectoryCache::goneWithRemovedLocked(const std::shared_ptr<ItemInternal>& item,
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
        for (const auto& listing : listings_) {
            if (listing->internalFilter().matchesDataId(parentId)) {
                listing->removeItem(id);
            }
        }
    }
    crossings_.wentWithContainer(id, ItemInternal::editClock(), removal);
    item->markRemovedAtService();
    containers_.erase(id);
    objects_.erase(id);
    noteLeftLocked(parentId);
    forgetContentsLocked(id, 0, false, removal);
    return true;
}

void DirectoryCache::forgetContentsLocked(std::uint64_t id, std::uint64_t askedAt,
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

void DirectoryCache::removeItemFromCache(std::uint64_t id) {
    NIMB::MutexLock lock(itemMutex_);
    const auto item = findItemLocked(id);
    containers_.erase(id);
    objects_.erase(id);
    crossings_.removalOver(id);
    if (item != nullptr) {
        noteLeftLocked(item->parentId());
    }
}

void DirectoryCache::removeItemFromDirectories(std::uint64_t parentId, std::uint64_t id) {
    {
        NIMB::MutexLock items(itemMutex_);
        // A listing that was asked for before this still lists the item: it must not list it
        // again.
        if (const auto item = findItemLocked(id)) {
            item->markEdited(ItemInternal::Edit::Place);
        }
        crossings_.removalOut(id, ItemInternal::editClock());
    }
    NIMB::MutexLock lock(listingMutex_);
    for (const auto& listing : listings_) {
        if (listing->internalFilter().matchesDataId(parentId)) {
            listing->removeItem(id);
        }
    }
}

void DirectoryCache::removalRefused(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.removalAnswered(id);
}

void DirectoryCache::returnItemToDirectories(std::uint64_t parentId,
                                             const std::shared_ptr<Item>& item) {
    if (item == nullptr) {
        return;
    }
    {
        NIMB::MutexLock items(itemMutex_);
        if (crossings_.isRemovalOut(item->id())) {
            return;  // removed again since, as every listing shows
        }
    }
    NIMB::MutexLock lock(listingMutex_);
    for (const auto& listing : listings_) {
        const FilterInternal& filter = listing->internalFilter();
        if (filter.matchesDataId(parentId) && takesItem(filter, *item)) {
            listing->place(item);
        }
    }
}

void DirectoryCache::removeFolder(const NIMB::Folder& folder) {
    removeItem(folder.parentId, folder.id);
}

void DirectoryCache::removeContainer(const Container& container) {
    removeItem(container.parentId(), container.id());
}

// --- the pending queue and the data services ---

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

// --- listings ---

bool DirectoryCache::get(const FilterInternal& filter, std::shared_ptr<QueryResult>& result) {
    NIMB::MutexLock lock(listingMutex_);
    if (auto listing = findListingLocked(filter)) {
        result = listing;
        return listing->isPageLoaded(filter);
    }
    auto listing = std::make_shared<QueryResultInternal>(filter);
    listings_.push_back(listing);
    result = listing;
    return false;
}

void DirectoryCache::listAgain(std::uint64_t objectId) {
    const auto object = getObject(objectId);
    if (object == nullptr || removalOut(objectId)) {
        return;
    }
    placeInListings(object, false);
}

bool DirectoryCache::removalOut(std::uint64_t id) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.isRemovalOut(id);
}

std::shared_ptr<QueryResult> DirectoryCache::getDirectory(const FilterInternal& filter) const {
    NIMB::MutexLock lock(listingMutex_);
    for (const auto& listing : listings_) {
        if (listing->internalFilter().equals(filter)) {
            return listing;
        }
    }
    return nullptr;
}

std::shared_ptr<QueryResult> DirectoryCache::getDirectory(std::uint64_t dataId) const {
    NIMB::MutexLock lock(listingMutex_);
    for (const auto& listing : listings_) {
        if (listing->internalFilter().matchesDataId(dataId)) {
            return listing;
        }
    }
    return nullptr;
}

bool DirectoryCache::getKeyValues(const FilterInternal& filter,
                                  std::shared_ptr<QueryResult>& result) {
    NIMB::MutexLock lock(listingMutex_);
    for (const auto& listing : keyValueListings_) {
        if (listing->internalFilter().equals(filter)) {
            result = listing;
            return true;
        }
    }
    auto listing = std::make_shared<QueryResultInternal>(filter);
    keyValueListings_.push_back(listing);
    result = listing;
    return false;
}

std::shared_ptr<QueryResult> DirectoryCache::getKeyValueDirectory(
    const FilterInternal& filter) const {
    NIMB::MutexLock lock(listingMutex_);
    for (const auto& listing : keyValueListings_) {
        if (listing->internalFilter().equals(filter)) {
            return listing;
        }
    }
    return nullptr;
}

bool DirectoryCache::answersExactly(const FilterInternal& filter) const {
    constexpr std::int32_t kKinds = static_cast<std::int32_t>(ItemType::Object) |
                                    static_cast<std::int32_t>(ItemType::Container);
    const std::int32_t kinds = filter.getDataType();
    const std::string order = filter.order();
    const std::vector<std::uint64_t> dataIds = filter.getDataId();
    // Texts of one character go to the service as no text at all.
    const bool plain = filter.getQuery().size() < 2 && !filter.isSearch &&
                       filter.getPath().empty() && filter.getUrl().empty() &&
                       filter.getGroup().empty() && filter.getTagLabels().empty();
    if (filter.getByPassCache() || !plain || filter.getDeleted() || dataIds.size() != 1 ||
        (kinds & kKinds) == 0 || (kinds & ~kKinds) != 0 ||
        !(order.empty() || order == "title" || order == "updated") ||
        !filter.getSubscribePath().empty() || filter.getSubscribeId() != 0) {
        return false;
    }
    // Below a subscription the favourites service answers, in an order of its own.
    const auto container = getContainer(dataIds.front());
    return container == nullptr ||
           (container->getSubscribe() == nullptr && !container->subscriptionState().has_value());
}

bool DirectoryCache::answer(const FilterInternal& filter, std::shared_ptr<QueryResult>& result) {
    if (!answersExactly(filter)) {
        return false;
    }
    std::shared_ptr<QueryResultInternal> listing;
    {
        NIMB::MutexLock items(itemMutex_);
        NIMB::MutexLock lock(listingMutex_);
        listing = findListingLocked(filter);
        if (listing == nullptr) {
            if (filter.getOffset() == 0) {
                // Made now, so that what changes while its first page is out reaches it.
                listing = std::make_shared<QueryResultInternal>(filter);
                listings_.push_back(listing);
                result = listing;
            }
            return false;
        }
        if (!listing->holdsWholeContainer() || !timesKnownLocked(*listing)) {
            result = listing;
            return false;
        }
        listing->keepInOrder();
    }
    std::uint64_t total = 0;
    auto page = ListingOrder(filter).page(listing->getItemsSnapshot(), filter.getOffset(),
                                          filter.getCount(), total);
    if (filter.getOffset() == 0 && page.size() == total) {
        result = listing;  // the whole listing: the caller sees it change from here on
        return true;
    }
    auto answered = std::make_shared<QueryResultInternal>(filter);
    answered->addItems(filter.getOffset(), std::move(page));
    answered->addPage(filter.getOffset(), filter.getCount());
    answered->totalCount(total);
    result = answered;
    return true;
}

bool DirectoryCache::timesKnownLocked(const QueryResultInternal& listing) const {
    if (listing.internalFilter().order() != "updated") {
        return true;
    }
    // The service gives an item a new update time with every change; the session learns it
    // from the service's records alone, so a change since the answer leaves the order open.
    if (listing.placedSinceAnswer()) {
        return false;
    }
    const std::uint64_t answeredAsOf = listing.answeredAsOf();
    for (const auto& item : listing.getItemsSnapshot()) {
        const auto* internal = dynamic_cast<const ItemInternal*>(item.get());
        // A pushed record carries no time: the object's time is then not known. (Containers
        // are sorted a page at a time by a time the listing does not carry.)
        if (internal == nullptr ||
            (internal->type() == ItemType::Object && internal->updated() == 0) ||
            internal->editedAfter(ItemInternal::Edit::Name, answeredAsOf) ||
            internal->editedAfter(ItemInternal::Edit::Place, answeredAsOf) ||
            internal->editedAfter(ItemInternal::Edit::KeyValues, answeredAsOf)) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<QueryResultInternal> DirectoryCache::findListingLocked(
    const FilterInternal& filter) const {
    for (const auto& listing : listings_) {
        if (listing->internalFilter().equals(filter)) {
            return listing;
        }
    }
    return nullptr;
}

std::shared_ptr<QueryResult> DirectoryCache::listingToFill(const FilterInternal& filter) {
    if (!answersExactly(filter) || filter.getOffset() != 0) {
        return nullptr;
    }
    NIMB::MutexLock lock(listingMutex_);
    auto listing = findListingLocked(filter);
    if (listing == nullptr) {
        listing = std::make_shared<QueryResultInternal>(filter);
        listings_.push_back(listing);
    }
    return listing;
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

std::shared_ptr<QueryResult> DirectoryCache::add(const QueryResult& result) {
    return std::make_shared<QueryResultInternal>(result);
}

}  // namespace VTN

namespace VTN {

// --- loads and their answers ---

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

void DirectoryCache::addSubscribeState(const FilterInternal& filter,
                                       const std::shared_ptr<Container>& container) {
    // Most listings are no subscription's: they pay for no cast.
    if (filter.getSubscribePath().empty()) {
        return;
    }
    auto internal = VTNCast::castContainerInternal(container);
    if (internal == nullptr) {
        return;
    }
    internal->setSubscriptionState(SubscribeState{filter.getSubscribeId(),
                                                  filter.getSubscribeOwnerId(),
                                                  filter.getSubscribePath() + internal->name() +
                                                      "/"});
}

void DirectoryCache::addSubscribeState(const FilterInternal& filter,
                                       const std::shared_ptr<Object>& object) {
    // Most listings are no subscription's: they pay for no cast.
    if (filter.getSubscribePath().empty()) {
        return;
    }
    auto internal = VTNCast::castObjectInternal(object);
    if (internal == nullptr) {
        return;
    }
    internal->setSubscriptionState(SubscribeState{filter.getSubscribeId(),
                                                  filter.getSubscribeOwnerId(),
                                                  filter.getSubscribePath() + internal->name()});
}

void DirectoryCache::addBatch(const FilterInternal& filter,
                              const std::shared_ptr<QueryResult>& result, std::uint64_t total,
                              std::vector<std::shared_ptr<Item>> batch, bool byIdentity,
                              std::uint64_t builtAt) {
    auto listing = std::dynamic_pointer_cast<QueryResultInternal>(result);
    if (listing == nullptr) {
        return;
    }
    const bool exact = answersExactly(filter);
    // A pushed change runs on a port's thread while the answer is merged. The total, the
    // batch and the check of what left since are one step under the cache's locks (items
    // before listings, the listing's own lock last, as everywhere in the cache): a pushed
    // addition then finds the item listed and counted already, or lists and counts it before
    // the answer's total replaces its count; a pushed move or removal either finds the item
    // listed and takes it out, or is seen here and keeps it out.
    NIMB::MutexLock items(itemMutex_);
    NIMB::MutexLock lock(listingMutex_);
    addBatchLocked(filter, listing, exact, total, std::move(batch), byIdentity, builtAt);
    // However the answer was kept, its load's record is taken: what only that load could
    // still have crossed goes.
    crossings_.forgetAnswered();
}

void DirectoryCache::addBatchLocked(const FilterInternal& filter,
                                    const std::shared_ptr<QueryResultInternal>& listing,
                                    bool exact, std::uint64_t total,
                                    std::vector<std::shared_ptr<Item>> batch, bool byIdentity,
                                    std::uint64_t builtAt) {
    // Only a listing the cache answers from is kept whole and in order; any other result is
    // the service's answer for its page.
    bool cachesAnswer =
        exact && filter.getOffset() == 0 &&
        std::find(listings_.begin(), listings_.end(), listing) != listings_.end();
    if (cachesAnswer && crossings_.takenAfter(filter.getDataId().front(), builtAt)) {
        // The service removed the container after it read it for this answer: the answer lists
        // none of what the container held (below), and a restore gives all of it back, so the
        // cache keeps no listing of the container from it.
        listings_.remove(listing);
        cachesAnswer = false;
    }
    if (!byIdentity) {
        std::uint64_t left = 0;
        batch.erase(std::remove_if(batch.begin(), batch.end(),
                                   [&](const std::shared_ptr<Item>& item) REQUIRES(itemMutex_) {
                                       if (item == nullptr) {
                                           return false;
                                       }
                                       const auto cached = findItemLocked(item->id());
                                       // A removal of this session that is out takes the
                                       // item from every listing the cache keeps.
                                       const bool gone =
                                           cached == nullptr ||
                                           (cachesAnswer && crossings_.isRemovalOut(cached->id())) ||
                                           (cached->editedAfter(ItemInternal::Edit::Place,
                                                                builtAt) &&
                                            departedFromLocked(filter, *cached));
                                       left += gone ? 1 : 0;
                                       return gone;
                                   }),
                    batch.end());
        total -= std::min(total, left);
    }
    listing->addPage(filter.getOffset(), filter.getCount());
    listing->totalCount(total);
    if (byIdentity) {
        listing->addItemsByIdentity(std::move(batch));
        return;
    }
    // The answer's page holds every item of the container: from here on every change
    // reaches the listing, which stays whole and answers every page.
    const bool whole = cachesAnswer && total < filter.getCount();
    if (cachesAnswer && !whole) {
        // Part of a container cannot be kept exact (what changes may belong on a page never
        // loaded): the cache lets the listing go, and it is the service's page alone.
        listings_.remove(listing);
        listing->replaceItems(std::move(batch));
        return;
    }
    listing->addItems(filter.getOffset(), std::move(batch));
    if (!whole) {
        return;  // the service's answer for that page, as it gave it
    }
    listing->holdsWholeContainer(true);
    listing->answeredAsOf(builtAt);
    // Made or moved in by this session after the load was built: the service counts it once
    // the change reaches it, and the answer may have been read before.
    for (const auto& item : takeArrivalsLocked(filter, builtAt)) {
        listing->place(item);
    }
    // The answer counts what the service held when it read the container; what this session
    // added since stays listed, and the total never counts fewer items than are listed.
    const std::uint64_t listed = listing->itemsLoaded();
    if (listed > total) {
        listing->totalCount(listed);
    }
    // What changed while the page was out was placed among what the answer lists.
    listing->keepInOrder();
}

void DirectoryCache::addItems(const FilterInternal& filter,
                              const std::shared_ptr<QueryResult>& result,
                              const std::vector<NIMB::Folder>& folders, std::uint64_t total,
                              std::uint64_t builtAt) {
    std::vector<std::shared_ptr<Item>> batch;
    std::uint64_t departed = 0;
    mergeRecords(filter, folders, true, builtAt, batch, departed);
    addBatch(filter, result, total - std::min(total, departed), std::move(batch), false,
             builtAt);
}

void DirectoryCache::addItems(const FilterInternal& filter,
                              const std::shared_ptr<QueryResult>& result,
                              const std::vector<NIMB::Folder>& folders,
                              std::vector<NIMB::Document> documents, std::uint64_t total,
                              std::uint64_t builtAt) {
    std::vector<std::shared_ptr<Item>> batch;
    batch.reserve(folders.size() + documents.size());
    std::uint64_t departed = 0;
    mergeRecords(filter, folders, true, builtAt, batch, departed);
    mergeRecords(filter, std::move(documents), true, builtAt, batch, departed);
    addBatch(filter, result, total - std::min(total, departed), std::move(batch), false,
             builtAt);
}

void DirectoryCache::addItems(const FilterInternal& filter,
                              const std::shared_ptr<QueryResult>& result,
                              std::vector<NIMB::Document> documents, std::uint64_t total,
                              std::uint64_t builtAt) {
    std::vector<std::shared_ptr<Item>> batch;
    std::uint64_t departed = 0;
    mergeRecords(filter, std::move(documents), false, builtAt, batch, departed);
    addBatch(filter, result, total - std::min(total, departed), std::move(batch), false,
             builtAt);
}

void DirectoryCache::addKeyValues(const FilterInternal& filter,
                                  const std::shared_ptr<QueryResult>& result,
                                  const std::vector<NIMB::Tag>& tags, std::uint64_t total) {
    std::vector<std::shared_ptr<Item>> batch;
    for (const NIMB::Tag& tag : tags) {
        batch.push_back(cacheKeyValuePtr(tag.atomId, getObjectFromTag(tag)));
    }
    // Tags carry no id of their own (all 0), so a listing that told them apart by id would
    // keep only the first; the entry identifier already made each one object.
    addBatch(filter, result, total, std::move(batch), true);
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

void DirectoryCache::onRemoteItemRenamed(std::uint64_t id, const std::string& name) {
    NIMB::MutexLock lock(itemMutex_);
    const std::shared_ptr<ItemInternal> item = findItemLocked(id);
    // Made before a rename of this session that has not come back: kept, not shown, and that
    // rename's outcome says the name.
    if (item != nullptr && !item->othersName(name)) {
        return;
    }
    crossings_.renamedElsewhere(id, ItemInternal::nextEditTick(), name);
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
