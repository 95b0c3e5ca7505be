#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "containers/FlatHashMap.h"
#include "internal/cache/CrossingLog.h"
#include "internal/items/ItemInternal.h"
#include "internal/queries/FilterInternal.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "records/ItemFilter.h"
#include "records/Tag.h"
#include "threads/Mutex.h"

namespace NIMB {
class DataService;
class ItemEventProtocol;
class Operation;
}  // namespace NIMB

namespace VTN {

class Container;
class ContainerInternal;
class Item;
class ItemInternal;
class Object;
class ObjectInternal;
class ObjectUpdater;
class OldestRequestOut;
class QueryResult;
class QueryResultInternal;
class QueuedOperationsManager;

// The session's in-memory store: every container and object it has loaded or created, keyed
// by id, the listings (live query results) of folder-and-document and key-value queries, and
// the objects built from tag records. Cached items are the very objects callers hold, so a
// change made here is seen by every holder and every listing at once. Nothing is evicted.
// Absence is answered with an empty pointer or false; nothing here reports an error.
//
// Inserting keeps what is there: an id that is cached already keeps its item, and the
// operation hands that one back.
//
// A removal the service made takes with it what the cache knew to lie inside the item: the
// items below it, the listings of it and of the containers below it, and what was noted
// about their arrivals. What is kept of items gone is bounded, so a session that runs for
// days holds what the service holds and no more.
//
// The requests it builds (loads of listings and key values, document sessions) it hands back
// unsent: the hub records and sends them as it sends every request.
//
// Safe for concurrent use. `itemMutex_` guards the three maps, `crossings_` and `placed_`,
// `listingMutex_` the two listing lists; when both are held, `itemMutex_` is taken first. Listings and items lock
// themselves and are only ever called with these locks held, never the other way round.
class DirectoryCache {
public:
    using DataServices = std::map<std::int32_t, NIMB::DataService*>;

    // Keys of the data services the hub registers.
    static constexpr std::int32_t kListingService = 0;
    static constexpr std::int32_t kDocumentService = 4;
    static constexpr std::int32_t kFolderService = 8;
    static constexpr std::int32_t kTagService = 16;
    static constexpr std::int32_t kFavoriteService = 64;

    DirectoryCache();
    ~DirectoryCache();

    DirectoryCache(const DirectoryCache&) = delete;
    DirectoryCache& operator=(const DirectoryCache&) = delete;

    // Wiring, once after construction; none is owned.
    void setServices(DataServices* services);
    void setObjectUpdater(ObjectUpdater* updater);
    void setOpWithoutIdsQueue(QueuedOperationsManager* queue);
    // The session's requests out (ChangeManager::oldestOut): what the cache keeps for answers
    // still to come goes once none can cross it. Not wired: kept, bounded.
    void setRequestsOut(std::shared_ptr<const OldestRequestOut> requestsOut);
    // Hands `operation` (owned from here) to the pending queue, which sends it, holds it or
    // answers it at once: the managers' way there. Without one (a cache not wired to a
    // session) nothing could ever release a held request, so it goes out rather than wait for
    // ever.
    void sendOrHold(NIMB::Operation* operation);
    // The data service the hub registered under `key` (kListingService, ...); empty when none.
    NIMB::DataService* service(std::int32_t key) const;

    // The server id the service gave `id` when it was a temporary id confirmed since; `id`
    // itself otherwise. A caller may read a temporary id just before its confirmation and
    // name it just after, when the lookups know the item by its server id alone.
    std::uint64_t confirmedId(std::uint64_t id) const;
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
    // How many entries each of the cache's maps, lists and records holds, to tell whether
    // anything stays that the service no longer holds.
    struct Footprint {
        std::size_t containers = 0;
        std::size_t objects = 0;
        std::size_t keyValues = 0;
        std::size_t listings = 0;
        std::size_t keyValueListings = 0;
        std::size_t removing = 0;
        std::size_t removed = 0;
        std::size_t refusedMoves = 0;
        std::size_t movedElsewhere = 0;
        std::size_t renamedElsewhere = 0;
        std::size_t savedElsewhere = 0;
        std::size_t refusedRenames = 0;
        std::size_t newDocuments = 0;
        std::size_t arrivals = 0;  // entries, over every container
        std::size_t arrivalsAnswered = 0;
        std::size_t restoring = 0;
        std::size_t merging = 0;
        std::size_t placed = 0;    // ids, over every container
        // This session's requests about cached items not back on the push ports yet.
        std::size_t ownRequestsAwaited = 0;
    };
    Footprint footprint() const;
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
    // A handle taken before the cache was cleared names an item this cache has not met. The
    // service knows it by its server id, so the cache takes it again: the caller's own
    // container or object, or, for an object no shared pointer owns, a copy reaching the
    // session through `updater`. True when it did (the caller may let it go again on a
    // refusal); false for a temporary id, an item the cache holds, or a container no shared
    // pointer owns.
    bool cacheAgain(Item& item, ObjectUpdater* updater);
    // For a cache that replaces `old` (a clearing): the removals out and what the service
    // removed, which handles kept from before may still name, and the items this session
    // moved or made into a container with their arrivals, which a listing read by the
    // service before the change and answered into this cache does not list; and the refusals,
    // other clients' moves and new documents that requests still waiting follow when they go.
    // Returns the removals it carried as out: by item, the tick each was asked at.
    using RemovalsOut = std::unordered_map<std::uint64_t, std::vector<std::uint64_t>>;
    RemovalsOut carryRecordsFrom(const DirectoryCache& old);
    // Ends here each carried removal that `old` saw answered since `carryRecordsFrom`, before
    // this cache was in place (no answer will come to this cache for it), as its answer would
    // have: one the service carried out leaves the item removed at the service here too. One
    // its answer ended here already is not ended again.
    void endRemovalsAnsweredIn(const DirectoryCache& old, const RemovalsOut& carried);
    // A restore of the container is asked for: the cache shows it, and what went with it,
    // as the service's again until the answer.
    void restoreAsked(std::uint64_t id);
    // The answer to a restore of the container built at `builtAt`. True when the service
    // holds the container again: it succeeded, and no removal the restore did not follow
    // (another client's, pushed meanwhile) came since. Otherwise the container is removed
    // at the service: it leaves the cache with what lay inside, and the removal records the
    // restore set aside are back.
    bool restoreAnswered(std::uint64_t id, std::uint64_t builtAt, bool succeeded);
    // The push ports told of the container as added while the cache remembers the service
    // removing it: another client restored it. The service holds it again with what went with
    // it (nothing inside a removed container changes), so an answer is no longer read against
    // that removal: a listing the service read after the restore lists what it holds.
    // Returns the container as the cache held it when the removal took it out, if a change of
    // this session was still to be told then: that change came after the restore at the
    // service, and stands over what the restore tells (ItemInternal::takeOwnChangesFrom).
    std::shared_ptr<ItemInternal> restoredElsewhere(std::uint64_t id);
    // One of this session's changes of the item came back on the push ports, `name` the
    // item's name after it: the item that waits for it is the cached one, else the one a
    // removal took out of the cache while it waited (which a restore told later hands its
    // waiting changes on from). Where no item here waits for a change of this session (the
    // cache was cleared after the request was made, and the request waits on an item of the
    // old cache), what the ports tell is the service's at this place among the others'
    // changes: a rename's name is taken as another client's would be (onRemoteItemRenamed).
    void ownChangeShown(std::uint64_t id, ServiceOrder::Shown kind, const std::string& name);
    // Held while one of this session's changes the ports tell is placed (whether a request
    // waits for it, and on which item), and while an answer moves the changes still waiting
    // from one item to another (a restore's success caches the container again in place of
    // the one cached at the call). Either sees the waiting changes on one item, before they
    // move or after, never on neither: a change told in between would be lost, and the
    // request it tells would wait for good, keeping another client's later rename out.
    // Taken before every other lock of the cache.
    NIMB::Mutex& ownChangesTurn() const RETURN_CAPABILITY(ownChangesTurn_) { return ownChangesTurn_; }
    std::shared_ptr<Item> cacheKeyValuePtr(const std::string& key, std::shared_ptr<Object> object);

    // Insert if absent, then place the cached item in every listing of its container that
    // takes it (not one kept for a path lookup), at its place in the service's order, counted
    // in its total when the listing did not hold it: the `counted` flags below are not used.
    std::shared_ptr<Container> addContainer(Container& container);
    // Returns the given container, which is not the cached one when the id was cached before.
    std::shared_ptr<Container> addContainerPtr(std::shared_ptr<Container> container,
                                               bool counted);
    std::shared_ptr<Container> addFolder(const NIMB::Folder& folder, bool unused);
    std::shared_ptr<Object> addObjectPtr(std::shared_ptr<Object> object, bool counted);
    // In every listing that takes it and does not list it, an item of the same name and
    // parent is replaced by the cached one, so the total stays as it was: a document made
    // under a taken name replaces the one that held it.
    std::shared_ptr<Object> addOrReplaceObjectPtr(std::shared_ptr<Object> object, bool counted);

    // Server records onto cached items; an id that is not cached changes nothing. The "as of"
    // forms take a record that answers a request built at `builtAt` (ItemInternal::editClock):
    // a name, place or key values the session edited after that stay as edited. A record that
    // gives the item another parent moves it between the listings as any move does, whatever
    // answer carried it (a listing's, a creation's, an upload's, a pushed one).
    std::shared_ptr<ObjectInternal> updateObject(const NIMB::Document& document, bool unused);
    std::shared_ptr<ContainerInternal> updateContainerAsOf(const NIMB::Folder& folder,
                                                           std::uint64_t builtAt);
    std::shared_ptr<ObjectInternal> updateObjectAsOf(const NIMB::Document& document,
                                                     std::uint64_t builtAt);
    // Another client's save of the document's data (key values, name as its client knew it,
    // length, times): a cached document takes it; whether the key values are taken (not when
    // a save of this session made after it is still out).
    bool updateObjectMetaData(const NIMB::Document& document);
    std::shared_ptr<ContainerInternal> getOrCreateContainerInternal(const NIMB::Folder& folder);
    std::shared_ptr<ObjectInternal> getOrCreateObjectInternal(const NIMB::Document& document);

    // Re-keys one item from its temporary id to its server id and marks the id confirmed.
    // When the new id is cached already, that entry stays. False when the old id is absent.
    bool updateContainerId(std::uint64_t oldId, std::uint64_t newId);
    bool updateObjectId(std::uint64_t oldId, std::uint64_t newId);
    // Every cached item in `oldId` now names `newId` as its parent. Listings are not touched.
    void updateItemParentIds(std::uint64_t oldId, std::uint64_t newId);
    // Every cached item whose owner is 0 (made before the user was known) takes `ownerId`.
    void giveOwnerlessItemsTo(std::uint64_t ownerId);

    // Changes in the cache only, nothing is sent. An item that is not cached is skipped.
    void moveItem(std::uint64_t id, std::uint64_t newParentId, std::uint64_t oldParentId);
    // The success of a request built at `builtAt` that asked for this name, container or key
    // values: the item takes them again (an answer that crossed the request may have put the
    // old ones back) unless a later local edit changed them, and no answer asked for before
    // this success changes them afterwards. For a name or key values of an item the cache does
    // not hold (cleared since the request was made), a listing built before the success and
    // merged here takes them (CrossingLog::nameTold, keyValuesTold).
    void confirmName(std::uint64_t id, const std::string& name, std::uint64_t builtAt);
    void confirmPlace(std::uint64_t id, std::uint64_t parentId, std::uint64_t builtAt);
    void confirmKeyValues(std::uint64_t id, NIMB::KeyValueMap values, std::uint64_t builtAt);
    // The answer of a request made after the removal of a container above the item is in: an
    // item the removal left in the cache for that answer alone goes, as the service holds it
    // in no live container. One a move of this session still to come back keeps there stays
    // for that move's answer.
    void letGoIfInRemovedContainer(std::uint64_t id);
    // A move of the item into `destination` was refused and undone: requests built while it
    // was out name `destination` as the item's place, and go with `parentId` instead.
    void noteRefusedMove(std::uint64_t id, std::uint64_t destination, std::uint64_t parentId);
    // The place a request built at `builtAt` names the item by once the refusals applied
    // since are: `named`, unless it is the destination of a move refused after that.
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
        Merging(DirectoryCache& cache, std::uint64_t builtAt);
        ~Merging();
        Merging(const Merging&) = delete;
        Merging& operator=(const Merging&) = delete;

    private:
        DirectoryCache& cache_;
        std::uint64_t builtAt_;
    };
    // The way back from moveItem when the server refused the move (or to where another
    // client's move, made before it at the service, left the item): the item returns to
    // `parentId`, and the listings' totals are what they were before (each move lowers the
    // total of the listings it leaves and raises those of the listings it joins). The service
    // held it there all along: it is no arrival (see CrossingLog::arrived).
    void moveItemBack(std::uint64_t id, std::uint64_t parentId, std::uint64_t fromParentId);
    void renameItem(std::uint64_t id, const std::string& name);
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
    // Whether a removal of the item by this session is out.
    bool removalOut(std::uint64_t id) const;
    // Whether such a removal came after a request built at `builtAt` (0: whether there was
    // one at all).
    bool removedAfter(std::uint64_t id, std::uint64_t builtAt) const;
    // Whether the latest removal of the item remembered was this session's, learnt from its
    // answer (one the ports told came after every change they told before it).
    bool removedByThisSession(std::uint64_t id) const;
    // The answer to this session's creation of an item, built at `builtAt`: the service made
    // it, now `id`, in `containerId`. The cache keeps what this session is making through
    // the removal of a container it lies in, so that the answer finds it; when the service
    // removed that container, or one above it, after the request was built, the item was
    // made before and went with it, and the cache lets it go now as it would have then (as a
    // listing's answer asks, CrossingLog::goneAfter). Whether the item stays.
    bool keepsCreatedItem(std::uint64_t id, std::uint64_t containerId, std::uint64_t builtAt);
    // A document made under the object's name took its place in the listings, and the service
    // made it beside the object instead: the object is listed again where the cache holds it
    // now, unless the cache let it go or this session's removal of it is out.
    void listAgain(std::uint64_t objectId);
    // Whether the cache let the item go with a container the service removed (restored since
    // or not): the session knew the item, and hears another client's removal of it.
    bool wentWithRemovedContainer(std::uint64_t id) const;
    // From every listing of the parent; the maps keep it until the removal's answer, and no
    // answer lists it in the cache's listings meanwhile.
    void removeItemFromDirectories(std::uint64_t parentId, std::uint64_t id);
    // The service refused a removal of this session: its record ends (the earliest of the
    // item's that is out), whether or not the cache still holds the item (an earlier removal
    // of it, answered first, took it out).
    void removalRefused(std::uint64_t id);
    // Lists the item again in every listing of that container that takes it, counted: the
    // way back from removeItemFromDirectories when the server refused the removal. A later
    // removal of the item still out keeps it out of them.
    void returnItemToDirectories(std::uint64_t parentId, const std::shared_ptr<Item>& item);

    // The one place that decides whether the cache can answer a filter as the service would:
    // a plain listing of one container (no text, search, path or deleted items; containers,
    // objects or both; by title, by time updated or in no order) that does not bypass the
    // cache and is not read through a subscription. Anything else goes to the service.
    bool answersExactly(const FilterInternal& filter) const;
    // True, with `result` set to the service's page for the filter, when `answersExactly`
    // holds and the filter's listing holds its whole container: the listing itself when the
    // page is all of it, else a result of that page alone. Otherwise false; a listing is made
    // for a first page the cache may keep, so that what changes while it loads reaches it.
    bool answer(const FilterInternal& filter, std::shared_ptr<QueryResult>& result);
    // The cache's listing a first page's answer fills (made when there was none), or empty
    // when the cache keeps no listing of the filter: the answer is then the page alone.
    std::shared_ptr<QueryResult> listingToFill(const FilterInternal& filter);
    // The service a load of the filter goes through, as its container needs: the favourites
    // service below a subscription of another user, where the container's subscription state
    // is copied into `filter` so that the answer carries it on; the listing service otherwise.
    NIMB::DataService* listingService(FilterInternal& filter) const;
    // A load of the filter through `service` under the operation id `id`, unsent: the caller
    // records it and hands it to the pending queue.
    static std::unique_ptr<NIMB::Operation> loadOperation(std::uint64_t id,
                                                          NIMB::DataService* service,
                                                          const FilterInternal& filter,
                                                          NIMB::ItemEventProtocol* delegate);

    // Listings. `get` answers whether the filter's page is loaded and always leaves `result`
    // at the filter's listing, made (and appended) when there was none.
    bool get(const FilterInternal& filter, std::shared_ptr<QueryResult>& result);
    // Whether a key-value listing existed; `result` is left at it, made when there was none.
    bool getKeyValues(const FilterInternal& filter, std::shared_ptr<QueryResult>& result);

    // The web-service filter a load of this query sends. A filter whose sort field was never
    // set sends none.
    static NIMB::ItemFilter filterConverter(const FilterInternal& filter);

    // Merging a load's answer into the cache and into the query's listing (a cache listing,
    // or a result of the page alone). The page of the filter is recorded and the total
    // replaced (not added to); each record updates the item
    // cached under its id or is cached as a new item, the item learns where it lies below the
    // subscription the load went through, and the batch is added to the listing, where items
    // already listed stay once. Items the answer no longer lists stay. A load built at
    // `builtAt` (ItemInternal::editClock) predates the local edits after it: such an edit's name,
    // parent and key values stay, and an item moved or removed by one is not listed again
    // (the default takes the answer as newer than every edit). Containers and objects
    // from the answer are confirmed (their ids are the server's); the objects-only form
    // confirms only the objects it newly caches. A listing that is not the cache's own kind
    // is left alone. The documents are used up as their items are made (a large first load
    // holds each document's texts once, and the records are gone before the listing grows).
    void addItems(const FilterInternal& filter, const std::shared_ptr<QueryResult>& result,
                  const std::vector<NIMB::Folder>& folders, std::uint64_t total,
                  std::uint64_t builtAt = ItemInternal::kAfterEveryEdit);
    void addItems(const FilterInternal& filter, const std::shared_ptr<QueryResult>& result,
                  const std::vector<NIMB::Folder>& folders,
                  std::vector<NIMB::Document> documents, std::uint64_t total,
                  std::uint64_t builtAt = ItemInternal::kAfterEveryEdit);
    void addItems(const FilterInternal& filter, const std::shared_ptr<QueryResult>& result,
                  std::vector<NIMB::Document> documents, std::uint64_t total,
                  std::uint64_t builtAt = ItemInternal::kAfterEveryEdit);
    // Tags become objects cached by their entry identifier, never in the object map.
    void addKeyValues(const FilterInternal& filter, const std::shared_ptr<QueryResult>& result,
                      const std::vector<NIMB::Tag>& tags, std::uint64_t total);
    // Below a subscribed container, an item's place is the load's subscribe path followed by
    // its name, and "/" after a container, so that listing it goes through the subscription
    // again. A load without a subscribe path, or an item of another class, changes nothing.
    static void addSubscribeState(const FilterInternal& filter,
                                  const std::shared_ptr<Container>& container);
    static void addSubscribeState(const FilterInternal& filter,
                                  const std::shared_ptr<Object>& object);

    // A request for a document session of the object, through the document service, under
    // the operation id `id`, unsent: it names both ids, so it waits while either is temporary.
    std::unique_ptr<NIMB::Operation> objectSessionOperation(std::uint64_t id,
                                                            std::uint64_t containerId,
                                                            std::uint64_t objectId,
                                                            std::uint64_t userId,
                                                            NIMB::ItemEventProtocol* delegate) const;
    // A move another client made, of a container or an object: the cached item takes the new
    // parent (its old parent is remembered) and moves between the listings as moveItem moves
    // it. The service made the move before it told of it, so a whole first page of the new
    // container whose load was built before then lists the item whatever its answer says.
    // False when the item is not cached, is there already (an answer read after the move
    // cached it there first: the listings there that lack it take it), or a move of this
    // session made after it has not come back (it is kept, not applied).
    bool onRemoteItemMoved(std::uint64_t newParentId, std::uint64_t itemId);
    // The same for an item the cache does not hold: an object the cache let go with a
    // container the service removed, which another client moved out of it, or a container
    // the cache never held (what lies inside it, reached by its id, moves with it). Cached
    // where it went, as a move there: an answer read before the move does not put it back.
    // Returns what is cached.
    std::shared_ptr<ItemInternal> onRemoteMoveOut(std::shared_ptr<ItemInternal> item);
    // Another client made the item, cached now, or restored it: the service made it before it
    // told of it, so it is an arrival answered then, as another client's move is. A whole
    // first page of its container whose load was built before lists it whatever the answer
    // says, into this cache or one that replaces it, whose listing of that page was made
    // after the change.
    void onRemoteItemAdded(std::uint64_t id);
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
    // Insert if absent, then listed, as addContainer.
    std::shared_ptr<Object> addObject(Object& object, bool counted);
    std::shared_ptr<Object> addDocument(const NIMB::Document& document, bool unused);
    // removeItem, then addContainer.
    void replaceContainer(Container& container);
    // As addOrReplaceObjectPtr. A container of the same name is another container, so the
    // cache lists an answer's container beside it instead (updateContainerAsOf).
    std::shared_ptr<Container> addOrReplaceContainerPtr(std::shared_ptr<Container> container,
                                                        bool counted);
    // A server record onto the cached container, as updateObject.
    std::shared_ptr<ContainerInternal> updateContainer(const NIMB::Folder& folder);
    // renameItem with the record's id and name.
    void renameDocument(const NIMB::Document& document);
    // From both maps alone; the listings keep it.
    void removeItemFromCache(std::uint64_t id);
    // removeItem with the item's parent and id.
    void removeFolder(const NIMB::Folder& folder);
    void removeContainer(const Container& container);
    std::shared_ptr<QueryResult> getDirectory(const FilterInternal& filter) const;
    // The first listing that lists that container.
    std::shared_ptr<QueryResult> getDirectory(std::uint64_t dataId) const;
    std::shared_ptr<QueryResult> getKeyValueDirectory(const FilterInternal& filter) const;
    // A new listing built from `result`, put in no list.
    static std::shared_ptr<QueryResult> add(const QueryResult& result);
    // ---- End of the block kept for callers.

private:
    using Listings = std::list<std::shared_ptr<QueryResultInternal>>;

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
    // The container the service removed, and has not given back, that an item lying in
    // `parentId` went with: the first container above the item the cache does not hold, when
    // the service removed it or it went with such a one; 0 when none is known.
    std::uint64_t removalAboveLocked(std::uint64_t parentId) const REQUIRES(itemMutex_);
    // updateContainerId and updateObjectId, on the map of their kind.
    template <typename Map>
    bool updateIdLocked(Map& map, std::uint64_t oldId, std::uint64_t newId) REQUIRES(itemMutex_);
    void rekeyRemovalLocked(std::uint64_t oldId, std::uint64_t newId) REQUIRES(itemMutex_);
    // A record gave the cached item another parent than `parentBefore`: it moves between the
    // listings, as any move does.
    void followParentChange(std::uint64_t id, std::uint64_t parentBefore);
    // The item leaves every listing of its old parent and joins every listing of the new one.
    void moveLocked(const std::shared_ptr<ItemInternal>& item, std::uint64_t newParentId,
                    std::uint64_t oldParentId) REQUIRES(itemMutex_) EXCLUDES(listingMutex_);
    // An arrival is noted while no listing of the container lists it.
    void noteArrivalLocked(const std::shared_ptr<ItemInternal>& item) REQUIRES(itemMutex_);
    // Marks what a success applies again as an edit of the item, so that no answer asked for
    // before the success changes it afterwards.
    void markConfirmedLocked(ItemInternal& item, ItemInternal::Edit edit) REQUIRES(itemMutex_);
    // The change that brought the item, a creation or a move, was answered.
    void markArrivalAnsweredLocked(const ItemInternal& item) REQUIRES(itemMutex_);
    // The arrivals of the filter's container whose change was answered after
    // a load built at `builtAt` (or not yet), which a whole first page of it lists whatever
    // the answer says; the container's arrivals are no longer noted afterwards.
    std::vector<std::shared_ptr<Item>> takeArrivalsLocked(const FilterInternal& filter,
                                                          std::uint64_t builtAt)
        REQUIRES(itemMutex_);
    std::shared_ptr<QueryResultInternal> findListingLocked(const FilterInternal& filter) const
        REQUIRES(listingMutex_);
    // Whether the listing knows the update times its order needs
    // (a listing by another order always does).
    bool timesKnownLocked(const QueryResultInternal& listing) const
        REQUIRES(itemMutex_, listingMutex_);
    // An item an answer lists that a local move or removal since took out of the listing's
    // container: the answer's total counts it, the service's will not.
    bool departedFrom(const FilterInternal& filter, const ItemInternal& item) const;
    bool departedFromLocked(const FilterInternal& filter, const ItemInternal& item) const
        REQUIRES(itemMutex_);

    // Every change that lists an item goes through these: every listing that takes the item
    // gets it at its place.
    void placeInListings(const std::shared_ptr<Item>& item, bool counted)
        EXCLUDES(listingMutex_);
    void placeInListingsLocked(const std::shared_ptr<Item>& item) REQUIRES(listingMutex_);
    void replaceInListings(const std::shared_ptr<Item>& item, bool counted);

    // The merge step of addItems, for folders or documents alike (ListingMerge.h): each
    // record's cached item joins the batch. A list handed over (the documents) is released
    // record by record as it is merged, and itself when the merge ends. An item the merge
    // finds cached is confirmed only with `confirmUpdated`; one it newly caches always is.
    // `departed` counts the records of items a local edit since took out of the container.
    template <typename Records>
    void mergeRecords(const FilterInternal& filter, Records&& records, bool confirmUpdated,
                      std::uint64_t builtAt, std::vector<std::shared_ptr<Item>>& batch,
                      std::uint64_t& departed);
    // Records the page and total and adds the batch to the listing, telling items apart by
    // id, or by identity for items without ids of their own. A cache listing learns whether
    // it now holds its whole container.
    void addBatch(const FilterInternal& filter, const std::shared_ptr<QueryResult>& result,
                  std::uint64_t total, std::vector<std::shared_ptr<Item>> batch,
                  bool byIdentity = false,
                  std::uint64_t builtAt = ItemInternal::kAfterEveryEdit);
    // The merge itself, under the cache's locks; the caller forgets what only this load's
    // answer could still have crossed.
    void addBatchLocked(const FilterInternal& filter,
                        const std::shared_ptr<QueryResultInternal>& listing, bool exact,
                        std::uint64_t total, std::vector<std::shared_ptr<Item>> batch,
                        bool byIdentity, std::uint64_t builtAt)
        REQUIRES(itemMutex_, listingMutex_);

    mutable NIMB::Mutex ownChangesTurn_ ACQUIRED_BEFORE(itemMutex_);
    mutable NIMB::Mutex itemMutex_;
    mutable NIMB::Mutex listingMutex_ ACQUIRED_AFTER(itemMutex_);
    Listings listings_ GUARDED_BY(listingMutex_);
    Listings keyValueListings_ GUARDED_BY(listingMutex_);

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
    DataServices* services_ = nullptr;
    ObjectUpdater* updater_ = nullptr;
    QueuedOperationsManager* pending_ = nullptr;
};

}  // namespace VTN
