/*
 * Keeps one group's record, container and listed roles behind a single lock, and passes requests
 * on the group to its manager with the group's own ids. Requests go through
 * `GroupManagerInternal::reach` with a weak pointer, so a group does not keep the manager alive.
 * Changes come the other way, through the setters, `update` and `parentConfirmed`. Once a folder
 * id is known, at construction or in `update`, `folderKnown` moves the container to that id and
 * takes over the one the cache returns. The accessors take the lock themselves, so code already
 * holding it works on the fields directly.
 */
#include "internal/collaboration/GroupInternal.h"

#include "internal/items/ContainerInternal.h"
#include "internal/collaboration/GroupManagerInternal.h"
#include "internal/model/ItemType.h"
#include "internal/model/ObjectUpdater.h"

namespace VTN {

GroupInternal::GroupInternal(NIMB::Group record, ObjectUpdater* objectUpdater,
                             std::weak_ptr<GroupManagerInternal> manager)
    : _group(std::move(record)), _objectUpdater(objectUpdater), _groupManager(std::move(manager)) {
    // Owner, name and type are set before the id is settled, so that the container is filled in
    // when `folderKnown` hands it to the cache. A group named "Sales" gets a container named
    // "SalesContainer".
    auto container = std::make_shared<ContainerInternal>(objectUpdater);
    container->ownerId(_group.id);
    container->name(_group.name + "Container");
    container->type(ItemType::Container);
    _groupContainer = container;
    // Folder id 0 means the group has no folder yet. The container then gets a fresh temporary id,
    // is marked as not loaded and stays out of the cache until `update` brings a record that names
    // a folder.
    if (_group.folderId == 0) {
        container->id(ItemInternal::nextId());
        container->idLoaded(false);
        return;
    }
    // `folderKnown` works on `_groupContainer`, so that field has to be set by now.
    folderKnown(_group.folderId);
}

GroupInternal::~GroupInternal() = default;

std::string GroupInternal::name() const {
    NIMB::MutexLock lock(recordMutex_);
    return _group.name;
}

std::uint64_t GroupInternal::id() const {
    NIMB::MutexLock lock(recordMutex_);
    return _group.id;
}

std::uint64_t GroupInternal::parentId() const {
    NIMB::MutexLock lock(recordMutex_);
    return _group.parentId;
}

std::shared_ptr<Container> GroupInternal::groupContainer() const {
    NIMB::MutexLock lock(recordMutex_);
    // `folderKnown` may put the cache's container in this place later, so a caller that needs the
    // current one asks again instead of keeping the pointer.
    return _groupContainer;
}

Visibility GroupInternal::getVisibility() const {
    NIMB::MutexLock lock(recordMutex_);
    return _group.visibility == "public" ? 1 : 2;
}

bool GroupInternal::joined() const {
    NIMB::MutexLock lock(recordMutex_);
    return _group.joined;
}

std::vector<Request> GroupInternal::requests() const { return _requests; }

std::shared_ptr<Group> GroupInternal::createGroup(std::string name, std::string memberAlias,
                                                  std::shared_ptr<GroupEventProtocol> delegate,
                                                  Visibility visibility) {
    std::shared_ptr<Group> created;
    // A group made below another is always open to anyone who asks (application type 1).
    GroupManagerInternal::reach(_groupManager, delegate, [&](GroupManagerInternal& manager) {
        // `id()` may still be temporary when this group is itself being made. The new group then
        // carries it as its parent id until `parentConfirmed` replaces it.
        created = manager.createGroup(std::move(name), std::move(memberAlias), id(), delegate,
                                      visibility, 1);
    });
    return created;
}

void GroupInternal::join(std::string alias, std::shared_ptr<GroupEventProtocol> delegate,
                         Visibility memberVisibility, std::string applicationComment) {
    const Visibility groupVisibility = getVisibility() == 1 ? 1 : 2;
    // Without a comment the member always asks to be seen.
    if (applicationComment.empty()) {
        memberVisibility = 1;
    }
    GroupManagerInternal::reach(_groupManager, delegate, [&](GroupManagerInternal& manager) {
        manager.join(id(), std::move(alias), delegate, groupVisibility, memberVisibility,
                     std::move(applicationComment));
    });
}

void GroupInternal::leave(std::shared_ptr<GroupEventProtocol> delegate) {
    // One copy of the record gives an id and a name from the same moment; two separate reads could
    // have an `update` between them.
    const NIMB::Group current = record();
    GroupManagerInternal::reach(_groupManager, delegate, [&](GroupManagerInternal& manager) {
        manager.leaveGroup(current.id, current.name, delegate);
    });
}

void GroupInternal::remove(std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(_groupManager, delegate, [&](GroupManagerInternal& manager) {
        // The name is a fallback: `removeGroup` builds a record from it only when the manager
        // finds none of its own for the id.
        manager.removeGroup(id(), parentId(), name(), delegate);
    });
}

void GroupInternal::rename(std::string newName, std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(_groupManager, delegate, [&](GroupManagerInternal& manager) {
        // The name is not changed here. The manager's `rename` sets it on the group it holds under
        // this id, and refuses an id it does not hold.
        manager.rename(std::move(newName), parentId(), id(), delegate);
    });
}

void GroupInternal::listMembers(std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(_groupManager, delegate, [&](GroupManagerInternal& manager) {
        manager.listMembers(id(), delegate);
    });
}

void GroupInternal::listBannedMembers(std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(_groupManager, delegate, [&](GroupManagerInternal& manager) {
        manager.listBannedMembers(id(), delegate);
    });
}

void GroupInternal::listRoles(std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(_groupManager, delegate, [&](GroupManagerInternal& manager) {
        manager.listRoles(id(), delegate);
    });
}

void GroupInternal::createRole(std::string name, std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(_groupManager, delegate, [&](GroupManagerInternal& manager) {
        manager.createRole(id(), std::move(name), delegate);
    });
}

void GroupInternal::removeRole(std::uint64_t roleId,
                               std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(_groupManager, delegate, [&](GroupManagerInternal& manager) {
        manager.removeRole(id(), roleId, delegate);
    });
}

void GroupInternal::name(std::string value) {
    NIMB::MutexLock lock(recordMutex_);
    _group.name = std::move(value);
}

bool GroupInternal::restoreName(const std::string& expected, const std::string& previous) {
    NIMB::MutexLock lock(recordMutex_);
    // Comparing and setting under one lock protects a later rename. If A became B and then C,
    // undoing the first step expects B, finds C and leaves it alone.
    if (_group.name != expected) {
        return false;
    }
    _group.name = previous;
    return true;
}

void GroupInternal::visibilityWord(std::string word) {
    NIMB::MutexLock lock(recordMutex_);
    _group.visibility = std::move(word);
}

NIMB::Group GroupInternal::record() const {
    NIMB::MutexLock lock(recordMutex_);
    return _group;
}

std::uint64_t GroupInternal::update(NIMB::Group server) {
    std::uint64_t oldId = 0;
    {
        NIMB::MutexLock lock(recordMutex_);
        oldId = _group.id;
        // Both values are taken from the old record before the assignment below overwrites it.
        server.visibility = std::move(_group.visibility);
        server.parentId = _group.parentId;
        _group = std::move(server);
    }
    // Read again from the stored record, because `server` has been moved from. The lock is
    // released by now, as `folderKnown` takes it itself. A folder id of 0 leaves the container as
    // it was.
    const std::uint64_t folderId = record().folderId;
    if (folderId != 0) {
        folderKnown(folderId);
    }
    return oldId;
}

std::vector<std::shared_ptr<Role>> GroupInternal::roles() const {
    NIMB::MutexLock lock(recordMutex_);
    return _roles;
}

void GroupInternal::roles(std::vector<std::shared_ptr<Role>> listed) {
    NIMB::MutexLock lock(recordMutex_);
    // After the swap the old roles sit in the parameter, which outlives the lock, so they are
    // released once the mutex is free.
    _roles.swap(listed);
}

void GroupInternal::parentConfirmed(std::uint64_t temporaryId, std::uint64_t serverId) {
    NIMB::MutexLock lock(recordMutex_);
    // Groups with another parent are left alone. With temporary id 7 confirmed as 900, only a
    // group whose parent id is 7 changes.
    if (_group.parentId == temporaryId) {
        _group.parentId = serverId;
    }
}

void GroupInternal::folderKnown(std::uint64_t folderId) {
    auto container = std::dynamic_pointer_cast<ContainerInternal>(groupContainer());
    std::uint64_t temporaryId = 0;
    if (container) {
        // The temporary id is noted before the next lines overwrite it. For a container that
        // already has a server id, `temporaryId` stays 0 and nothing is confirmed at the end.
        if (ItemInternal::isTemporaryId(container->id())) {
            temporaryId = container->id();
        }
        container->id(folderId);
        container->idLoaded(true);
    }
    if (_objectUpdater == nullptr) {
        return;
    }
    // The container goes to the cache under its new id, so this comes after the id is set. If
    // nothing is returned, the group keeps its own container.
    std::shared_ptr<Container> cached = _objectUpdater->addContainerToCache(groupContainer());
    if (cached) {
        NIMB::MutexLock lock(recordMutex_);
        _groupContainer = std::move(cached);
    }
    // Work made in the container while its group was being made names the temporary id.
    if (temporaryId != 0) {
        _objectUpdater->containerConfirmed(temporaryId, folderId);
    }
}

}  // namespace VTN
