/*
 * Holds the session's tenant ids, inbox container and known groups, all guarded by groupsMutex_.
 * The manager also owns itself from construction until releaseSelf gives that reference away.
 */
#include "internal/GroupManagerInternal.h"

#include "internal/Container.h"
#include "internal/Group.h"

namespace VTN {

// The self-reference will delete this object, so it must be created with new and have no other
// separate owner.
GroupManagerInternal::GroupManagerInternal(std::shared_ptr<Account> account,
                                           ChangeManager* changeManager,
                                           DirectoryCache* directoryCache,
                                           ObjectUpdater* objectUpdater)
    : ManagerContext(std::move(account), changeManager, directoryCache, objectUpdater),
      _self(this) {}

GroupManagerInternal::~GroupManagerInternal() = default;

// Empties _self, so a second call returns null. Dropping the result may destroy the manager, which
// happens after the lock is released.
std::shared_ptr<GroupManagerInternal> GroupManagerInternal::releaseSelf() {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    return std::move(_self);
}

std::uint64_t GroupManagerInternal::getTenantId() const {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    return _tenantId;
}

std::uint64_t GroupManagerInternal::tenantFolderId() const {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    return _tenantFolderId;
}

// Sets both ids under one lock; each getter locks separately.
void GroupManagerInternal::setTenant(std::uint64_t tenantId, std::uint64_t tenantFolderId) {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    _tenantId = tenantId;
    _tenantFolderId = tenantFolderId;
}

std::shared_ptr<Container> GroupManagerInternal::inboxContainer() const {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    return _inboxContainer;
}

void GroupManagerInternal::setInboxContainer(std::shared_ptr<Container> inbox) {
    // Declared before the lock so that it is destroyed after it: locals end in reverse order.
    std::shared_ptr<Container> replaced;  // released outside the lock
    std::lock_guard<std::mutex> lock(groupsMutex_);
    replaced = std::move(_inboxContainer);
    _inboxContainer = std::move(inbox);
}

std::shared_ptr<Group> GroupManagerInternal::cacheGroupPtr(NIMB::Group record) {
    // The group objects that act on the service come with the group requests; until then a
    // cached group answers with the interface's defaults.
    auto group = std::make_shared<Group>();
    std::lock_guard<std::mutex> lock(groupsMutex_);
    // A known id is overwritten; holders of the earlier group object keep it.
    groups_[record.id] = {std::move(record), group};
    return group;
}

bool GroupManagerInternal::cachedGroup(std::uint64_t groupId, NIMB::Group* record) const {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    const auto found = groups_.find(groupId);
    if (found == groups_.end()) {
        return false;
    }
    // Null asks only whether the group is known. On a miss the record stays untouched.
    if (record != nullptr) {
        *record = found->second.first;
    }
    return true;
}

}  // namespace VTN
