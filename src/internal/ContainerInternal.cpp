/*
 * Keeps a container's local state and forwards its requests to the session's hub. Publication,
 * subscription and hub pointer are read and set under stateMutex_. A request method copies the hub
 * pointer under that lock, releases it, and then calls the hub, or the share or publish manager
 * reached through it, with this container's ids or the container itself. Move and rename change
 * the local fields first, except on the root, and pass the earlier state along. Without a hub
 * nothing is sent, and methods that return a pointer return an empty one.
 */
#include "internal/ContainerInternal.h"

#include <utility>

#include "internal/ItemEventProtocol.h"
#include "internal/ObjectInternal.h"
#include "internal/ObjectUpdater.h"
#include "internal/Publish.h"
#include "internal/PublishManagerInternal.h"
#include "internal/ShareManagerInternal.h"

namespace VTN {

namespace {

// Persistence-operation codes of the container's changes.
constexpr std::uint32_t kCreate = 2;
constexpr std::uint32_t kMove = 4;
constexpr std::uint32_t kRemove = 5;
constexpr std::uint32_t kRename = 6;
constexpr std::uint32_t kRestore = 7;

}  // namespace

// The hub is stored as given and never deleted here. Null is accepted, and setVantrel can supply a
// hub later.
ContainerInternal::ContainerInternal(ObjectUpdater* updater) : objectUpdater_(updater) {}

// Fills the fields straight from a folder record and marks the data as loaded, which the copying
// constructor below does not do. No lock is needed because no other thread can know the object
// yet.
ContainerInternal::ContainerInternal(const NIMB::Folder& record, ObjectUpdater* updater) {
    type_ = ItemType::Container;
    id_ = record.id;
    parentId_ = record.parentId;
    oldParentId_ = record.oldParentId;
    ownerId_ = record.ownerId;
    name_ = record.name;
    description_ = record.description;
    aclTag_ = record.aclTag;
    path_ = record.path;
    created_ = record.created;
    updated_ = record.updated;
    deleted_ = record.deleted;
    shares_ = convertToShares(record.shares);
    dataLoaded_ = true;
    // Keyed by ownerId_, so this has to stay after the assignment of that field. The record's
    // access value is entered as the owner's user permission; no other user gets an entry here.
    acl_[ownerId_] = {record.access, NIMB::AclScope::User};
    objectUpdater_ = updater;
}

// Reads the source through its getters, so any Container will do. Description, ACL, shares,
// publication and subscription are not carried over: the result is a snapshot of identity,
// position and times, which is what move and rename hand on as the earlier state.
ContainerInternal::ContainerInternal(const Container& other, ObjectUpdater* updater) {
    type_ = ItemType::Container;
    ownerId_ = other.ownerId();
    parentId_ = other.parentId();
    oldParentId_ = other.oldParentId();
    id_ = other.id();
    name_ = other.name();
    created_ = other.created();
    updated_ = other.updated();
    deleted_ = other.deleted();
    path_ = other.path();
    // A null updater leaves the member at its initial value.
    if (updater != nullptr) {
        objectUpdater_ = updater;
    }
}

ContainerInternal::~ContainerInternal() = default;

// Rebuilds the record's share lists with the item's own entry type, keeping the order of the
// entries.
Item::ShareMap ContainerInternal::convertToShares(
    const std::map<std::uint64_t, std::vector<NIMB::ShareData>>& shares) {
    ShareMap converted;
    for (const auto& [shareId, entries] : shares) {
        // Creates the key before the entries are read, so a share id with an empty list stays in
        // the result. For example, {5: [a], 6: []} gives keys 5 and 6, the second with no entries.
        auto& list = converted[shareId];
        for (const auto& entry : entries) {
            list.push_back(vtr::ShareData{entry.id, entry.isUser});
        }
    }
    return converted;
}

// Returns a copy of the pointer, so callers use the hub with stateMutex_ free. The mutex is not
// recursive: calling this while holding it would deadlock.
ObjectUpdater* ContainerInternal::updater() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return objectUpdater_;
}

// Empty when there is no hub, when the hub has no share manager, or when that manager is of
// another class, so callers must test the result.
ShareManagerInternal* ContainerInternal::shareManager() const {
    ObjectUpdater* hub = updater();
    return hub == nullptr ? nullptr : dynamic_cast<ShareManagerInternal*>(hub->shareManager());
}

PublishManagerInternal* ContainerInternal::publishManager() const {
    ObjectUpdater* hub = updater();
    return hub == nullptr ? nullptr : dynamic_cast<PublishManagerInternal*>(hub->publishManager());
}

// Hands the hub the current container together with a reference item to compare with. Without a
// hub the delegate is dropped and hears nothing.
void ContainerInternal::change(Container& reference, std::uint32_t code,
                               std::shared_ptr<ItemEventProtocol> delegate) {
    if (ObjectUpdater* hub = updater()) {
        hub->changeItem(*this, reference, code, std::move(delegate));
    }
}

// The new container's parent is this one, whereas createSibling passes this container's own
// parent. With id 7 inside 3, create uses 7 and createSibling uses 3.
std::shared_ptr<Container> ContainerInternal::create(std::string name,
                                                     std::shared_ptr<ItemEventProtocol> delegate) {
    ObjectUpdater* hub = updater();
    return hub == nullptr ? nullptr : hub->createContainer(id(), name, std::move(delegate));
}

std::shared_ptr<Container> ContainerInternal::createSibling(
    std::string name, std::shared_ptr<ItemEventProtocol> delegate) {
    ObjectUpdater* hub = updater();
    return hub == nullptr ? nullptr : hub->createContainer(parentId(), name, std::move(delegate));
}

// Applies the new parent locally before the hub is asked. For a container in 3, move(9) leaves
// parentId_ at 9 and oldParentId_ at 3, while the snapshot still names 3 as its parent.
void ContainerInternal::move(std::uint64_t parentId, std::shared_ptr<ItemEventProtocol> delegate) {
    // Must be taken before the fields change, and before the lock, since updater() locks
    // stateMutex_ itself.
    ContainerInternal before(*this, updater());
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // The root is recognized by its name alone. Its parent fields stay as they are.
        if (name_ != kRootName) {
            oldParentId_ = parentId_;
            parentId_ = parentId;
        }
    }
    // The root goes to the hub too: refusing it is the hub's part.
    change(before, kMove, std::move(delegate));
}

// Three cases: an ordinary new name is stored and sent to the hub; the root keeps its name but the
// request still goes to the hub; any other container asking for the root's name is refused here
// and the hub is not called.
void ContainerInternal::rename(std::string newName, std::shared_ptr<ItemEventProtocol> delegate) {
    // Compared before newName is moved from below, since its content cannot be relied on
    // afterwards.
    const bool toRootName = newName == kRootName;
    ContainerInternal before(*this, updater());
    bool isRoot = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Read under the same lock as the change, so no other rename can come between the test and
        // the assignment.
        isRoot = name_ == kRootName;
        if (!isRoot && !toRootName) {
            name_ = std::move(newName);
        }
    }
    if (toRootName && !isRoot) {
        // A second container of that name would be taken for the root by every later check.
        if (delegate) {
            // The lock yields nothing when no shared_ptr owns this container, for example one on
            // the stack. The delegate then gets a copy, so it receives an item either way.
            std::shared_ptr<Item> self = weak_from_this().lock();
            if (!self) {
                self = std::make_shared<ContainerInternal>(*this, updater());
            }
            delegate->onItemError(std::move(self), static_cast<std::int32_t>(ItemType::Container),
                                  3, "Error", "Rename not allowed!");
        }
        return;
    }
    // The snapshot carries the old name, this container the new one. For the root both names are
    // the same.
    change(before, kRename, std::move(delegate));
}

// No field changes here, so the container serves as its own reference; restore does the same.
void ContainerInternal::remove(std::shared_ptr<ItemEventProtocol> delegate) {
    change(*this, kRemove, std::move(delegate));
}

void ContainerInternal::restore(std::shared_ptr<ItemEventProtocol> delegate) {
    change(*this, kRestore, std::move(delegate));
}

// Builds the object completely before the hub sees it. An invalid key throws before the hub call,
// so nothing has been requested by then, and keys are checked even when there is no hub.
std::shared_ptr<Object> ContainerInternal::createObject(std::string name,
                                                        std::shared_ptr<ItemEventProtocol> delegate,
                                                        NIMB::KeyValueMap keyValues) {
    auto object = std::make_shared<ObjectInternal>(nullptr);
    // A locally generated id, set before the object is passed on.
    object->id(ItemInternal::nextId());
    object->parentId(id());
    object->name(std::move(name));
    ObjectUpdater* hub = updater();
    object->setVantrel(hub);
    for (auto& [key, value] : keyValues) {
        object->addKeyValue(key, std::move(value));  // throws on an invalid key
    }
    return hub == nullptr ? nullptr : hub->callCreateObject(object, kCreate, std::move(delegate));
}

std::shared_ptr<Object> ContainerInternal::upload(
    std::string name, std::string localPath,
    std::shared_ptr<TransferUploadEventProtocol> delegate) {
    // Size 0 and a null buffer go with the path, which marks this as the file form. The buffer
    // form does the opposite and leaves the path empty.
    return uploadNamed(std::move(name), std::move(localPath), 0, nullptr, std::move(delegate));
}

std::shared_ptr<Object> ContainerInternal::upload(
    std::string name, std::uint64_t size, unsigned char* data,
    std::shared_ptr<TransferUploadEventProtocol> delegate) {
    return uploadNamed(std::move(name), {}, size, data, std::move(delegate));
}

// Both forms use the hub's buffer upload, which reads the file when the item has a path.
std::shared_ptr<Object> ContainerInternal::uploadNamed(
    std::string name, std::string localPath, std::uint64_t size, unsigned char* data,
    std::shared_ptr<TransferUploadEventProtocol> delegate) {
    ObjectUpdater* hub = updater();
    if (hub == nullptr) {
        return nullptr;
    }
    // Carries only the parent, path, name and owner of the upload. It is a local object and ends
    // when this method returns.
    ItemInternal item;
    item.parentId(id());
    item.path(std::move(localPath));
    item.name(std::move(name));
    item.ownerId(ownerId());
    return hub->uploadItem(item, std::move(delegate), size, data, 0);
}

// Finds the object by name within this container, so no object id is needed. Without a hub the
// delegate is not called.
void ContainerInternal::download(std::string name, std::string localPath,
                                 std::shared_ptr<TransferDownloadEventProtocol> delegate) {
    if (ObjectUpdater* hub = updater()) {
        hub->downloadByName(id(), std::move(name), std::move(localPath), std::move(delegate), 0);
    }
}

std::shared_ptr<QueryChain> ContainerInternal::query(std::shared_ptr<ItemEventProtocol> delegate) {
    ObjectUpdater* hub = updater();
    return hub == nullptr ? nullptr : hub->query(id(), std::move(delegate));
}

std::shared_ptr<QueryChain> ContainerInternal::query(Filter filter,
                                                     std::shared_ptr<ItemEventProtocol> delegate) {
    ObjectUpdater* hub = updater();
    return hub == nullptr ? nullptr : hub->query(id(), std::move(filter), std::move(delegate));
}

// Passes this container's id along with the path, unlike the other queries, which name the
// container alone or with a filter.
std::shared_ptr<QueryChain> ContainerInternal::queryWithPath(
    std::string path, std::shared_ptr<ItemEventProtocol> delegate) {
    ObjectUpdater* hub = updater();
    return hub == nullptr ? nullptr
                          : hub->queryWithPath(std::move(path), std::move(delegate), id());
}

// The search is given this container's id as its place; the filter form below does the same.
std::shared_ptr<QueryResult> ContainerInternal::search(
    std::string text, std::shared_ptr<ItemEventProtocol> delegate) {
    ObjectUpdater* hub = updater();
    return hub == nullptr ? nullptr : hub->search(std::move(text), id(), std::move(delegate));
}

std::shared_ptr<QueryResult> ContainerInternal::search(
    Filter filter, std::shared_ptr<ItemEventProtocol> delegate) {
    ObjectUpdater* hub = updater();
    return hub == nullptr ? nullptr : hub->search(std::move(filter), id(), std::move(delegate));
}

// Sends the map to the manager and leaves acl_ untouched here. The parent's id goes along with the
// container's own.
void ContainerInternal::setACL(AclMap map, std::shared_ptr<ShareEventProtocol> delegate) {
    if (ShareManagerInternal* manager = shareManager()) {
        manager->getSetACLs(std::move(map), id(), parentId(), std::move(delegate));
    }
}

void ContainerInternal::getACL(std::shared_ptr<ShareEventProtocol> delegate) {
    if (ShareManagerInternal* manager = shareManager()) {
        manager->getACL(id(), parentId(), std::move(delegate), false);
    }
}

void ContainerInternal::share(std::uint64_t userId, std::string message,
                              std::shared_ptr<ShareEventProtocol> delegate) {
    if (ShareManagerInternal* manager = shareManager()) {
        manager->createShare(userId, std::move(message), id(), std::move(delegate));
    }
}

void ContainerInternal::unShare(std::uint64_t shareId,
                                std::shared_ptr<ShareEventProtocol> delegate) {
    if (ShareManagerInternal* manager = shareManager()) {
        manager->deleteShare(shareId, id(), std::move(delegate));
    }
}

void ContainerInternal::publish(std::uint32_t access, std::uint32_t visibility,
                                std::string description, std::string password,
                                std::shared_ptr<PublishEventProtocol> delegate) {
    if (PublishManagerInternal* manager = publishManager()) {
        manager->publish(id(), access, visibility, std::move(description), std::move(password),
                         std::move(delegate));
    }
}

void ContainerInternal::unpublish(std::shared_ptr<PublishEventProtocol> delegate) {
    if (PublishManagerInternal* manager = publishManager()) {
        // One copy serves both the test and the call, so another thread clearing the publication
        // in between cannot leave a null pointer. With no publication the id sent is 0, and the
        // request still goes out.
        const auto publication = getPublished();
        manager->unpublish(publication ? publication->getPublishId() : 0, std::move(delegate));
    }
}

void ContainerInternal::unsubscribe(std::shared_ptr<SubscribeEventProtocol> delegate) {
    if (ObjectUpdater* hub = updater()) {
        hub->unsubscribe(id(), std::move(delegate));
    }
}

bool ContainerInternal::hasPublished() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return publication_ != nullptr;
}

// The returned pointer shares ownership, so it stays valid after a later setPublished. It is empty
// when nothing is published.
std::shared_ptr<Publish> ContainerInternal::getPublished() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return publication_;
}

bool ContainerInternal::hasSubscribe() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return subscription_ != nullptr;
}

std::shared_ptr<Subscribe> ContainerInternal::getSubscribe() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return subscription_;
}

void ContainerInternal::setVantrel(ObjectUpdater* updater) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    objectUpdater_ = updater;
}

void ContainerInternal::setPublished(std::shared_ptr<Publish> publication) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    publication_ = std::move(publication);
}

void ContainerInternal::setSubscribe(std::shared_ptr<Subscribe> subscription) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    subscription_ = std::move(subscription);
}

// Changes the state alone and leaves subscription_ as it is; an empty optional clears it.
void ContainerInternal::setSubscriptionState(std::optional<SubscribeState> state) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    subscriptionState_ = std::move(state);
}

// Replaces both under one lock, so no reader can get in between the two assignments. Calling
// setSubscribe and then setSubscriptionState would leave such a gap.
void ContainerInternal::setSubscription(std::shared_ptr<Subscribe> subscription,
                                        std::optional<SubscribeState> state) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    subscription_ = std::move(subscription);
    subscriptionState_ = std::move(state);
}

std::optional<SubscribeState> ContainerInternal::subscriptionState() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return subscriptionState_;
}

}  // namespace VTN
