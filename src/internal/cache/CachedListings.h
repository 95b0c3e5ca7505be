#pragma once

#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <vector>

#include "internal/cache/CachedItems.h"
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
class QueryResult;
class QueryResultInternal;

// The cache's listings (live query results) of folder-and-document and key-value queries, over
// the item store: what each lists, the merge of a load's answer into it and into the items,
// the moves of items between them, and the answers the cache gives from them.
//
// Safe for concurrent use. `listingMutex_` guards the two listing lists; when both are held,
// `itemMutex_` is taken first. Listings lock themselves and are only ever called with these
// locks held, never the other way round.
class CachedListings : public CachedItems {
public:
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
    // A document made under the object's name took its place in the listings, and the service
    // made it beside the object instead: the object is listed again where the cache holds it
    // now, unless the cache let it go or this session's removal of it is out.
    void listAgain(std::uint64_t objectId);
    // From every listing of the parent; the maps keep it until the removal's answer, and no
    // answer lists it in the cache's listings meanwhile.
    void removeItemFromDirectories(std::uint64_t parentId, std::uint64_t id);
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
    // Listings. `get` answers whether the filter's page is loaded and always leaves `result`
    // at the filter's listing, made (and appended) when there was none.
    bool get(const FilterInternal& filter, std::shared_ptr<QueryResult>& result);
    // Whether a key-value listing existed; `result` is left at it, made when there was none.
    bool getKeyValues(const FilterInternal& filter, std::shared_ptr<QueryResult>& result);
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

    // ---- Kept for callers: the library itself never calls anything in this block.
    // Insert if absent, then listed, as addContainer.
    std::shared_ptr<Object> addObject(Object& object, bool counted);
    std::shared_ptr<Object> addDocument(const NIMB::Document& document, bool unused);
    // As addOrReplaceObjectPtr. A container of the same name is another container, so the
    // cache lists an answer's container beside it instead (updateContainerAsOf).
    std::shared_ptr<Container> addOrReplaceContainerPtr(std::shared_ptr<Container> container,
                                                        bool counted);
    // A server record onto the cached container, as updateObject.
    std::shared_ptr<ContainerInternal> updateContainer(const NIMB::Folder& folder);
    std::shared_ptr<QueryResult> getDirectory(const FilterInternal& filter) const;
    // The first listing that lists that container.
    std::shared_ptr<QueryResult> getDirectory(std::uint64_t dataId) const;
    std::shared_ptr<QueryResult> getKeyValueDirectory(const FilterInternal& filter) const;
    // A new listing built from `result`, put in no list.
    static std::shared_ptr<QueryResult> add(const QueryResult& result);
    // ---- End of the block kept for callers.

protected:
    // Whether a listing of `filter` lists the item: a listing kept for a path lookup lists no
    // container's items.
    static bool takesItem(const FilterInternal& filter, const Item& item);

    using Listings = std::list<std::shared_ptr<QueryResultInternal>>;
    // A record gave the cached item another parent than `parentBefore`: it moves between the
    // listings, as any move does.
    void followParentChange(std::uint64_t id, std::uint64_t parentBefore);
    // The item leaves every listing of its old parent and joins every listing of the new one.
    void moveLocked(const std::shared_ptr<ItemInternal>& item, std::uint64_t newParentId,
                    std::uint64_t oldParentId) REQUIRES(itemMutex_) EXCLUDES(listingMutex_);
    std::shared_ptr<QueryResultInternal> findListingLocked(const FilterInternal& filter) const
        REQUIRES(listingMutex_);
    // Whether the listing knows the update times its order needs
    // (a listing by another order always does).
    bool timesKnownLocked(const QueryResultInternal& listing) const
        REQUIRES(itemMutex_, listingMutex_);
    // Every change that lists an item goes through these: every listing that takes the item
    // gets it at its place.
    void placeInListings(const std::shared_ptr<Item>& item, bool counted)
        EXCLUDES(listingMutex_);
    void placeInListingsLocked(const std::shared_ptr<Item>& item) REQUIRES(listingMutex_);
    void replaceInListings(const std::shared_ptr<Item>& item, bool counted);
    // Every change that takes an item out of a container goes through this: every listing of
    // those containers lets it go, and counts it no more. (A listing of another container
    // keeps it: the item may lie there now.)
    void takeOutOfListingsLocked(std::uint64_t id, std::initializer_list<std::uint64_t> containerIds)
        REQUIRES(listingMutex_);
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

    mutable NIMB::Mutex listingMutex_ ACQUIRED_AFTER(itemMutex_);
    Listings listings_ GUARDED_BY(listingMutex_);
    Listings keyValueListings_ GUARDED_BY(listingMutex_);
};

}  // namespace VTN
