/*
 * Keeps the session's containers and objects in two maps by id and hands out one shared handle for
 * each. An insertion leaves a handle already held in place, and otherwise notes the new item's id
 * under its parent in `placed_`. That index may hold stale or repeated ids, so its readers check
 * each id against the maps and the item's present parent. What must outlast an item or a request
 * (removals, refusals, renames, arrivals) goes to `crossings_`, by id and edit tick, to be weighed
 * against the tick an answer's request was built at. The maps, `placed_` and `crossings_` are
 * guarded by `itemMutex_`: methods ending in Locked need it held already, and two separate calls
 * may see a change between them.
 */
#include "internal/cache/CachedItems.h"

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

// Written without the item lock, and read without it wherever an internal item is built from a
// record, so it is to be set before other threads use the cache. Items built earlier were
// constructed with the earlier value.
void CachedItems::setObjectUpdater(ObjectUpdater* updater) { updater_ = updater; }

void CachedItems::setRequestsOut(std::shared_ptr<const OldestRequestOut> requestsOut) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.readAgainst(std::move(requestsOut));
}

// Looks among the objects first, then the containers; null when neither map holds the id.
std::shared_ptr<ItemInternal> CachedItems::findItemLocked(std::uint64_t id) const {
    if (auto object = objects_.find(id); object != objects_.end()) {
        return object->second;
    }
    if (auto container = containers_.find(id); container != containers_.end()) {
        return container->second;
    }
    return nullptr;
}

// The shared pointer keeps the item alive after the lock is released, but does not keep it in the
// cache: a removal on another thread may let it go at once.
std::shared_ptr<ItemInternal> CachedItems::getItem(std::uint64_t id) const {
    NIMB::MutexLock lock(itemMutex_);
    return findItemLocked(id);
}

std::shared_ptr<ItemInternal> CachedItems::getItemInternal(std::uint64_t id) const {
    return getItem(id);
}

// The item's own type picks the map to search, so a type other than object or container gives null
// even when a map holds the id.
std::shared_ptr<ItemInternal> CachedItems::getItem(const Item& item) const {
    switch (item.type()) {
    case ItemType::Object:
        return getObject(item.id());
    case ItemType::Container:
        return getContainer(item.id());
    default:
        return nullptr;
    }
}

std::shared_ptr<ContainerInternal> CachedItems::getContainer(std::uint64_t id) const {
    NIMB::MutexLock lock(itemMutex_);
    auto found = containers_.find(id);
    return found == containers_.end() ? nullptr : found->second;
}

std::shared_ptr<ContainerInternal> CachedItems::getContainerInternal(std::uint64_t id) const {
    return getContainer(id);
}

std::shared_ptr<ObjectInternal> CachedItems::getObject(std::uint64_t id) const {
    NIMB::MutexLock lock(itemMutex_);
    auto found = objects_.find(id);
    return found == objects_.end() ? nullptr : found->second;
}

std::shared_ptr<ObjectInternal> CachedItems::getObjectInternal(std::uint64_t id) const {
    return getObject(id);
}

bool CachedItems::containerInCache(std::uint64_t id) const {
    NIMB::MutexLock lock(itemMutex_);
    return containers_.count(id) != 0;
}

bool CachedItems::objectInCache(std::uint64_t id) const {
    NIMB::MutexLock lock(itemMutex_);
    return objects_.count(id) != 0;
}

// Visits the objects that lie in the container under `name` now, with their places in `ids`. The
// name index only proposes candidates: one may have moved, been renamed or been let go since it
// was indexed, so its parent and name are checked again, and an object whose removal is out is
// passed over. `visit` returns false to stop.
template <typename Visit>
void CachedItems::forEachNamedLocked(std::uint64_t parentId, const std::string& name,
                                     Visit visit) const {
    const auto placed = placed_.find(parentId);
    if (placed == placed_.end()) {
        return;
    }
    const PlacedNames& names = placedNamesLocked(parentId, placed->second);
    const auto readCandidates = [&](const std::string& indexedAs) REQUIRES(itemMutex_) {
        const auto candidates = names.byName.find(indexedAs);
        if (candidates == names.byName.end()) {
            return;
        }
        for (const auto& [at, id] : candidates->second) {
            const auto object = objects_.find(id);
            if (object != objects_.end() && object->second->parentId() == parentId &&
                object->second->name() == name && !crossings_.isRemovalOut(id) &&
                !visit(at, object->second)) {
                // Ends the reading of this list alone; the list of nameless entries, if it is
                // still to come, is read all the same.
                return;
            }
        }
    };
    readCandidates(name);
    // Objects indexed while they had no name are candidates too, as they may have been given this
    // one since; the check of the present name sorts them out. For an empty `name` the first call
    // has read that list already.
    if (!name.empty()) {
        readCandidates(std::string());
    }
}

std::shared_ptr<ObjectInternal> CachedItems::objectInCache(std::uint64_t parentId,
                                                              const std::string& name) const {
    NIMB::MutexLock lock(itemMutex_);
    // The first that lies there under that name now, in the order of `ids`: each list's first
    // is its earliest.
    std::size_t firstAt = 0;
    std::shared_ptr<ObjectInternal> first;
    forEachNamedLocked(parentId, name,
                       [&](std::size_t at, const std::shared_ptr<ObjectInternal>& object) {
                           // Two lists are read, so there can be two firsts. With a match at place
                           // 7 in the list of the name and one at place 2 among the nameless, 7 is
                           // taken first and then gives way to 2.
                           if (first == nullptr || at < firstAt) {
                               firstAt = at;
                               first = object;
                           }
                           return false;
                       });
    return first;
}

// Ids found through the list of the name come before those found among the nameless entries, so
// the result is not in the order of `ids` throughout.
std::vector<std::uint64_t> CachedItems::objectsNamed(std::uint64_t parentId,
                                                     const std::string& name) const {
    NIMB::MutexLock lock(itemMutex_);
    std::vector<std::uint64_t> ids;
    forEachNamedLocked(parentId, name,
                       [&](std::size_t, const std::shared_ptr<ObjectInternal>& object) {
                           ids.push_back(object->id());
                           return true;
                       });
    return ids;
}

// The container's index of object names, built when first asked for and kept until the rename
// clock of `parentId` moves on. In between, notePlacementLocked adds to it and noteLeftLocked
// drops it when places shift. The reference holds only under the lock and until the next rebuild,
// which replaces the index although the method is const.
const CachedItems::PlacedNames& CachedItems::placedNamesLocked(std::uint64_t parentId,
                                                                    const Placed& placed) const {
    // Read before the names are: a rename that moves the clock during the build leaves the index
    // marked with the older value, and the next call builds it again. Read afterwards, the clock
    // could pass off an index with the earlier name as current.
    const std::uint64_t renames = ItemInternal::renameClock(parentId);
    if (placed.names != nullptr && placed.names->renamesSeen == renames) {
        return *placed.names;
    }
    auto names = std::make_unique<PlacedNames>();
    names->renamesSeen = renames;
    for (std::size_t at = 0; at < placed.ids.size(); ++at) {
        const auto object = objects_.find(placed.ids[at]);
        if (object != objects_.end()) {
            // The place is the one in `ids`, with containers counted though not indexed: for the
            // ids 5 (a container) and 9 (an object), 9 is entered at place 1. An object that lies
            // elsewhere by now is entered as well, and left to the reader's check.
            names->byName[object->second->name()].emplace_back(at, placed.ids[at]);
        }
    }
    placed.names = std::move(names);
    return *placed.names;
}

std::vector<std::shared_ptr<Item>> CachedItems::getChildren(std::uint64_t parentId) const {
    std::vector<std::shared_ptr<Item>> children;
    NIMB::MutexLock lock(itemMutex_);
    forEachPlacedLocked(parentId, [&](const std::shared_ptr<ItemInternal>& item) {
        children.push_back(item);
    });
    return children;
}

// Visits what lies in the container now, containers before objects, each group in the order of
// `ids`: object 3, container 8, object 4 are visited as 8, 3, 4. An id whose item was let go or
// has another parent is passed over.
template <typename Visit>
void CachedItems::forEachPlacedLocked(std::uint64_t parentId, Visit visit) const {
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
            // Called while the loop still walks `ids`, so a visitor must not place items in this
            // container or take them out.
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

std::vector<std::shared_ptr<Item>> CachedItems::temporaryItems() const {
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

// True when the cache ends up holding the caller's item, or the copy made of it. The lock is let
// go between the checks and the insertion, so another thread may cache the same id meanwhile: the
// insertion then returns that thread's handle, which is not `own`, and the result is false.
bool CachedItems::cacheAgain(Item& item, ObjectUpdater* updater) {
    if (ItemInternal::isTemporaryId(item.id()) || getItem(item) != nullptr) {
        return false;
    }
    {
        // Let go because it is being removed or the service removed it (itself or with the
        // container it lay in): a handle kept from before names what is no longer there.
        NIMB::MutexLock items(itemMutex_);
        // The tick 0 lies before every edit, so any removal still remembered counts, however long
        // ago it was told.
        if (crossings_.isRemovalOut(item.id()) || crossings_.removedAfter(item.id(), 0) ||
            crossings_.wentWithContainer(item.id())) {
            return false;
        }
    }
    // What the ports told of the item while it was out of the cache never reached it, this
    // session's own changes coming back included: it waits for none of them.
    if (auto* container = dynamic_cast<ContainerInternal*>(&item)) {
        auto own = container->weak_from_this().lock();
        // No shared pointer owns the container, so there is no handle to store. Unlike an object
        // further down, it is not copied but turned away.
        if (own == nullptr) {
            return false;
        }
        // Done before the insertion, so that no other thread finds the item in the cache still
        // waiting for answers that will not reach it.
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
        // Built with the `updater` passed in, not the cache's own `updater_`. Here true does not
        // mean that the caller's object is the one held.
        auto copy = std::make_shared<ObjectInternal>(*object, updater);
        return cacheObjectPtr(copy) == copy;
    }
    return false;
}

void CachedItems::restoreAsked(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.restoreAsked(id);
}

// Puts nothing back into the cache: the caller gets the handle and decides. Null means either that
// no removal of the item is remembered or that no handle was kept with it, as one is kept only for
// an item that had a change of this session awaited when it was removed.
std::shared_ptr<ItemInternal> CachedItems::restoredElsewhere(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    if (!crossings_.removedAfter(id, 0)) {
        return nullptr;
    }
    // Fetched before the restore is recorded, because the handle is kept with the removal's record
    // and a restore ends such records.
    auto heldBefore = crossings_.heldBeforeRemoval(id);
    crossings_.restoredAtService(id);
    return heldBefore;
}

std::size_t CachedItems::itemsSize() const {
    NIMB::MutexLock lock(itemMutex_);
    return containers_.size() + objects_.size();
}

// Unlike the lookups by id of the same name, this builds a new item from the record and neither
// searches nor fills the maps.
std::shared_ptr<ContainerInternal> CachedItems::getContainer(const NIMB::Folder& folder) const {
    return std::make_shared<ContainerInternal>(folder, updater_);
}

std::shared_ptr<ObjectInternal> CachedItems::getObject(const NIMB::Document& document) const {
    return std::make_shared<ObjectInternal>(document, updater_);
}

std::shared_ptr<ObjectInternal> CachedItems::getObjectFromTag(const NIMB::Tag& tag) const {
    auto object = std::make_shared<ObjectInternal>(updater_);
    object->id(tag.id);
    object->parentId(tag.parentId);
    object->name(tag.name);
    object->ownerId(tag.ownerId);
    object->created(tag.created);
    object->updated(tag.updated);
    object->deleted(tag.deleted);
    // cacheItemPtr and getItem(item) switch on the type, so an object marked as a tag is not
    // stored by the one nor found by the other.
    object->type(ItemType::Tag);
    // A reply's keys: an invalid one is dropped rather than thrown on a reply thread.
    object->setRecordKeyValues(tag.keyValues());
    return object;
}

NIMB::Folder CachedItems::itemToFolder(const Item* item) {
    NIMB::Folder folder;
    folder.itemType = NIMB::ItemType::Folder;
    // For null the folder carries its type and otherwise only what its own defaults give.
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
    // The access is the first part of the owner's entry in the ACL, or 0 when the owner has none.
    folder.access = owner == acl.end() ? 0 : owner->second.first;
    return folder;
}

// The first handle for an id wins. With container 12 held, another one built for 12 is dropped,
// its values are not merged, and the held one is returned. The placement is noted only for a real
// insertion, since noting it again would list the id twice under its parent.
std::shared_ptr<ContainerInternal> CachedItems::insertContainerLocked(
    std::shared_ptr<ContainerInternal> container) {
    const auto [at, inserted] = containers_.emplace(container->id(), container);
    if (inserted) {
        notePlacementLocked(at->second->parentId(), at->first);
    }
    return at->second;
}

std::shared_ptr<ObjectInternal> CachedItems::insertObjectLocked(
    std::shared_ptr<ObjectInternal> object) {
    const auto [at, inserted] = objects_.emplace(object->id(), object);
    if (inserted) {
        // Comes after the emplace, as notePlacementLocked looks the object up in `objects_` to
        // index its name.
        notePlacementLocked(at->second->parentId(), at->first);
    }
    return at->second;
}

// The parent itself need not be cached: its entry in `placed_` is made here on first use, so
// contents can be known before their container is.
void CachedItems::notePlacementLocked(std::uint64_t parentId, std::uint64_t id) {
    Placed& placed = placed_[parentId];
    if (placed.names != nullptr) {
        if (const auto object = objects_.find(id); object != objects_.end()) {
            // The size before the id is appended is the place it is about to get: with three ids
            // present, the new one is entered at 3. Appending first would put each entry one too
            // far.
            placed.names->byName[object->second->name()].emplace_back(placed.ids.size(), id);
        }
    }
    placed.ids.push_back(id);
}

// To be called once the item is out of the maps or has its new parent. The sweep asks where each
// id lies now, and would keep one that has not left yet while starting the count again from 0.
void CachedItems::noteLeftLocked(std::uint64_t parentId) {
    const auto placed = placed_.find(parentId);
    if (placed == placed_.end()) {
        return;
    }
    Placed& entry = placed->second;
    // Sweeps only when departures pass half of the list. With four ids, the first and second
    // departures (2 and 4 against 4) return here, and the third (6 against 4) sweeps. A sweep is
    // thus paid for by the departures before it, and the stale ids stay in proportion to the list.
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
        // An emptied container leaves no entry behind, so `placed_` does not grow with containers
        // that once held something. `entry` refers into what is erased and must not be used after
        // this.
        placed_.erase(placed);
    }
}

// The caller must go on with the returned pointer: when the id is held already, it is the cached
// handle, and the one passed in is not stored.
std::shared_ptr<Container> CachedItems::cacheContainerPtr(std::shared_ptr<Container> container) {
    auto internal = VTNCast::castContainerInternal(container);
    if (internal == nullptr) {
        return container;  // nothing this cache could hand out again
    }
    NIMB::MutexLock lock(itemMutex_);
    return insertContainerLocked(std::move(internal));
}

std::shared_ptr<Object> CachedItems::cacheObjectPtr(std::shared_ptr<Object> object) {
    auto internal = VTNCast::castObjectInternal(object);
    if (internal == nullptr) {
        return object;
    }
    NIMB::MutexLock lock(itemMutex_);
    return insertObjectLocked(std::move(internal));
}

// A plain reference gives the cache no ownership to share, so it stores a new internal item made
// from it.
std::shared_ptr<Container> CachedItems::cacheContainer(Container& container) {
    return cacheContainerPtr(std::make_shared<ContainerInternal>(container, updater_));
}

std::shared_ptr<Object> CachedItems::cacheObject(Object& object) {
    return cacheObjectPtr(std::make_shared<ObjectInternal>(object, updater_));
}

// Every map access takes the item lock, so the locked forms are the same operations.
std::shared_ptr<Container> CachedItems::cacheContainerInternal(Container& container) {
    return cacheContainer(container);
}

std::shared_ptr<Object> CachedItems::cacheObjectInternal(Object& object) {
    return cacheObject(object);
}

std::shared_ptr<Container> CachedItems::cacheContainerPtrInternal(
    std::shared_ptr<Container> container) {
    return cacheContainerPtr(std::move(container));
}

std::shared_ptr<Object> CachedItems::cacheObjectPtrInternal(std::shared_ptr<Object> object) {
    return cacheObjectPtr(std::move(object));
}

// Does not say whether this pointer was stored or an earlier handle for the id was kept; a caller
// that needs the cached one has to look it up.
void CachedItems::cacheItemPtr(std::shared_ptr<Item> item) {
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

std::shared_ptr<Item> CachedItems::cacheKeyValue(const std::string& key, Object& object) {
    return cacheKeyValuePtr(key, std::make_shared<ObjectInternal>(object, updater_));
}

// Keeps weak pointers only, so an entry lasts as long as somebody else holds its object. While
// that object lives, another one offered under the same key is not stored and the first is
// returned; an expired entry is simply overwritten.
std::shared_ptr<Item> CachedItems::cacheKeyValuePtr(const std::string& key,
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
    // Expired entries are cleared once the map has doubled since the last sweep, with 64 to spare:
    // the first sweep comes at 64 entries, and if 40 survive it, the next at 144. The entry just
    // written survives, as `object` still holds it.
    if (keyValues_.size() >= 2 * keyValuesSwept_ + 64) {
        for (auto at = keyValues_.begin(); at != keyValues_.end();) {
            at = at->second.expired() ? keyValues_.erase(at) : std::next(at);
        }
        keyValuesSwept_ = keyValues_.size();
    }
    return object;
}

void CachedItems::onRemoteDataSaved(const NIMB::Document& document) {
    const bool cached = objectInCache(document.id);
    // False when the cached object did not take the values, or was let go between the two calls.
    // They are then not noted as the service's latest either. For an object the cache does not
    // hold they are noted, so that an answer asked for before the save does not bring back older
    // ones.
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
        // A document the cache does not hold has no name to compare with, so the name is passed on
        // regardless and remembered by id.
        if (object == nullptr || document.name != object->name()) {
            onRemoteItemRenamed(document.id, document.name);
        }
    }
}

bool CachedItems::updateObjectMetaData(const NIMB::Document& document) {
    auto object = getObject(document.id);
    if (object == nullptr) {
        return false;
    }
    const bool keyValuesTaken = object->othersKeyValues(document.keyValues());
    // Taken even when the key values were declined: the result speaks of the key values alone.
    object->created(document.created);
    object->updated(document.updated);
    object->length(document.length);
    object->type(ItemType::Object);
    object->setMimeType(document.mimeType);
    object->dataLoaded(true);
    return keyValuesTaken;
}

std::shared_ptr<ContainerInternal> CachedItems::getOrCreateContainerInternal(
    const NIMB::Folder& folder) {
    // An item already held is returned as it is; the record's values are not applied to it.
    if (auto cached = getContainer(folder.id)) {
        return cached;
    }
    // Built outside the lock, so two threads may each build one for the same id. The insertion
    // settles it: the first is kept and both callers get that one.
    auto fresh = getContainer(folder);
    NIMB::MutexLock lock(itemMutex_);
    return insertContainerLocked(std::move(fresh));
}

std::shared_ptr<ObjectInternal> CachedItems::getOrCreateObjectInternal(
    const NIMB::Document& document) {
    if (auto cached = getObject(document.id)) {
        return cached;
    }
    auto fresh = getObject(document);
    NIMB::MutexLock lock(itemMutex_);
    return insertObjectLocked(std::move(fresh));
}

// An owner id of 0 counts as no owner. Only items held at this moment are changed, not those
// cached later.
void CachedItems::giveOwnerlessItemsTo(std::uint64_t ownerId) {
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

// A held item is offered the name with the tick its request was built at, and its rename is marked
// confirmed only if it takes the name. With no item to carry it, the name is noted by id, in the
// same way as a rename by another client.
void CachedItems::confirmName(std::uint64_t id, const std::string& name,
                                 std::uint64_t builtAt) {
    NIMB::MutexLock items(itemMutex_);
    const auto item = findItemLocked(id);
    if (item == nullptr) {
        crossings_.renamedElsewhere(id, ItemInternal::nextEditTick(), name);
    } else if (item->nameFromRecord(name, builtAt)) {
        item->markConfirmed(ItemInternal::Edit::Name);
    }
}

// Works as confirmName does, but for objects alone: an id missing from `objects_` has its values
// noted in `crossings_`.
void CachedItems::confirmKeyValues(std::uint64_t id, NIMB::KeyValueMap values,
                                      std::uint64_t builtAt) {
    NIMB::MutexLock items(itemMutex_);
    const auto object = objects_.find(id);
    if (object == objects_.end()) {
        crossings_.keyValuesSavedElsewhere(id, ItemInternal::nextEditTick(), std::move(values));
    } else if (object->second->setRecordKeyValues(std::move(values), builtAt)) {
        object->second->markConfirmed(ItemInternal::Edit::KeyValues);
    }
}

// The id of the removal that put `parentId` out of reach, or 0. For an item in 30, which lies in
// 20, with 20 removed: 30 is cached and leads to 20, which is not, and the record of 20 names the
// removal. A parent of 0 ends the chain at the top.
std::uint64_t CachedItems::removalAboveLocked(std::uint64_t parentId) const {
    // An intact chain passes each cached container at most once and then meets one that is not
    // cached: with two cached, three lookups are enough. A chain that loops uses up the steps and
    // gives 0.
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

void CachedItems::noteRefusedMove(std::uint64_t id, std::uint64_t destination,
                                     std::uint64_t parentId) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.moveRefused(id, ItemInternal::nextEditTick(), destination, parentId);
}

void CachedItems::noteRefusedRename(std::uint64_t id, const std::string& refused,
                                       const std::string& nameBack) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.renameRefused(id, ItemInternal::nextEditTick(), refused, nameBack);
}

std::string CachedItems::nameBeforeRefusedRename(std::uint64_t id, const std::string& named,
                                                    std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.nameNamed(id, named, builtAt);
}

// A name told since the request was built comes before the one worked out from the refused
// renames, which is all that nameBeforeRefusedRename looks at.
std::string CachedItems::nameAfterRefusal(std::uint64_t id, const std::string& named,
                                             std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    if (const std::string* told = crossings_.nameTold(id, builtAt)) {
        // Copied while the lock is held, as the pointer may lead into what `crossings_` keeps.
        return *told;
    }
    return crossings_.nameNamed(id, named, builtAt);
}

std::uint64_t CachedItems::parentBeforeRefusedMove(std::uint64_t id, std::uint64_t named,
                                                      std::uint64_t builtAt) const {
    return parentWhenItGoes(id, named, builtAt);
}

std::string CachedItems::nameWhenItGoes(std::uint64_t id, const std::string& named,
                                           std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    const auto found = objects_.find(id);
    // While a rename of this session is awaited, the cached name is one the service may not have
    // taken, so the name is worked out from `named` and the records instead.
    if (found != objects_.end() && !found->second->ownRenameAwaited()) {
        return found->second->name();
    }
    return crossings_.nameNamed(id, named, builtAt);
}

void CachedItems::ownMoveCarriedOut(std::uint64_t id, std::uint64_t destination) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.ownMoveCarriedOut(id, ItemInternal::nextEditTick(), destination);
}

std::uint64_t CachedItems::parentWhenItGoes(std::uint64_t id, std::uint64_t named,
                                               std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.parentAtService(id, named, builtAt);
}

void CachedItems::noteNewDocumentFor(std::uint64_t heldId, std::uint64_t newId,
                                        std::uint64_t creationBuiltAt) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.newDocumentMade(heldId, ItemInternal::nextEditTick(), newId, creationBuiltAt);
}

std::uint64_t CachedItems::documentMeant(std::uint64_t id, std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.documentMeant(id, builtAt);
}

// Brackets the merging of an answer built at `builtAt`, so that `crossings_` knows it is under
// way. The lock is held just for each of the two notes, which leaves the merge free to take it.
// The cache must outlive this object.
CachedItems::Merging::Merging(CachedItems& cache, std::uint64_t builtAt)
    : cache_(cache), builtAt_(builtAt) {
    NIMB::MutexLock items(cache_.itemMutex_);
    cache_.crossings_.mergeBegins(builtAt_);
}

// Runs on an early return or an exception as well, so a merge that began is ended with the same
// tick.
CachedItems::Merging::~Merging() {
    NIMB::MutexLock items(cache_.itemMutex_);
    cache_.crossings_.mergeEnds(builtAt_);
}

// An arrival goes through three steps: it is noted here when the change is made locally,
// arrivalAnswered gives it a tick once the service has replied, and takeArrivalsLocked adds it to
// the answer of a load that was built too early to list it. An id the cache does not hold is
// ignored.
void CachedItems::noteLocalArrival(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    if (const auto item = findItemLocked(id)) {
        noteArrivalLocked(item);
    }
}

void CachedItems::arrivalAnswered(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    if (const auto item = findItemLocked(id)) {
        markArrivalAnsweredLocked(*item);
    }
}

void CachedItems::noteArrivalLocked(const std::shared_ptr<ItemInternal>& item) {
    // Noted whether or not a listing of the container took it: a first listing of the
    // container with another filter may be read by the service before the change reaches it.
    const std::uint64_t parentId = item->parentId();
    crossings_.arrived(parentId, item,
                       [this](const std::shared_ptr<ItemInternal>& earlier) REQUIRES(itemMutex_) {
        // Compares handles, not ids: an item let go and cached anew under the same id is another
        // item, and the earlier arrival does not stand for it.
        return findItemLocked(earlier->id()) == earlier;
    });
}

void CachedItems::markArrivalAnsweredLocked(const ItemInternal& item) {
    // A load built from here on reads the container after the change: its answer lists the
    // item.
    crossings_.arrivalAnswered(item, item.parentId(), ItemInternal::nextEditTick());
}

bool CachedItems::departedFrom(const FilterInternal& filter, const ItemInternal& item) const {
    NIMB::MutexLock items(itemMutex_);
    return departedFromLocked(filter, item);
}

bool CachedItems::wentWithRemovedContainer(std::uint64_t id) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.letGoWithContainer(id);
}

// `parentId` itself counts, not just the containers above it.
bool CachedItems::removedAbove(std::uint64_t parentId) const {
    NIMB::MutexLock items(itemMutex_);
    return removalAboveLocked(parentId) != 0;
}

bool CachedItems::removedAfter(std::uint64_t id, std::uint64_t builtAt) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.removedAfter(id, builtAt);
}

bool CachedItems::removedByThisSession(std::uint64_t id) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.removedByThisSession(id);
}

// An item counts as departed as soon as its removal is asked for, even while the maps still hold
// it. A refusal makes it count as present again, unless another removal of it is out.
bool CachedItems::departedFromLocked(const FilterInternal& filter,
                                        const ItemInternal& item) const {
    return !filter.matchesDataId(item.parentId()) || crossings_.isRemovalOut(item.id());
}

std::vector<std::shared_ptr<Item>> CachedItems::takeArrivalsLocked(
    const FilterInternal& filter, std::uint64_t builtAt) {
    std::vector<std::shared_ptr<Item>> listed;
    for (const std::uint64_t containerId : filter.getDataId()) {
        // The parent check also keeps an item from being listed twice. With a filter on 20 and 30
        // and an item that arrived in 20 and then moved to 30, the arrival in 20 fails the check
        // and the one in 30 lists it.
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

// A refusal ends the record of that one removal just as a success does, but the item stays in the
// maps and the listings, so lookups by name find it again.
void CachedItems::removalRefused(std::uint64_t id) {
    NIMB::MutexLock items(itemMutex_);
    crossings_.removalAnswered(id);
}

bool CachedItems::removalOut(std::uint64_t id) const {
    NIMB::MutexLock items(itemMutex_);
    return crossings_.isRemovalOut(id);
}

void CachedItems::onRemoteItemRenamed(std::uint64_t id, const std::string& name) {
    NIMB::MutexLock lock(itemMutex_);
    const std::shared_ptr<ItemInternal> item = findItemLocked(id);
    // Made before a rename of this session that has not come back: kept, not shown, and that
    // rename's outcome says the name.
    if (item != nullptr && !item->othersName(name)) {
        return;
    }
    // Noted for an item the cache holds as well: an answer asked for before this rename may still
    // carry the earlier name.
    crossings_.renamedElsewhere(id, ItemInternal::nextEditTick(), name);
}

}  // namespace VTN
