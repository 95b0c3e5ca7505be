/*
 * Guards a role's id with a lock and turns the role's member requests into calls on its group
 * manager. Each request goes through GroupManagerInternal::reach with the weak `manager_` and the
 * delegate, and reads the id only when the manager is called.
 */
#include "internal/collaboration/Role.h"

#include "internal/collaboration/GroupManagerInternal.h"

namespace VTN {

Role::Role(std::string name, std::uint64_t id, std::uint64_t groupId,
           std::weak_ptr<GroupManagerInternal> manager)
    : name_(std::move(name)), id_(id), groupId_(groupId), manager_(std::move(manager)) {}

std::uint64_t Role::id() const {
    NIMB::MutexLock lock(roleMutex_);
    return id_;
}

void Role::id(std::uint64_t value) {
    NIMB::MutexLock lock(roleMutex_);
    id_ = value;
}

void Role::listMembers(std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(manager_, delegate, [&](GroupManagerInternal& manager) {
        // id() has released `roleMutex_` before listRoleMembers starts, so the manager does not
        // run under the role's lock.
        manager.listRoleMembers(groupId_, id(), delegate);
    });
}

void Role::addMember(std::uint64_t memberId, std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(manager_, delegate, [&](GroupManagerInternal& manager) {
        manager.addRoleMember(groupId_, id(), memberId, delegate);
    });
}

void Role::removeMember(std::uint64_t memberId, std::shared_ptr<GroupEventProtocol> delegate) {
    GroupManagerInternal::reach(manager_, delegate, [&](GroupManagerInternal& manager) {
        manager.removeRoleMember(groupId_, id(), memberId, delegate);
    });
}

}  // namespace VTN
