/*
 * Carries out a folder's operations by handing them to the session's hub, the ObjectUpdater that
 * reachHub passes to a callback. When reachHub returns false the session is treated as ended and
 * the delegate gets a refusal instead. Moving and renaming copy the container first, edit it in
 * place, and then give the hub both states, so that the earlier one is at hand if the change has
 * to be undone. Both uploads share one path, which describes the new document in a temporary item.
 * Edits made here to a living container happen under stateMutex_.
 */
#include "internal/items/ContainerInternal.h"

#include <utility>

#include "internal/model/EndedSession.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/ShareManager.h"
#include "records/OperationCode.h"

namespace VTN {

namespace {

constexpr std::int32_t kContainerType = static_cast<std::int32_t>(ItemType::Container);

}  // namespace

ContainerInternal::ContainerInternal(ObjectUpdater* updater)
    : HubItem(ItemType::Container, updater) {}

ContainerInternal::ContainerInternal(const NIMB::Folder& record, ObjectUpdater* updater)
    : HubItem(ItemType::Container, updater) {
    type_ = ItemType::Container;
    id_ = record.id;
    parentId_ = record.parentId;
    oldParentId_ = record.oldParentId;
    ownerId_ = record.ownerId;
    name_ = record.name;
    description_ = record.description;
    // The two texts share one allocation, made only when at least one of them is present. A null
    // rareTexts_ therefore means that both are empty, and code reading them has to allow for it.
    if (!record.aclTag.empty() || !record.path.empty()) {
        rareTexts_ = std::make_unique<RareTexts>();
        rareTexts_->aclTag = record.aclTag;
        rareTexts_->path = record.path;
    }
    created_ = record.created;
    updated_ = record.updated;
    deleted_ = record.deleted;
    shares_ = record.shares;
    dataLoaded_ = true;
    // The record's single access value becomes the owner's entry in the access map, so ownerId_
    // must be set before this line.
    acl_[ownerId_] = {record.access, NIMB::AclScope::User};
}

// Copies identity, place, name, dates and path through the getters. Description, access-list tag,
// shares, access map and dataLoaded_ are not taken over, so the result serves as a snapshot for
// undoing a move or rename, not as a full duplicate. The session is not passed on here either;
// callers that need it set it afterwards.
ContainerInternal::ContainerInternal(const Container& other, ObjectUpdater* updater)
    : HubItem(ItemType::Container, updater) {
    type_ = ItemType::Container;
    ownerId_ = other.ownerId();
    parentId_ = other.parentId();
    oldParentId_ = other.oldParentId();
    id_ = other.id();
    name_ = other.name();
    created_ = other.created();
    updated_ = other.updated();
    deleted_ = other.deleted();
    if (std::string path = other.path(); !path.empty()) {
        rareTexts_ = std::make_unique<RareTexts>();
        rareTexts_->path = std::move(path);
    }
    // The root flag is read through ContainerInternal, under the other container's lock. For
    // another kind of Container the copy keeps the flag's initial value.
    if (const auto* internal = dynamic_cast<const ContainerInternal*>(&other)) {
        accountRoot_ = internal->isAccountRoot();
    }
}

bool ContainerInternal::isAccountRoot() const {
    NIMB::MutexLock lock(stateMutex_);
    return accountRoot_;
}

void ContainerInternal::markAsAccountRoot() {
    NIMB::MutexLock lock(stateMutex_);
    accountRoot_ = true;
}

ContainerInternal::~ContainerInternal() = default;

std::shared_ptr<Item> ContainerInternal::self() {
    // The lock yields null when no shared_ptr owns this container, as with the local snapshots in
    // move and rename. A copy in the same session then stands in, so a delegate still gets an item
    // it can hold.
    std::shared_ptr<Item> held = weak_from_this().lock();
    return held ? held : copyInSession();
}

std::shared_ptr<ContainerInternal> ContainerInternal::copyInSession() const {
    auto copy = std::make_shared<ContainerInternal>(*this, nullptr);
    copy->session(session());
    return copy;
}

void ContainerInternal::change(Container& reference, std::uint32_t code,
                               std::shared_ptr<ItemEventProtocol> delegate) {
    // The delegate is moved inside the callback and not before, so when the callback does not run
    // it is still there for the refusal. The same order matters in the other hub calls below.
    if (!reachHub([&](ObjectUpdater& hub) {
            hub.changeItem(*this, reference, code, std::move(delegate));
        })) {
        refuseEnded(delegate);
    }
}

std::shared_ptr<Container> ContainerInternal::create(std::string name,
                                                     std::shared_ptr<ItemEventProtocol> delegate) {
    // Stays null unless the hub is reached, so after a refusal the caller gets null.
    std::shared_ptr<Container> made;
    if (!reachHub([&](ObjectUpdater& hub) {
            made = hub.createContainer(id(), name, std::move(delegate));
        })) {
        refuseEnded(delegate);
    }
    return made;
}

std::shared_ptr<Container> ContainerInternal::createSibling(
    std::string name, std::shared_ptr<ItemEventProtocol> delegate) {
    std::shared_ptr<Container> made;
    if (!reachHub([&](ObjectUpdater& hub) {
            // The parent's id makes the new container a neighbour: called on container 8 under
            // parent 5, it creates in 5, not in 8.
            made = hub.createContainer(parentId(), name, std::move(delegate));
        })) {
        refuseEnded(delegate);
    }
    return made;
}

void ContainerInternal::move(std::uint64_t parentId, std::shared_ptr<ItemEventProtocol> delegate) {
    const auto link = liveSession(delegate);
    if (!link) {
        return;  // nothing would undo the change: the container stays as it is
    }
    // The snapshot has to come before the edit, and also before the lock: copying calls
    // isAccountRoot, which takes the same stateMutex_.
    ContainerInternal before(*this, nullptr);
    before.session(link);
    {
        NIMB::MutexLock lock(stateMutex_);
        if (!accountRoot_) {
            // The old parent must be saved before it is overwritten. Moving from parent 5 to 9
            // leaves oldParentId_ at 5 and parentId_ at 9, while the snapshot still says parent 5.
            oldParentId_ = parentId_;
            parentId_ = parentId;
            markEditedLocked(Edit::Place);
        }
    }
    // The root goes to the hub too: refusing it is the hub's part.
    change(before, NIMB::OperationCode::Move, std::move(delegate));
}

void ContainerInternal::rename(std::string newName, std::shared_ptr<ItemEventProtocol> delegate) {
    // Compared up front, because newName may be moved away further down.
    const bool toRootName = newName == kRootName;
    const auto link = liveSession(delegate);
    if (!link) {
        return;  // nothing would undo the change: the container stays as it is
    }
    ContainerInternal before(*this, nullptr);
    before.session(link);
    bool isRoot = false;
    {
        // The root test and the edit share one lock, so the flag cannot change between them. The
        // name is changed only for a container that is not the root and a new name that is not the
        // root's.
        NIMB::MutexLock lock(stateMutex_);
        isRoot = accountRoot_;
        if (!isRoot && !toRootName) {
            nameLocked(std::move(newName));
            markEditedLocked(Edit::Name);
        }
    }
    // Checked after the lock is released, since self may have to copy the container, which locks
    // stateMutex_ again. The container's name is still the old one here, and the hub never hears
    // of the request.
    if (toRootName && !isRoot) {
        // A second container of that name would be taken for the root by every later check.
        if (delegate) {
            delegate->onItemError(self(), kContainerType, 3, "Error", "Rename not allowed!");
        }
        return;
    }
    // The root gets here too, with its name untouched, so in that case the snapshot and the
    // container agree on the name.
    change(before, NIMB::OperationCode::Rename, std::move(delegate));
}

void ContainerInternal::remove(std::shared_ptr<ItemEventProtocol> delegate) {
    // Nothing is edited locally beforehand, so the container serves as its own reference and no
    // snapshot is needed.
    change(*this, NIMB::OperationCode::Remove, std::move(delegate));
}

void ContainerInternal::restore(std::shared_ptr<ItemEventProtocol> delegate) {
    // The hub keeps this copy: a refusal puts the container back as it was before.
    ContainerInternal before(*this, nullptr);
    change(before, NIMB::OperationCode::Restore, std::move(delegate));
}

std::shared_ptr<Object> ContainerInternal::createObject(std::string name,
                                                        std::shared_ptr<ItemEventProtocol> delegate,
                                                        NIMB::KeyValueMap keyValues) {
    auto object = std::make_shared<ObjectInternal>(nullptr);
    // The object gets a locally drawn id at once, so it can be identified before the service has
    // answered its creation.
    object->id(ItemInternal::nextId());
    // Its type is how the cache finds it again when its creation fails, to undo it and to
    // purge the work held for it.
    object->type(ItemType::Object);
    object->parentId(id());
    object->name(std::move(name));
    // Runs before the hub is reached, so an invalid key leaves by exception with nothing handed
    // over and the delegate not called.
    for (auto& [key, value] : keyValues) {
        object->addKeyValue(key, std::move(value));  // throws on an invalid key
    }
    std::shared_ptr<Object> made;
    if (!reachHub([&](ObjectUpdater& hub) {
            // The object was built without an updater; it is given the hub here, before the hub
            // receives it.
            object->setVantrel(&hub);
            made = hub.callCreateObject(object, NIMB::OperationCode::Create, std::move(delegate));
        })) {
        EndedSession::refuseItem(delegate, object, static_cast<std::int32_t>(ItemType::Object));
    }
    return made;
}

std::shared_ptr<Object> ContainerInternal::upload(
    std::string name, std::string localPath,
    std::shared_ptr<TransferUploadEventProtocol> delegate) {
    // The callback refers to localPath by reference, so it has to run before this call returns; it
    // must not be stored for later.
    return uploadNamed(std::move(name), std::move(delegate),
                       [&](ObjectUpdater& hub, Item& item,
                           std::shared_ptr<TransferUploadEventProtocol> reporter) {
                           return hub.uploadFile(item, localPath, std::move(reporter));
                       });
}

std::shared_ptr<Object> ContainerInternal::upload(
    std::string name, std::uint64_t size, unsigned char* data,
    std::shared_ptr<TransferUploadEventProtocol> delegate) {
    // The buffer is handed on as a bare pointer together with its size, and no copy is made here.
    return uploadNamed(std::move(name), std::move(delegate),
                       [&](ObjectUpdater& hub, Item& item,
                           std::shared_ptr<TransferUploadEventProtocol> reporter) {
                           return hub.uploadData(item, size, data, std::move(reporter));
                       });
}

std::shared_ptr<Object> ContainerInternal::uploadNamed(
    std::string name, std::shared_ptr<TransferUploadEventProtocol> delegate,
    const std::function<std::shared_ptr<Object>(ObjectUpdater&, Item&,
                                                std::shared_ptr<TransferUploadEventProtocol>)>&
        start) {
    // A description of the new document, this call's alone.
    ItemInternal item;
    item.parentId(id());
    // Copied and not moved, because the refusal below still needs the name.
    item.name(name);
    item.ownerId(ownerId());
    std::shared_ptr<Object> made;
    if (!reachHub([&](ObjectUpdater& hub) { made = start(hub, item, std::move(delegate)); })) {
        EndedSession::refuseUpload(delegate, name, 0, item.parentId());
    }
    return made;
}

void ContainerInternal::download(std::string name, std::string localPath,
                                 std::shared_ptr<TransferDownloadEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            // The name is passed without a move since the refusal names it too, while the local
            // path is not needed again and can be given away.
            hub.downloadByName(id(), name, std::move(localPath), std::move(delegate), 0);
        })) {
        EndedSession::refuseDownload(delegate, name, 0, id());
    }
}

std::shared_ptr<QueryChain> ContainerInternal::query(std::shared_ptr<ItemEventProtocol> delegate) {
    std::shared_ptr<QueryChain> chain;
    if (!reachHub([&](ObjectUpdater& hub) { chain = hub.query(id(), std::move(delegate)); })) {
        EndedSession::refuseQuery(delegate, Filter());
    }
    return chain;
}

std::shared_ptr<QueryChain> ContainerInternal::query(Filter filter,
                                                     std::shared_ptr<ItemEventProtocol> delegate) {
    std::shared_ptr<QueryChain> chain;
    // The filter is not moved here, so the refusal can still hand back the one the caller asked
    // with.
    if (!reachHub([&](ObjectUpdater& hub) { chain = hub.query(id(), filter, std::move(delegate)); })) {
        EndedSession::refuseQuery(delegate, std::move(filter));
    }
    return chain;
}

std::shared_ptr<QueryChain> ContainerInternal::queryWithPath(
    std::string path, std::shared_ptr<ItemEventProtocol> delegate) {
    std::shared_ptr<QueryChain> chain;
    if (!reachHub([&](ObjectUpdater& hub) {
            // The path can be moved, as the refusal carries an empty filter and does not mention
            // it.
            chain = hub.queryWithPath(std::move(path), std::move(delegate), id());
        })) {
        EndedSession::refuseQuery(delegate, Filter());
    }
    return chain;
}

std::shared_ptr<QueryResult> ContainerInternal::search(
    std::string text, std::shared_ptr<ItemEventProtocol> delegate) {
    std::shared_ptr<QueryResult> result;
    if (!reachHub([&](ObjectUpdater& hub) {
            result = hub.search(std::move(text), id(), std::move(delegate));
        })) {
        EndedSession::refuseQuery(delegate, Filter());
    }
    return result;
}

std::shared_ptr<QueryResult> ContainerInternal::search(
    Filter filter, std::shared_ptr<ItemEventProtocol> delegate) {
    std::shared_ptr<QueryResult> result;
    if (!reachHub([&](ObjectUpdater& hub) {
            // As in query, the filter stays intact until the refusal, which is its last use.
            result = hub.search(filter, id(), std::move(delegate));
        })) {
        EndedSession::refuseQuery(delegate, std::move(filter));
    }
    return result;
}

void ContainerInternal::setACL(AclMap map, std::shared_ptr<ShareEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            if (ShareManager* manager = shareManager(hub)) {
                manager->getSetACLs(std::move(map), id(), parentId(), std::move(delegate));
            }
        })) {
        EndedSession::refuseAcl(delegate, kContainerType);
    }
}

void ContainerInternal::getACL(std::shared_ptr<ShareEventProtocol> delegate) {
    // The helper takes the delegate over, as do those behind the sharing, publishing and
    // subscription calls below, so these methods report nothing themselves.
    requestACL(std::move(delegate));
}

void ContainerInternal::share(std::uint64_t userId, std::string message,
                              std::shared_ptr<ShareEventProtocol> delegate) {
    shareWith(userId, std::move(message), std::move(delegate));
}

void ContainerInternal::unShare(std::uint64_t shareId,
                                std::shared_ptr<ShareEventProtocol> delegate) {
    unshare(shareId, std::move(delegate));
}

void ContainerInternal::publish(std::uint32_t access, std::uint32_t visibility,
                                std::string description, std::string password,
                                std::shared_ptr<PublishEventProtocol> delegate) {
    publishItem(access, visibility, std::move(description), std::move(password),
                std::move(delegate));
}

void ContainerInternal::unpublish(std::shared_ptr<PublishEventProtocol> delegate) {
    unpublishItem(std::move(delegate));
}

void ContainerInternal::unsubscribe(std::shared_ptr<SubscribeEventProtocol> delegate) {
    unsubscribeItem(std::move(delegate));
}

}  // namespace VTN
