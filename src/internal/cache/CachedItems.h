#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "containers/FlatHashMap.h"
#include "internal/cache/CrossingLog.h"
#include "internal/items/ItemInternal.h"
#include "internal/queries/FilterInternal.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "records/Tag.h"
#include "threads/Mutex.h"

namespace VTN {

class Container;
class ContainerInternal;
class Item;
class Object;
class ObjectInternal;
class ObjectUpdater;
class OldestRequestOut;

// The item store of the session's cache: every container and object it has loaded or created,
// keyed by id, where each lies (by container), the objects built from tag records, and the
// record of what local edits and the service's removals an answer may have crossed
// (CrossingLog). Cached items are the very objects callers hold, so a change made here is seen
// by every holder at once. Nothing is evicted. Absence is answered with an empty pointer or
// false; nothing here reports an error.
//
// Inserting keeps what is there: an id that is cached already keeps its item, and the
// operation hands that one back.
//
// Safe for concurrent use. `itemMutex_` guards the three maps, `crossings_` and `placed_`.
// Items lock themselves and are only ever called with it held, never the other way round.
class CachedItems {
public:
    CachedItems() = default;
    CachedItems(const CachedItems&) = delete;
    CachedItems& operator=(const CachedItems&) = delete;

    void setObjectUpdater(ObjectUpdater* updater);
    // The session's requests out (ChangeManager::oldestOut): what the cache keeps for answers
    // still to come goes once none can cross it. Not wired: kept, bounded.
    void setRequestsOut(std::shared_ptr<const OldestRequestOut> requestsOut);
    // Lookups. An id in both maps is found as the object.
    std::shared_ptr<ItemInternal> getItem(std::uint64_t id) const;
    std::shared_ptr<ItemInternal> getItemInternal(std::uint64_t id) const;
    // By the item's type and id: 4 objects, 8 containers, anything else empty.
    std::shared_ptr<ItemInternal> getItem(const Item& item) const;
    std::shared_ptr<ContainerInternal> getContainer(std::uint64_t id) const;
    std::shared_ptr<ContainerInternal> getContainerInternal(std::uint64_t id) const;
    std::shared_ptr<ObjectInternal> getObject(std::uint64_t id) const;
    std::shared_ptr<ObjectInternal> getObjectInternal(std::uint64_t id) const;
    bool containerInCache(std::uint64_t id) const;
    bool objectInCache(std::uint64_t id) const;
    // The first object in that container with exactly that name (case matters), whose
    // removal is not out.
    std::shared_ptr<ObjectInternal> objectInCache(std::uint64_t parentId,
                                                  const std::string& name) const;
    // The ids of every object in that container with exactly that name whose removal is not
    // out; the service holds one at most, so two mean the cache has not heard yet what became
    // of one of them.
    std::vector<std::uint64_t> objectsNamed(std::uint64_t parentId, const std::string& name) const;
    // Every cached container and object whose id is still temporary.
    std::vector<std::shared_ptr<Item>> temporaryItems() const;
    // New items from records, not cached.
    std::shared_ptr<ContainerInternal> getContainer(const NIMB::Folder& folder) const;
    std::shared_ptr<ObjectInternal> getObject(const NIMB::Document& document) const;
    std::shared_ptr<ObjectInternal> getObjectFromTag(const NIMB::Tag& tag) const;
    // The item's fields as a folder record; the access value is the owner's permission.
    static NIMB::Folder itemToFolder(const Item* item);
    // Insert if absent; each returns what is cached under the id afterwards. An item that is
    // not one of the internal classes is not cached and comes back as given.
    std::shared_ptr<Container> cacheContainerPtr(std::shared_ptr<Container> container);
    std::shared_ptr<Object> cacheObjectPtr(std::shared_ptr<Object> object);
    std::shared_ptr<Container> cacheContainer(Container& container);
    std::shared_ptr<Object> cacheObject(Object& object);
    std::shared_ptr<Container> cacheContainerPtrInternal(std::shared_ptr<Container> container);
    std::shared_ptr<Object> cacheObjectPtrInternal(std::shared_ptr<Object> object);
    // Objects and containers only; other types are ignored.
    void cacheItemPtr(std::shared_ptr<Item> item);
    std::shared_ptr<Item> cacheKeyValuePtr(const std::string& key, std::shared_ptr<Object> object);
    // A handle taken before the cache was cleared names an item this cache has not met. The
    // service knows it by its server id, so the cache takes it again: the caller's own
    // container or object, or, for an object no shared pointer owns, a copy reaching the
    // session through `updater`. True when it did (the caller may let it go again on a
    // refusal); false for a temporary id, an item the cache holds, or a container no shared
    // pointer owns.
    bool cacheAgain(Item& item, ObjectUpdater* updater);
    // A restore of the container is asked for: the cache shows it, and what went with it,
    // as the service's again until the answer.
    void restoreAsked(std::uint64_t id);
    // The push ports told of the container as added while the cache remembers the service
    // removing it: another client restored it. The service holds it again with what went with
    // it (nothing inside a removed container changes), so an answer is no longer read against
    // that removal: a listing the service read after the restore lists what it holds.
    // Returns the container as the cache held it when the removal took it out, if a change of
    // this session was still to be told then: that change came after the restore at the
    // service, and stands over what the restore tells (ItemInternal::takeOwnChangesFrom).
    std::shared_ptr<ItemInternal> restoredElsewhere(std::uint64_t id);
    // Another client's save of the document's data (key values, name as its client knew it,
    // length, times): a cached document takes it; whether the key values are taken (not when
    // a save of this session made after it is still out).
    bool updateObjectMetaData(const NIMB::Document& document);
    std::shared_ptr<ContainerInternal> getOrCreateContainerInternal(const NIMB::Folder& folder);
    std::shared_ptr<ObjectInternal> getOrCreateObjectInternal(const NIMB::Document& document);
    // Every cached item whose owner is 0 (made before the user was known) takes `ownerId`.
    void giveOwnerlessItemsTo(std::uint64_t ownerId);
    // The success of a request built at `builtAt` that asked for this name, container or key
    // values: the item takes them again (an answer that crossed the request may have put the
    // old ones back) unless a later local edit changed them, and no answer asked for before
    // this success changes them afterwards. For a name or key values of an item the cache does
    // not hold (cleared since the request was made), a listing built before the success and
    // merged here takes them (CrossingLog::nameTold, keyValuesTold).
    void confirmName(std::uint64_t id, const std::string& name, std::uint64_t builtAt);
    void confirmKeyValues(std::uint64_t id, NIMB::KeyValueMap values, std::uint64_t builtAt);
    // A move of the item into `destination` was refused and undone: requests built while it
    // was out name `destination` as the item's place, and go with `parentId` instead.
    void noteRefusedMove(std::uint64_t id, std::uint64_t destination, std::uint64_t parentId);
    // Where the service holds the item once a request built at `builtAt`, naming it in
    // `named`, is refused: as for a request going now (`parentWhenItGoes`), since the refused
    // one changed nothing. Another client's move told since stands, also one told while the
    // cache did not hold the item (let go with a removed container, say), whose item knows of
    // no request of this session.
    std::uint64_t parentBeforeRefusedMove(std::uint64_t id, std::uint64_t named,
                                          std::uint64_t builtAt) const;
    // The container a request built at `builtAt` names the item by when it goes now: what the
    // refusals and the other clients' moves told since left of `named` (CrossingLog).
    std::uint64_t parentWhenItGoes(std::uint64_t id, std::uint64_t named,
                                   std::uint64_t builtAt) const;
    // The name a request built at `builtAt`, naming the document `named`, finds it by at the
    // service when it goes now: the cached document's while no rename or save of this session
    // waits to come back (another client's rename shows at once then), else `named` as the
    // refusals since left it.
    std::string nameWhenItGoes(std::uint64_t id, const std::string& named,
                               std::uint64_t builtAt) const;
    // This session's move of the item into `destination` was carried out.
    void ownMoveCarriedOut(std::uint64_t id, std::uint64_t destination);
    // A rename of the object to `refused` was refused and it is named `nameBack` again:
    // requests built while the rename was out name the object `refused`, and go with
    // `nameBack` instead (the service names a moved document by its name, and would take
    // another document of that name; a save would give it the refused name).
    void noteRefusedRename(std::uint64_t id, const std::string& refused, const std::string& nameBack);
    // The name the service holds of the item once a request built at `builtAt` that set it
    // (named it `named`) is refused: another client's rename told since, which the refused
    // request did not replace, or else `named` as `nameBeforeRefusedRename` gives it. A cache
    // that did not hold the item when that rename was told (a clearing) has nothing else of it.
    std::string nameAfterRefusal(std::uint64_t id, const std::string& named,
                                 std::uint64_t builtAt) const;
    // The name a request built at `builtAt` names the object by once the refusals applied
    // since are.
    std::string nameBeforeRefusedRename(std::uint64_t id, const std::string& named,
                                        std::uint64_t builtAt) const;
    // An object made under the name of the cached object `heldId` stands for it; the service
    // made a new document instead, `newId` (another client had renamed or removed the held one
    // meanwhile). Key values saved through the object from the creation, built at
    // `creationBuiltAt`, until its answer were meant for the document the creation made.
    void noteNewDocumentFor(std::uint64_t heldId, std::uint64_t newId,
                            std::uint64_t creationBuiltAt);
    // The document a save through `id` built at `builtAt` means: `id`, unless such a
    // creation was out then.
    std::uint64_t documentMeant(std::uint64_t id, std::uint64_t builtAt) const;
    // The item, just made by this session, is one of its container's arrivals (see
    // CrossingLog::arrived).
    void noteLocalArrival(std::uint64_t id);
    // The request that brought the item where the cache holds it was answered (see
    // CrossingLog::arrivalAnswered).
    void arrivalAnswered(std::uint64_t id);
    // Held while a load's answer is merged, from before its request's record is taken: the
    // arrivals that load may have missed stay until it has listed them.
    class Merging {
    public:
        Merging(CachedItems& cache, std::uint64_t builtAt);
        ~Merging();
        Merging(const Merging&) = delete;
        Merging& operator=(const Merging&) = delete;

    private:
        CachedItems& cache_;
        std::uint64_t builtAt_;
    };
    // Whether a removal of the item by this session is out.
    bool removalOut(std::uint64_t id) const;
    // Whether such a removal came after a request built at `builtAt` (0: whether there was
    // one at all).
    bool removedAfter(std::uint64_t id, std::uint64_t builtAt) const;
    // Whether the latest removal of the item remembered was this session's, learnt from its
    // answer (one the ports told came after every change they told before it).
    bool removedByThisSession(std::uint64_t id) const;
    // Whether the cache let the item go with a container the service removed (restored since
    // or not): the session knew the item, and hears another client's removal of it.
    bool wentWithRemovedContainer(std::uint64_t id) const;
    // Whether the service holds `parentId`, or a container above it, removed now (not given
    // back since): what lies there is out of reach (removalAboveLocked).
    bool removedAbove(std::uint64_t parentId) const;
    // The service refused a removal of this session: its record ends (the earliest of the
    // item's that is out), whether or not the cache still holds the item (an earlier removal
    // of it, answered first, took it out).
    void removalRefused(std::uint64_t id);
    // Another client renamed the item, container or object, to `name`: a cached item takes
    // the name as another client's (ItemInternal::othersName), and a listing built before the
    // rename names the item so, whichever cache its answer lands in (CrossingLog::nameTold,
    // read where the merge takes a listing's records).
    void onRemoteItemRenamed(std::uint64_t id, const std::string& name);
    // A save of the document's data was pushed (another client's, or this session's own told
    // back): a cached document takes it (updateObjectMetaData), and a listing built before the
    // save holds the key values and name it told, whichever cache its answer lands in
    // (CrossingLog::keyValuesTold and nameTold, read where the merge takes a listing's records).
    void onRemoteDataSaved(const NIMB::Document& document);

    // ---- Kept for callers: the library itself never calls anything in this block.
    std::size_t itemsSize() const;
    // The containers in that container, then the objects.
    std::vector<std::shared_ptr<Item>> getChildren(std::uint64_t parentId) const;
    // Insert if absent, as the forms above.
    std::shared_ptr<Container> cacheContainerInternal(Container& container);
    std::shared_ptr<Object> cacheObjectInternal(Object& object);
    std::shared_ptr<Item> cacheKeyValue(const std::string& key, Object& object);
    // ---- End of the block kept for callers.

protected:
    std::shared_ptr<ItemInternal> findItemLocked(std::uint64_t id) const REQUIRES(itemMutex_);
    std::shared_ptr<ContainerInternal> insertContainerLocked(
        std::shared_ptr<ContainerInternal> container) REQUIRES(itemMutex_);
    std::shared_ptr<ObjectInternal> insertObjectLocked(std::shared_ptr<ObjectInternal> object)
        REQUIRES(itemMutex_);
    // The item now lies in `parentId` (see placed_).
    void notePlacementLocked(std::uint64_t parentId, std::uint64_t id) REQUIRES(itemMutex_);
    // An item of `parentId` left it or the cache: its id there is stale.
    void noteLeftLocked(std::uint64_t parentId) REQUIRES(itemMutex_);
    // Calls `visit` with each cached container, then each cached object, that lies in
    // `parentId` now, each once.
    template <typename Visit>
    void forEachPlacedLocked(std::uint64_t parentId, Visit visit) const REQUIRES(itemMutex_);
    // Calls `visit(at, object)` for the objects placed in `parentId` with exactly `name` whose
    // removal is not out, `at` being their place among the container's; in the order of
    // places within each of the index's two lists (those indexed under the name, then those
    // that had none when indexed). `visit` returns false to end the list it is reading.
    template <typename Visit>
    void forEachNamedLocked(std::uint64_t parentId, const std::string& name, Visit visit) const
        REQUIRES(itemMutex_);
    // The container the service removed, and has not given back, that an item lying in
    // `parentId` went with: the first container above the item the cache does not hold, when
    // the service removed it or it went with such a one; 0 when none is known.
    std::uint64_t removalAboveLocked(std::uint64_t parentId) const REQUIRES(itemMutex_);
    // An arrival is noted while no listing of the container lists it.
    void noteArrivalLocked(const std::shared_ptr<ItemInternal>& item) REQUIRES(itemMutex_);
    // The change that brought the item, a creation or a move, was answered.
    void markArrivalAnsweredLocked(const ItemInternal& item) REQUIRES(itemMutex_);
    // The arrivals of the filter's container whose change was answered after
    // a load built at `builtAt` (or not yet), which a whole first page of it lists whatever
    // the answer says; the container's arrivals are no longer noted afterwards.
    std::vector<std::shared_ptr<Item>> takeArrivalsLocked(const FilterInternal& filter,
                                                          std::uint64_t builtAt)
        REQUIRES(itemMutex_);
    // An item an answer lists that a local move or removal since took out of the listing's
    // container: the answer's total counts it, the service's will not.
    bool departedFrom(const FilterInternal& filter, const ItemInternal& item) const;
    bool departedFromLocked(const FilterInternal& filter, const ItemInternal& item) const
        REQUIRES(itemMutex_);

    mutable NIMB::Mutex itemMutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<ContainerInternal>> containers_
        GUARDED_BY(itemMutex_);
    std::unordered_map<std::uint64_t, std::shared_ptr<ObjectInternal>> objects_
        GUARDED_BY(itemMutex_);
    // Key-value entries by their entry identifier, so that each entry is one object in every
    // listing that holds it. Held weakly: an entry goes with the last listing or handle that
    // holds it, and the map is swept of those once it has doubled since its last sweep.
    std::unordered_map<std::string, std::weak_ptr<Item>> keyValues_ GUARDED_BY(itemMutex_);
    std::size_t keyValuesSwept_ GUARDED_BY(itemMutex_) = 0;  // entries left by the last sweep
    // What local edits and the service's removals an answer may have crossed.
    CrossingLog crossings_ GUARDED_BY(itemMutex_);
    // The ids of the items placed in each container, by container: a container's confirmation
    // re-parents, and its removal forgets, what lies in it alone, and a lookup by container
    // reads its items alone, however many items the cache holds. An item that moved on or
    // left the cache leaves its id behind until more than half of a container's ids are such;
    // every read checks that the id's item is cached and lies there.
    // A container in which objects are looked up by name (a creation there) indexes its
    // objects by the name each had when placed or when the index was made, with each one's
    // place in `ids`, so that the lookup reads the few of that name, not the container; an
    // item renamed in the container since (see ItemInternal::renameClock) has the index made
    // again, and every read checks the item as the walk over `ids` would. A rename elsewhere
    // leaves the index as it is (an item moves in under its name of the time: placed).
    struct PlacedNames {
        std::uint64_t renamesSeen = 0;
        // Flat: a creation asks for a name nothing has, among thousands, on the caller's thread.
        NIMB::FlatHashMap<std::string, std::vector<std::pair<std::size_t, std::uint64_t>>> byName;
    };
    struct Placed {
        std::vector<std::uint64_t> ids;
        std::size_t left = 0;
        // None until the first lookup by name; made by lookups, which hold the lock.
        mutable std::unique_ptr<PlacedNames> names;
    };
    // The index of `placed`, the items placed in `parentId`, by name, made (again) where it is
    // missing or stale.
    const PlacedNames& placedNamesLocked(std::uint64_t parentId, const Placed& placed) const
        REQUIRES(itemMutex_);
    std::unordered_map<std::uint64_t, Placed> placed_ GUARDED_BY(itemMutex_);

    // Set once by the hub before the cache is shared.
    ObjectUpdater* updater_ = nullptr;
};

}  // namespace VTN
