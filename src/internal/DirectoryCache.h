#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/FilterInternal.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "records/Tag.h"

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
// Safe for concurrent use. `itemMutex_` guards the three maps, `listingMutex_` the two
// listing lists; when both are held, `itemMutex_` is taken first. Listings and items lock
// themselves and are only ever called with these locks held, never the other way round. No
// lock is held while an operation is queued or handed to the pending queue.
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
    // The first object in that container with exactly that name (case matters).
    std::shared_ptr<ObjectInternal> objectInCache(std::uint64_t parentId,
                                                  const std::string& name) const;
    // The containers in that container, then the objects.
    std::vector<std::shared_ptr<Item>> getChildren(std::uint64_t parentId) const;
    std::size_t itemsSize() const;
    // Whether the id is cached and still temporary (not confirmed by the server).
    bool hasTemporaryId(std::uint64_t id) const;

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
    std::shared_ptr<Container> cacheContainerInternal(Container& container);
    std::shared_ptr<Object> cacheObjectInternal(Object& object);
    std::shared_ptr<Container> cacheContainerPtrInternal(std::shared_ptr<Container> container);
    std::shared_ptr<Object> cacheObjectPtrInternal(std::shared_ptr<Object> object);
    // Objects and containers only; other types are ignored.
    void cacheItemPtr(std::shared_ptr<Item> item);
    std::shared_ptr<Item> cacheKeyValue(const std::string& key, Object& object);
    std::shared_ptr<Item> cacheKeyValuePtr(const std::string& key, std::shared_ptr<Object> object);

    // Insert if absent, then place the cached item in the first listing that matches it.
    std::shared_ptr<Container> addContainer(Container& container);
    // Returns the given container, which is not the cached one when the id was cached before.
    std::shared_ptr<Container> addContainerPtr(std::shared_ptr<Container> container,
                                               bool counted);
    // The flag is not used: such items are never counted.
    std::shared_ptr<Container> addFolder(const NIMB::Folder& folder, bool unused);
    std::shared_ptr<Object> addObject(Object& object, bool counted);
    std::shared_ptr<Object> addObjectPtr(std::shared_ptr<Object> object, bool counted);
    std::shared_ptr<Object> addDocument(const NIMB::Document& document, bool unused);
    // In the first matching listing, an item of the same name and parent is replaced by the
    // cached one, so the total stays as it was.
    std::shared_ptr<Container> addOrReplaceContainerPtr(std::shared_ptr<Container> container,
                                                        bool counted);
    std::shared_ptr<Object> addOrReplaceObjectPtr(std::shared_ptr<Object> object, bool counted);
    void replaceContainer(Container& container);

    // Server records onto cached items; an id that is not cached changes nothing.
    std::shared_ptr<ContainerInternal> updateContainer(const NIMB::Folder& folder);
    std::shared_ptr<ObjectInternal> updateObject(const NIMB::Document& document, bool unused);
    void updateObjectMetaData(const NIMB::Document& document);
    std::shared_ptr<ContainerInternal> getOrCreateContainerInternal(const NIMB::Folder& folder);
    std::shared_ptr<ObjectInternal> getOrCreateObjectInternal(const NIMB::Document& document);

    // Re-keys one item from its temporary id to its server id and marks the id confirmed.
    // When the new id is cached already, that entry stays. False when the old id is absent.
    bool updateContainerId(std::uint64_t oldId, std::uint64_t newId);
    bool updateObjectId(std::uint64_t oldId, std::uint64_t newId);
    // Every cached item in `oldId` now names `newId` as its parent. Listings are not touched.
    void updateItemParentIds(std::uint64_t oldId, std::uint64_t newId);

    // Changes in the cache only, nothing is sent. An item that is not cached is skipped.
    void moveItem(std::uint64_t id, std::uint64_t newParentId, std::uint64_t oldParentId);
    void renameItem(std::uint64_t id, const std::string& name);
    void renameDocument(const NIMB::Document& document);
    // From every listing of the parent and from both maps.
    void removeItem(std::uint64_t parentId, std::uint64_t id);
    void removeItemFromCache(std::uint64_t id);
    // From the first listing of the parent only; the maps keep it.
    void removeItemFromDirectories(std::uint64_t parentId, std::uint64_t id);
    void removeFolder(const NIMB::Folder& folder);
    void removeContainer(const Container& container);

    // Object requests: the change is applied to the cache (if the object is cached), then the
    // request is queued, or held until every item it names has its server id and the user is
    // known. Each returns the operation id.
    std::uint64_t moveObject(std::uint64_t userId, std::uint64_t oldParentId,
                             std::uint64_t objectId, std::uint64_t newParentId,
                             const std::string& name, NIMB::ItemEventProtocol* delegate);
    std::uint64_t renameObject(std::uint64_t parentId, std::uint64_t objectId,
                               std::uint64_t userId, const std::string& newName,
                               NIMB::ItemEventProtocol* delegate);
    std::uint64_t removeObject(std::uint64_t parentId, std::uint64_t objectId,
                               std::uint64_t userId, NIMB::ItemEventProtocol* delegate);

    // Listings. `get` answers whether the filter's page is loaded and always leaves `result`
    // at the filter's listing, made (and appended) when there was none.
    bool get(const FilterInternal& filter, std::shared_ptr<QueryResult>& result);
    std::shared_ptr<QueryResult> getDirectory(const FilterInternal& filter) const;
    // The first listing that lists that container.
    std::shared_ptr<QueryResult> getDirectory(std::uint64_t dataId) const;
    // Whether a key-value listing existed; `result` is left at it, made when there was none.
    bool getKeyValues(const FilterInternal& filter, std::shared_ptr<QueryResult>& result);
    std::shared_ptr<QueryResult> getKeyValueDirectory(const FilterInternal& filter) const;
    // A new listing built from `result`, put in no list.
    static std::shared_ptr<QueryResult> add(const QueryResult& result);

private:
    using Listings = std::list<std::shared_ptr<QueryResultInternal>>;

    // Each needs itemMutex_.
    std::shared_ptr<ItemInternal> findItemLocked(std::uint64_t id) const;
    std::shared_ptr<ContainerInternal> insertContainerLocked(
        std::shared_ptr<ContainerInternal> container);
    std::shared_ptr<ObjectInternal> insertObjectLocked(std::shared_ptr<ObjectInternal> object);
    bool hasTemporaryIdLocked(std::uint64_t id) const;

    // Needs listingMutex_ not held: the first listing that matches gets the item.
    void placeInFirstListing(const std::shared_ptr<Item>& item, bool counted);
    void replaceInFirstListing(const std::shared_ptr<Item>& item, bool counted);

    // Whether a request naming these ids may go now: the user is known and none of them is
    // cached with a temporary id.
    bool maySend(std::uint64_t userId, std::initializer_list<std::uint64_t> ids) const;
    void dispatch(NIMB::Operation* operation, bool now);
    NIMB::DataService* service(std::int32_t key) const;

    mutable std::mutex listingMutex_;  // guards listings_ and keyValueListings_
    Listings listings_;
    Listings keyValueListings_;

    mutable std::mutex itemMutex_;  // guards the three maps; taken before listingMutex_
    std::unordered_map<std::uint64_t, std::shared_ptr<ContainerInternal>> containers_;
    std::unordered_map<std::uint64_t, std::shared_ptr<ObjectInternal>> objects_;
    std::unordered_map<std::string, std::shared_ptr<Item>> keyValues_;

    // Set once by the hub before the cache is shared.
    DataServices* services_ = nullptr;
    ObjectUpdater* updater_ = nullptr;
    QueuedOperationsManager* pending_ = nullptr;
};

}  // namespace VTN
