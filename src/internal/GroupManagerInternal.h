#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "internal/GroupManager.h"
#include "internal/ManagerContext.h"
#include "records/Group.h"

namespace VTN {

class Container;
class Group;

// The session's group manager: groups with their members, roles and invitations. The hub
// gives it the tenant's ids, the groups of the log-in answer and the inbox container.
//
// The manager owns a shared pointer to itself from its construction (`_self`); the hub
// releases it with `releaseSelf` when the session ends.
//
// Safe for concurrent use: `groupsMutex_` guards the tenant ids, the inbox and the groups.
class GroupManagerInternal : public virtual GroupManager, public ManagerContext {
public:
    GroupManagerInternal(std::shared_ptr<Account> account, ChangeManager* changeManager,
                         DirectoryCache* directoryCache, ObjectUpdater* objectUpdater);
    ~GroupManagerInternal() override;

    std::shared_ptr<GroupManagerInternal> releaseSelf();

    std::uint64_t getTenantId() const override;
    std::uint64_t tenantFolderId() const;
    void setTenant(std::uint64_t tenantId, std::uint64_t tenantFolderId);
    // The container the manager reads group invitations from; empty when the user has none.
    std::shared_ptr<Container> inboxContainer() const;
    void setInboxContainer(std::shared_ptr<Container> inbox);

    // Keeps the group in the manager's group cache, replacing one with the same id, and
    // returns it.
    std::shared_ptr<Group> cacheGroupPtr(NIMB::Group record);
    // The record of a cached group, when the cache holds one with that id.
    bool cachedGroup(std::uint64_t groupId, NIMB::Group* record = nullptr) const;

private:
    mutable std::mutex groupsMutex_;  // guards every field below
    std::shared_ptr<GroupManagerInternal> _self;
    std::uint64_t _tenantId = 0;
    std::uint64_t _tenantFolderId = 0;
    std::shared_ptr<Container> _inboxContainer;
    std::map<std::uint64_t, std::pair<NIMB::Group, std::shared_ptr<Group>>> groups_;
};

}  // namespace VTN
