#include "internal/cache/CachedListings.h"

#include <algorithm>
#include <initializer_list>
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

// A listing kept for a path lookup answers which item lies at that path: it does not list
// the container's items, so an item joining the container does not join it.
bool listsContainer(const FilterInternal& filter) { return filter.getPath().empty(); }

}  // namespace

bool CachedListings::takesItem(const FilterInternal& filter, const Item& item) {
    return listsContainer(filter) && filter.matchesQuery(item);
}

// An item that joins a listing is counted in its total whatever the caller says: the
// service counts it from now on too, and a listing that held it already is left as it is.
void CachedListings::placeInListings(const std::shared_ptr<Item>& item, bool) {
    if (item == nullptr) {
        return;
    }
    NIMB::MutexLock lock(listingMutex_);
    placeInListingsLocked(item);
}

void CachedListings::placeInListingsLocked(const std::shared_ptr<Item>& item) {
    for (const auto& listing : listings_) {
        if (takesItem(listing->internalFilter(), *item)) {
            listing->place(item);
        }
    }
}

void CachedListings::takeOutOfListingsLocked(std::uint64_t id,
                                             std::initializer_list<std::uint64_t> containerIds) {
    for (const auto& listing : listings_) {
        const FilterInternal& filter = listing->internalFilter();
        if (std::any_of(containerIds.begin(), containerIds.end(),
                        [&filter](std::uint64_t containerId) {
                            return filter.matchesDataId(containerId);
                        })) {
            listing->removeItem(id);
        }
    }
}

void CachedListings::replaceInListings(const std::shared_ptr<Item>& item, bool) {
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

std::shared_ptr<Container> CachedListings::addContainer(Container& container) {
    auto cached = cacheContainer(container);
    placeInListings(cached, false);
    return cached;
}

std::shared_ptr<Container> CachedListings::addContainerPtr(std::shared_ptr<Container> container,
                                                           bool counted) {
    if (container == nullptr) {
        return nullptr;
    }
    cacheContainerPtr(container);
    placeInListings(getContainer(container->id()), counted);
    return container;
}

std::shared_ptr<Container> CachedListings::addFolder(const NIMB::Folder& folder, bool) {
    return addContainerPtr(getContainer(folder), false);
}

std::shared_ptr<Object> CachedListings::addObject(Object& object, bool counted) {
    auto cached = cacheObject(object);
    placeInListings(cached, counted);
    return cached;
}

std::shared_ptr<Object> CachedListings::addObjectPtr(std::shared_ptr<Object> object,
                                                     bool counted) {
    if (object == nullptr) {
        return nullptr;
    }
    auto cached = cacheObjectPtr(object);
    placeInListings(cached, counted);
    return cached;
}

std::shared_ptr<Object> CachedListings::addDocument(const NIMB::Document& document, bool) {
    auto object = getObject(document);
    object->dataLoaded(true);
    return addObjectPtr(object, false);
}

std::shared_ptr<Container> CachedListings::addOrReplaceContainerPtr(
    std::shared_ptr<Container> container, bool counted) {
    if (container == nullptr) {
        return nullptr;
    }
    replaceInListings(cacheContainerPtr(container), counted);
    return getContainer(container->id());
}

std::shared_ptr<Object> CachedListings::addOrReplaceObjectPtr(std::shared_ptr<Object> object,
                                                              bool counted) {
    if (object == nullptr) {
        return nullptr;
    }
    replaceInListings(cacheObjectPtr(object), counted);
    return getObject(object->id());
}

std::shared_ptr<ContainerInternal> CachedListings::updateContainer(const NIMB::Folder& folder) {
    return updateContainerAsOf(folder, ItemInternal::kAfterEveryEdit);
}

std::shared_ptr<ContainerInternal> CachedListings::updateContainerAsOf(const NIMB::Folder& folder,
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

std::shared_ptr<ObjectInternal> CachedListings::updateObject(const NIMB::Document& document,
                                                             bool) {
    return updateObjectAsOf(document, ItemInternal::kAfterEveryEdit);
}

std::shared_ptr<ObjectInternal> CachedListings::updateObjectAsOf(const NIMB::Document& document,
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

void CachedListings::moveLocked(const std::shared_ptr<ItemInternal>& item, std::uint64_t newParentId,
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

void CachedListings::followParentChange(std::uint64_t id, std::uint64_t parentBefore) {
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

void CachedListings::removeItemFromDirectories(std::uint64_t parentId, std::uint64_t id) {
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
    takeOutOfListingsLocked(id, {parentId});
}

void CachedListings::returnItemToDirectories(std::uint64_t parentId,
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

bool CachedListings::get(const FilterInternal& filter, std::shared_ptr<QueryResult>& result) {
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

void CachedListings::listAgain(std::uint64_t objectId) {
    const auto object = getObject(objectId);
    if (object == nullptr || removalOut(objectId)) {
        return;
    }
    placeInListings(object, false);
}

std::shared_ptr<QueryResult> CachedListings::getDirectory(const FilterInternal& filter) const {
    NIMB::MutexLock lock(listingMutex_);
    for (const auto& listing : listings_) {
        if (listing->internalFilter().equals(filter)) {
            return listing;
        }
    }
    return nullptr;
}

std::shared_ptr<QueryResult> CachedListings::getDirectory(std::uint64_t dataId) const {
    NIMB::MutexLock lock(listingMutex_);
    for (const auto& listing : listings_) {
        if (listing->internalFilter().matchesDataId(dataId)) {
            return listing;
        }
    }
    return nullptr;
}

bool CachedListings::getKeyValues(const FilterInternal& filter,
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

std::shared_ptr<QueryResult> CachedListings::getKeyValueDirectory(
    const FilterInternal& filter) const {
    NIMB::MutexLock lock(listingMutex_);
    for (const auto& listing : keyValueListings_) {
        if (listing->internalFilter().equals(filter)) {
            return listing;
        }
    }
    return nullptr;
}

bool CachedListings::answersExactly(const FilterInternal& filter) const {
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

bool CachedListings::answer(const FilterInternal& filter, std::shared_ptr<QueryResult>& result) {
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

bool CachedListings::timesKnownLocked(const QueryResultInternal& listing) const {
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

std::shared_ptr<QueryResultInternal> CachedListings::findListingLocked(
    const FilterInternal& filter) const {
    for (const auto& listing : listings_) {
        if (listing->internalFilter().equals(filter)) {
            return listing;
        }
    }
    return nullptr;
}

std::shared_ptr<QueryResult> CachedListings::listingToFill(const FilterInternal& filter) {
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

std::shared_ptr<QueryResult> CachedListings::add(const QueryResult& result) {
    return std::make_shared<QueryResultInternal>(result);
}

void CachedListings::addSubscribeState(const FilterInternal& filter,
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

void CachedListings::addSubscribeState(const FilterInternal& filter,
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

void CachedListings::addBatch(const FilterInternal& filter,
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

void CachedListings::addBatchLocked(const FilterInternal& filter,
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

void CachedListings::addItems(const FilterInternal& filter,
                              const std::shared_ptr<QueryResult>& result,
                              const std::vector<NIMB::Folder>& folders, std::uint64_t total,
                              std::uint64_t builtAt) {
    std::vector<std::shared_ptr<Item>> batch;
    std::uint64_t departed = 0;
    mergeRecords(filter, folders, true, builtAt, batch, departed);
    addBatch(filter, result, total - std::min(total, departed), std::move(batch), false,
             builtAt);
}

void CachedListings::addItems(const FilterInternal& filter,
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

void CachedListings::addItems(const FilterInternal& filter,
                              const std::shared_ptr<QueryResult>& result,
                              std::vector<NIMB::Document> documents, std::uint64_t total,
                              std::uint64_t builtAt) {
    std::vector<std::shared_ptr<Item>> batch;
    std::uint64_t departed = 0;
    mergeRecords(filter, std::move(documents), false, builtAt, batch, departed);
    addBatch(filter, result, total - std::min(total, departed), std::move(batch), false,
             builtAt);
}

void CachedListings::addKeyValues(const FilterInternal& filter,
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

}  // namespace VTN
