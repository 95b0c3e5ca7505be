#include "internal/session/ItemChanges.h"

#include <optional>
#include <string>
#include <utility>

#include "internal/session/CacheRefusal.h"
#include "internal/session/HubRequest.h"
#include "internal/session/ItemRequestKinds.h"
#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "internal/cache/CurrentCache.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/items/ObjectInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/model/Subscribe.h"
#include "internal/collaboration/SubscribeManagerInternal.h"
#include "internal/items/VTNCast.h"
#include "internal/session/VantrelInternal.h"
#include "operations/FileOperation.h"
#include "operations/FolderOperation.h"
#include "operations/OperationHandler.h"
#include "records/ItemType.h"

namespace VTN {

namespace {


// A request that changes the item, carrying the values of `carried`, waits to come back on
// the push ports (ServiceOrder).
void awaitPush(const std::shared_ptr<ItemInternal>& item, std::uint64_t operationId,
               const ItemRequestKind& kind, const Item& carried) {
    const unsigned fields = kind.fieldsSet(carried.type() == ItemType::Container);
    if (item != nullptr && fields != 0) {
        item->ownRequestOut(operationId, fields, kind.shownAs, carried.name(),
                            carried.parentId());
    }
}

// Key values saved through an object while a creation made under its name was out are meant
// for the document that creation made, which the service may have made anew (see
// DirectoryCache::noteNewDocumentFor). Other requests keep the id they name: a removal, a
// rename or a move may have been meant for the document the cache listed, and a removal of
// the wrong one could not be undone.
//
// A request names its item by the container it is in, and a move or a save by its name too,
// as the cache has them when the request is made. Made while a move or a rename of the item
// was out, those are the move's destination or the rename's name; the request goes only once
// that answer is applied, and when the service refused it, the request names the item as the
// refusal left it. In the refused container the service finds no such item; under a refused
// name it would move another document, and a save or a container's move would give the item
// the name it was refused. Another client's move told while the request waited was made
// before it at the service: the request names the container that move left the item in, and
// a document's move the name another client's rename gave it.
//
// A request that names its item by name (a move, a save) does not go once the service removed
// that item after the request was made (this session's removal, asked for before it and
// answered, or another client's): the name may be another item's by then, a document made
// anew under it say, and the request would change that one. It is refused as about an item
// the cache no longer holds.
std::optional<NIMB::OperationRefusal> removedBeforeItWent(const DirectoryCache& cache,
                                                          std::uint64_t id,
                                                          const std::string& name,
                                                          bool container,
                                                          std::uint64_t builtAt) {
    if (!cache.removedAfter(id, builtAt)) {
        return std::nullopt;
    }
    return NIMB::OperationRefusal{
        CacheRefusal::kCode, CacheRefusal::kReason,
        CacheRefusal::message(container ? "Container" : "Object", name, id,
                              "was removed from the service before the request could go")};
}

// Whether the cache may show the object where it is, and under its name, only through a
// request of this session still out: its creation, or a rename, move or save of it. Such a
// request made before the one asking was answered first (they name one name in one
// container, RequestFootprint::mustFollow); one made after it reaches the service after it.
bool shownByRequestOut(const ChangeManager& requestsOut, std::uint64_t id) {
    if (ItemInternal::isTemporaryId(id)) {
        return true;
    }
    constexpr unsigned kWhereAndAs = ServiceOrder::kName | ServiceOrder::kPlace;
    return requestsOut.anyOut([id](const Change& change) {
        if (change.item == nullptr || change.item->id() != id) {
            return false;
        }
        return change.makesItsItem ||
               (ItemRequestKinds::of(change.persistenceOperation()).fieldsSet(false) &
                kWhereAndAs) != 0;
    });
}

// The service finds the document a move takes by its container and its name, and moves
// whichever document has that name there. So the move goes only while that name there is its
// document's as far as this session knows: not while the cache holds another document under
// it that the service holds so (listed, told by the ports, or made or moved there by a request
// of this session already answered: a document made anew under the name, another moved in
// under it). The service holds one document of a name in a container: this one left it
// (renamed, moved or removed by another client, not told yet), and the move would take the
// other one, which the session could not undo. It is refused as about an item the cache no
// longer holds; the ports tell what became of it.
std::optional<NIMB::OperationRefusal> nameTakenBeforeItWent(const DirectoryCache& cache,
                                                            const ChangeManager& requestsOut,
                                                            std::uint64_t id,
                                                            std::uint64_t containerId,
                                                            const std::string& name) {
    for (const std::uint64_t other : cache.objectsNamed(containerId, name)) {
        if (other != id && !shownByRequestOut(requestsOut, other)) {
            return NIMB::OperationRefusal{
                CacheRefusal::kCode, CacheRefusal::kReason,
                CacheRefusal::message("Object", name, id,
                                      "lost its name in its container to another document at "
                                      "the service before the request could go")};
        }
    }
    return std::nullopt;
}

std::optional<NIMB::OperationRefusal> followRefusals(const DirectoryCache& cache,
                                                     const ChangeManager& requestsOut,
                                                     NIMB::FileOperation& operation,
                                                     ItemRequestKind::Follows follows,
                                                     std::uint64_t builtAt) {
    NIMB::Document record = operation.document();
    switch (follows) {
    case ItemRequestKind::Follows::Nothing:
        return std::nullopt;
    case ItemRequestKind::Follows::SourceAndName: {
        if (auto refusal = removedBeforeItWent(cache, record.id, record.name, false, builtAt)) {
            return refusal;
        }
        const std::string name = cache.nameWhenItGoes(record.id, record.name, builtAt);
        const std::uint64_t from =
            cache.parentWhenItGoes(record.id, operation.sourceFolderId(), builtAt);
        if (auto refusal = nameTakenBeforeItWent(cache, requestsOut, record.id, from, name)) {
            return refusal;
        }
        if (name != record.name || from != operation.sourceFolderId()) {
            operation.setupMove(record.ownerId, from, name, record.folderId, name,
                                operation.itemCallback());
        }
        return std::nullopt;
    }
    case ItemRequestKind::Follows::DocumentNameAndContainer:
        record.id = cache.documentMeant(record.id, builtAt);
        if (auto refusal = removedBeforeItWent(cache, record.id, record.name, false, builtAt)) {
            return refusal;
        }
        record.name = cache.nameBeforeRefusedRename(record.id, record.name, builtAt);
        break;
    case ItemRequestKind::Follows::Container:
    case ItemRequestKind::Follows::ContainerAndName:
        break;
    }
    record.folderId = cache.parentWhenItGoes(record.id, record.folderId, builtAt);
    operation.document(std::move(record));
    return std::nullopt;
}

std::optional<NIMB::OperationRefusal> followRefusals(const DirectoryCache& cache,
                                                     NIMB::Operation& operation,
                                                     ItemRequestKind::Follows follows,
                                                     std::uint64_t builtAt) {
    if (follows == ItemRequestKind::Follows::Nothing) {
        return std::nullopt;
    }
    NIMB::Folder folder = operation.folder();
    if (follows == ItemRequestKind::Follows::SourceAndName) {
        if (auto refusal = removedBeforeItWent(cache, folder.id, folder.name, true, builtAt)) {
            return refusal;
        }
        folder.oldParentId = cache.parentWhenItGoes(folder.id, folder.oldParentId, builtAt);
        folder.name = cache.nameBeforeRefusedRename(folder.id, folder.name, builtAt);
    } else {
        folder.parentId = cache.parentWhenItGoes(folder.id, folder.parentId, builtAt);
        if (follows == ItemRequestKind::Follows::ContainerAndName) {
            folder.name = cache.nameBeforeRefusedRename(folder.id, folder.name, builtAt);
        }
    }
    operation.folder(std::move(folder));
    return std::nullopt;
}

// The caller's item, when the cache holds another item under its id (a copy it took back) or
// none: a refusal puts back on it what it puts back on the cached one. Empty when the cache
// holds the caller's item itself, or no shared pointer owns it.
template <typename Called>
std::weak_ptr<ItemInternal> handleApart(Called& called, const ItemInternal* cached) {
    if (cached == &called) {
        return {};
    }
    return called.weak_from_this().lock();
}

// The step a request about an item runs before it goes (see followRefusals), for a request
// whose item was read at `readAt`.
NIMB::Operation::BeforeExecute followRefusedChanges(
    const std::shared_ptr<CurrentCache>& caches,
    const std::shared_ptr<const ChangeManager>& requestsOut, const ItemRequestKind& kind,
    std::uint64_t readAt) {
    return [weak = std::weak_ptr<CurrentCache>(caches),
            weakRequests = std::weak_ptr<const ChangeManager>(requestsOut), follows = kind.follows,
            builtAt = readAt](NIMB::Operation& operation) -> std::optional<NIMB::OperationRefusal> {
        const auto slot = weak.lock();
        const auto shared = slot != nullptr ? slot->get() : nullptr;
        const auto requests = weakRequests.lock();
        if (shared == nullptr || requests == nullptr) {
            return std::nullopt;
        }
        if (auto* const file = dynamic_cast<NIMB::FileOperation*>(&operation)) {
            return followRefusals(*shared, *requests, *file, follows, builtAt);
        }
        return followRefusals(*shared, operation, follows, builtAt);
    };
}

}  // namespace

NIMB::Operation::BeforeExecute ItemChanges::followRefusedChanges(
    const std::shared_ptr<CurrentCache>& caches,
    const std::shared_ptr<const ChangeManager>& requestsOut, std::uint32_t code,
    std::uint64_t readAt) {
    return VTN::followRefusedChanges(caches, requestsOut, ItemRequestKinds::of(code), readAt);
}

bool ItemChanges::isAccountRoot(const Item& item) {
    if (const auto* container = dynamic_cast<const ContainerInternal*>(&item);
        container != nullptr && container->isAccountRoot()) {
        return true;
    }
    const auto account = hub_.accountPointer();
    const auto root = account != nullptr ? account->rootContainer() : nullptr;
    return root != nullptr && root.get() == &item;
}

ItemChanges::ItemChanges(VantrelInternal& hub, NIMB::FolderService* folders,
                         NIMB::DocumentService* documents)
    : hub_(hub), folders_(folders), documents_(documents) {}

std::shared_ptr<Container> ItemChanges::changeItem(Item& item, Container& reference,
                                                   std::uint32_t code,
                                                   std::shared_ptr<ItemEventProtocol> delegate) {
    auto* container = dynamic_cast<Container*>(&item);
    if (item.type() != ItemType::Container || container == nullptr) {
        return nullptr;
    }
    const ItemRequestKind::RootRefusal refusal = ItemRequestKinds::of(code).refusedForRoot;
    if (refusal.code != 0 && isAccountRoot(item)) {
        if (delegate) {
            delegate->onItemError(hub_.sharedDirectoryCache()->getItem(item),
                                  static_cast<std::int32_t>(item.type()), refusal.code, "Error",
                                  refusal.message);
        }
        return nullptr;
    }
    return changeContainer(*container, reference, code, std::move(delegate));
}

std::shared_ptr<Container> ItemChanges::changeContainer(
    Container& changed, Container& reference, std::uint32_t code,
    std::shared_ptr<ItemEventProtocol> delegate) {
    const auto cache = hub_.sharedDirectoryCache();
    const std::uint64_t user = hub_.userId();
    hub_.queuedOperations().takeConfirmedIds(changed);
    hub_.queuedOperations().takeConfirmedIds(reference);
    // What the request carries, read once: the cached container may take another client's
    // change before the request awaits its push (see ItemInternal::ownRequestOut).
    const ContainerInternal carried(changed, nullptr);
    NIMB::Folder record = itemToFolder(&changed);
    record.name = carried.name();
    record.parentId = carried.parentId();
    record.oldParentId = carried.oldParentId();
    // The request goes as the session's user, whoever owns the container (a shared one is
    // another user's): its owner would be a user without credentials here. Held, it takes
    // the user when it is released.
    record.ownerId = user;
    const std::uint64_t id = changed.id();

    const ItemRequestKind& kind = ItemRequestKinds::of(code);
    if (kind.setUpFolder == nullptr) {
        return nullptr;  // no request a container makes
    }
    // A restore of a container the cache had let go brings it back; a refusal lets it go again.
    bool cachedTheItem = code == Change::kRestore && cache->getContainer(id) == nullptr;
    if (code != Change::kCreate && !cachedTheItem) {
        cachedTheItem = cache->cacheAgain(changed, &hub_);
    }
    // Taken once the cache shows the change (a creation is cached by then), and before the
    // request goes: its answer may give the container its server id before this returns, and
    // a look-up by the temporary id would then find nothing.
    std::shared_ptr<Container> cached;
    NIMB::FolderService* const folders = folders_;
    NIMB::ItemEventProtocol* const callback = hub_.callbacks();
    sendItemRequest(
        kind, changed, carried,
        [&] {
            cached = cache->getContainer(id);
            // The container as it was before the change, cached or not (a refusal puts that
            // back on the caller's handle too); a creation's, as the cache made it.
            const std::shared_ptr<Item> snapshot =
                code == Change::kCreate && cached
                    ? std::make_shared<ContainerInternal>(itemToFolder(cached.get()), &hub_)
                    : std::make_shared<ContainerInternal>(reference, &hub_);
            Change change(changed.parentId(), 0, code, Change::kPending, std::move(snapshot));
            change.itemDelegate = std::move(delegate);
            change.cachedTheItem = cachedTheItem;
            if (auto* called = dynamic_cast<ContainerInternal*>(&changed)) {
                change.handle = handleApart(*called, cache->getContainerInternal(id).get());
            }
            if (code == Change::kMove || code == Change::kRename) {
                change.requested = std::make_shared<ContainerInternal>(carried, &hub_);
            }
            return change;
        },
        [&](std::uint64_t operationId) -> NIMB::Operation* {
            auto operation = std::make_unique<NIMB::FolderOperation>(operationId, folders,
                                                                     callback);
            kind.setUpFolder(*operation, record, user);
            return operation.release();
        });

    if (code == Change::kCreate) {
        return cached;
    }
    return cache->getContainer(id);
}

std::shared_ptr<Container> ItemChanges::createContainer(
    std::uint64_t parentId, const std::string& name,
    std::shared_ptr<ItemEventProtocol> delegate) {
    ContainerInternal container(&hub_);
    container.id(ItemInternal::nextId());
    container.ownerId(hub_.userId());
    container.parentId(parentId);
    container.name(name);
    container.type(ItemType::Container);
    container.idLoaded(false);
    return changeContainer(container, container, Change::kCreate, std::move(delegate));
}

void ItemChanges::changeObject(Object& object, Object& reference, std::uint32_t code,
                               std::shared_ptr<ItemEventProtocol> delegate,
                               std::weak_ptr<Object> handle) {
    const ItemRequestKind& kind = ItemRequestKinds::of(code);
    if (kind.setUpDocument == nullptr) {
        return;  // no request of an object's own
    }
    const auto cache = hub_.sharedDirectoryCache();
    const std::uint64_t user = hub_.userId();
    hub_.queuedOperations().takeConfirmedIds(object);
    hub_.queuedOperations().takeConfirmedIds(reference);
    const bool cachedTheItem = cache->cacheAgain(reference, &hub_);
    NIMB::DocumentService* const documents = documents_;
    NIMB::ItemEventProtocol* const callback = hub_.callbacks();
    sendItemRequest(
        kind, object, object,
        [&] {
            Change change(object.parentId(), 0, code, Change::kPending,
                          std::make_shared<ObjectInternal>(reference, nullptr));
            change.itemDelegate = std::move(delegate);
            change.cachedTheItem = cachedTheItem;
            if (const auto called = std::dynamic_pointer_cast<ObjectInternal>(handle.lock())) {
                change.handle = handleApart(*called, cache->getObject(called->id()).get());
            }
            if (code == Change::kMove || code == Change::kRename ||
                code == Change::kSaveMetadata) {
                change.requested = std::make_shared<ObjectInternal>(object, nullptr);
            }
            return change;
        },
        [&](std::uint64_t operationId) -> NIMB::Operation* {
            auto operation = std::make_unique<NIMB::FileOperation>(operationId, documents);
            kind.setUpDocument(*operation, object, user, callback);
            return operation.release();
        });
}

void ItemChanges::sendItemRequest(const ItemRequestKind& kind, Item& changed,
                                  const Item& carried, const std::function<Change()>& record,
                                  const std::function<NIMB::Operation*(std::uint64_t)>& write) {
    const auto cache = hub_.sharedDirectoryCache();
    const std::uint64_t id = changed.id();
    const bool container = changed.type() == ItemType::Container;
    const auto cachedItem = [&]() -> std::shared_ptr<ItemInternal> {
        if (container) {
            return cache->getContainerInternal(id);
        }
        return cache->getObjectInternal(id);
    };
    // The request names the item as the caller's call read it: a refusal applied from here on
    // may have put back what it names.
    const std::uint64_t readAt = ItemInternal::editClock();
    // The request awaits its push from before the cache shows its change, so that every
    // change told after that edit is ordered against it: another client's, made before it at
    // the service, is kept, not shown over it. One the cache took since the call read the
    // item is handed over to it the same way (ItemInternal::ownRequestOut).
    const std::uint64_t operationId = NIMB::OperationHandler::createId();
    std::shared_ptr<ItemInternal> item = cachedItem();
    awaitPush(item, operationId, kind, carried);
    switch (kind.shownAtCall) {
    case ItemRequestKind::ShownAtCall::Added:
        if (auto* made = dynamic_cast<Container*>(&changed)) {
            // A restore brings back what went with the container too: the requests made after
            // it reach the service after the restore. A new container, under its temporary id,
            // was never removed.
            if (!ItemInternal::isTemporaryId(id)) {
                cache->restoreAsked(id);
            }
            cache->addContainer(*made);
            cache->noteLocalArrival(id);
        }
        break;
    case ItemRequestKind::ShownAtCall::Moved:
        cache->moveItem(id, carried.parentId(), carried.oldParentId());
        break;
    case ItemRequestKind::ShownAtCall::Removed:
        // Before the request goes: a refusal answered at once puts the item back, after this.
        cache->removeItemFromDirectories(changed.parentId(), id);
        break;
    case ItemRequestKind::ShownAtCall::Renamed:
        cache->renameItem(id, carried.name());
        break;
    case ItemRequestKind::ShownAtCall::Nothing:
        break;
    }
    // Made once the cache shows the change: the request is built after that edit, and an
    // answer asked for before it does not undo it.
    Change change = record();
    change.builtAt = ItemInternal::editClock();
    if (item == nullptr) {
        // Brought into the cache by the edit (a restore): nothing was told of it before.
        item = cachedItem();
        awaitPush(item, operationId, kind, carried);
    }
    if (kind.fieldsSet(container) != 0) {
        change.awaitsPush = item;
    }
    NIMB::Operation* const operation = write(operationId);
    if (kind.follows != ItemRequestKind::Follows::Nothing) {
        operation->beforeExecute(VTN::followRefusedChanges(
            hub_.sharedCurrentCache(), hub_.sharedChangeManager(), kind, readAt));
    }
    HubRequest::sendBuilt(hub_, std::move(change), operation);
}

std::shared_ptr<Object> ItemChanges::callCreateObject(
    std::shared_ptr<Object> object, std::uint32_t code,
    std::shared_ptr<ItemEventProtocol> delegate) {
    if (object == nullptr) {
        return nullptr;
    }
    const auto cache = hub_.sharedDirectoryCache();
    const std::uint64_t user = hub_.userId();
    hub_.queuedOperations().takeConfirmedIds(*object);
    const std::uint64_t parentId = object->parentId();
    const std::shared_ptr<ObjectInternal> existing = cache->objectInCache(parentId, object->name());
    std::shared_ptr<Object> result;
    std::shared_ptr<Item> snapshot;
    if (existing != nullptr) {
        // The object of that name stands for the new one: it is also the record's snapshot,
        // which is how a failure later tells it from an object this call cached.
        result = existing;
        snapshot = existing;
    } else {
        snapshot = std::make_shared<ObjectInternal>(*object, nullptr);
        result = cache->addObjectPtr(object, false);
        cache->noteLocalArrival(object->id());
    }
    if (auto internal = VTNCast::castObjectInternal(result)) {
        internal->ownerId(user);
    }

    NIMB::Document record(object->name());
    record.itemType = NIMB::ItemType::Document;
    record.id = object->id();
    record.folderId = parentId;
    record.ownerId = user;
    record.streamId = 0;
    for (const auto& [key, value] : object->keyValues()) {
        record.addKeyValue(key, value.first, value.second);
    }

    Change change(parentId, 0, code, Change::kPending, std::move(snapshot));
    change.itemDelegate = std::move(delegate);
    if (existing != nullptr) {
        change.tookPlaceOf = existing->id();
        change.awaitsPush = existing;
        // A tick of its own: the requests made about the object from now on, until the
        // answer, are made while the creation is out.
        change.builtAt = ItemInternal::nextEditTick();
    }
    NIMB::DocumentService* const documents = documents_;
    NIMB::ItemEventProtocol* const callback = hub_.callbacks();
    HubRequest::send(
        hub_, std::move(change), [&](std::uint64_t operationId) -> NIMB::Operation* {
            // Made under the name of an object the cache holds, it saves that object's key
            // values.
            if (existing != nullptr) {
                existing->ownRequestOut(operationId, ServiceOrder::kKeyValues,
                                        ServiceOrder::Shown::Data);
            }
            auto operation = std::make_unique<NIMB::FileOperation>(operationId, documents);
            operation->setupCreate(record, callback);
            return operation.release();
        });
    return result;
}

namespace {

std::shared_ptr<ObjectInternal> newObject(ObjectUpdater* updater, std::uint64_t ownerId,
                                          std::uint64_t parentId, const std::string& name,
                                          std::uint64_t length) {
    auto object = std::make_shared<ObjectInternal>(updater);
    object->id(ItemInternal::nextId());
    object->length(length);
    object->ownerId(ownerId);
    object->parentId(parentId);
    object->name(name);
    object->type(ItemType::Object);
    object->dataLoaded(false);
    object->idLoaded(false);
    return object;
}

}  // namespace

std::shared_ptr<Object> ItemChanges::createObject(std::uint64_t ownerId, std::uint64_t parentId,
                                                  const std::string& name,
                                                  std::shared_ptr<TransferUploadEventProtocol>,
                                                  const std::string& localPath,
                                                  std::uint64_t length) {
    auto object = newObject(&hub_, ownerId, parentId, name, length);
    object->path(localPath);
    const auto cache = hub_.sharedDirectoryCache();
    auto cached = cache->addOrReplaceObjectPtr(object, false);
    cache->noteLocalArrival(object->id());
    return cached;
}

std::shared_ptr<Object> ItemChanges::createObjectTest(std::uint64_t ownerId,
                                                      std::uint64_t parentId,
                                                      const std::string& name,
                                                      std::uint64_t length) {
    return hub_.sharedDirectoryCache()->addObjectPtr(
        newObject(&hub_, ownerId, parentId, name, length), false);
}

void ItemChanges::unsubscribe(std::uint64_t itemId,
                              std::shared_ptr<SubscribeEventProtocol> delegate) {
    std::uint64_t subscribeId = 0;
    if (auto item = hub_.sharedDirectoryCache()->getItemInternal(itemId)) {
        if (auto subscription = item->getSubscribe()) {
            subscribeId = subscription->getSubscribeId();
        }
    }
    if (auto* manager = dynamic_cast<SubscribeManagerInternal*>(hub_.subscribeManager())) {
        manager->unsubscribe(subscribeId, std::move(delegate));
    }
}

NIMB::Folder ItemChanges::itemToFolder(const Item* item) {
    NIMB::Folder folder = DirectoryCache::itemToFolder(item);
    if (item != nullptr) {
        folder.shares = item->getShareIds();
    }
    return folder;
}

NIMB::Document ItemChanges::itemToDocument(const Item* item) {
    NIMB::Document document;
    document.itemType = NIMB::ItemType::Document;
    if (item == nullptr) {
        return document;
    }
    document.name = item->name();
    document.lowerName = NIMB::BXData::to_lower_name(document.name);
    document.id = item->id();
    document.folderId = item->parentId();
    document.ownerId = item->ownerId();
    document.created = item->created();
    document.updated = item->updated();
    document.deleted = item->deleted();
    document.description = item->description();
    document.shares = item->getShareIds();
    document.localPath = item->path();
    return document;
}

}  // namespace VTN
