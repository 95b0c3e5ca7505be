#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/cache/CacheRemovals.h"
#include "records/ItemFilter.h"
#include "threads/Mutex.h"

namespace NIMB {
class DataService;
class ItemEventProtocol;
class Operation;
}  // namespace NIMB

namespace VTN {

class ItemInternal;
class OldestRequestOut;
class QueuedOperationsManager;

// The session's in-memory store, as the rest of the library uses it: the item store
// (CachedItems), the listings and their merge (CachedListings) and the removals
// (CacheRemovals), with what joins them to the session: the data services, the pending queue,
// the changes the push ports tell, the ids the service confirms, and what a clearing carries
// over to the cache that replaces this one.
//
// The requests it builds (loads of listings and key values, document sessions) it hands back
// unsent: the hub records and sends them as it sends every request.
//
// Safe for concurrent use. `ownChangesTurn_` is taken before every other lock of the cache;
// the item store's lock before the listings' (CachedListings).
class DirectoryCache : public CacheRemovals {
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
    void setOpWithoutIdsQueue(QueuedOperationsManager* queue);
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
        std::size_t removedHolding = 0;
        std::size_t wentWith = 0;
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
    // One of this session's changes of the item came back on the push ports, `name` the
    // item's name after it: the item that waits for it is the cached one, else the one a
    // removal took out of the cache while it waited (which a restore told later hands its
    // waiting changes on from). Where no request of that kind is the next one an item here
    // waits for (the cache was cleared after the request was made, and the request waits on
    // an item of the old cache; or it was refused, or its answer lost, before the ports told
    // it), what the ports tell is the service's at this place among the others' changes: a
    // rename's name is taken as another client's would be (onRemoteItemRenamed).
    void ownChangeShown(std::uint64_t id, ServiceOrder::Shown kind, const std::string& name);
    // Held while one of this session's changes the ports tell is placed (whether a request
    // waits for it, and on which item), and while an answer moves the changes still waiting
    // from one item to another (a restore's success caches the container again in place of
    // the one cached at the call). Either sees the waiting changes on one item, before they
    // move or after, never on neither: a change told in between would be lost, and the
    // request it tells would wait for good, keeping another client's later rename out.
    // Taken before every other lock of the cache.
    NIMB::Mutex& ownChangesTurn() const RETURN_CAPABILITY(ownChangesTurn_) { return ownChangesTurn_; }
    // Re-keys one item from its temporary id to its server id and marks the id confirmed.
    // When the new id is cached already, that entry stays. False when the old id is absent.
    bool updateContainerId(std::uint64_t oldId, std::uint64_t newId);
    bool updateObjectId(std::uint64_t oldId, std::uint64_t newId);
    // Every cached item in `oldId` now names `newId` as its parent. Listings are not touched.
    void updateItemParentIds(std::uint64_t oldId, std::uint64_t newId);
    // Changes in the cache only, nothing is sent. An item that is not cached is skipped.
    void moveItem(std::uint64_t id, std::uint64_t newParentId, std::uint64_t oldParentId);
    void confirmPlace(std::uint64_t id, std::uint64_t parentId, std::uint64_t builtAt);
    // The way back from moveItem when the server refused the move (or to where another
    // client's move, made before it at the service, left the item): the item returns to
    // `parentId`, and the listings' totals are what they were before (each move lowers the
    // total of the listings it leaves and raises those of the listings it joins). The service
    // held it there all along: it is no arrival (see CrossingLog::arrived).
    void moveItemBack(std::uint64_t id, std::uint64_t parentId, std::uint64_t fromParentId);
    void renameItem(std::uint64_t id, const std::string& name);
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
    // The web-service filter a load of this query sends. A filter whose sort field was never
    // set sends none.
    static NIMB::ItemFilter filterConverter(const FilterInternal& filter);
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

    // ---- Kept for callers: the library itself never calls anything in this block.
    // renameItem with the record's id and name.
    void renameDocument(const NIMB::Document& document);
    // ---- End of the block kept for callers.

private:
    // updateContainerId and updateObjectId, on the map of their kind.
    template <typename Map>
    bool updateIdLocked(Map& map, std::uint64_t oldId, std::uint64_t newId) REQUIRES(itemMutex_);
    void rekeyRemovalLocked(std::uint64_t oldId, std::uint64_t newId) REQUIRES(itemMutex_);

    mutable NIMB::Mutex ownChangesTurn_ ACQUIRED_BEFORE(itemMutex_);
    // Set once by the hub before the cache is shared.
    DataServices* services_ = nullptr;
    QueuedOperationsManager* pending_ = nullptr;
};

}  // namespace VTN
