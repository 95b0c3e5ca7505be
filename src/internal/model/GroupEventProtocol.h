#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VTN {

class Group;
class GroupQueryResult;
class Member;
class Role;

// Callback of every group, member and role operation, held by shared pointer. Each operation
// ends in exactly one call: its own success callback or onGroupError. Every success callback
// does nothing unless overridden, so an implementer overrides its one success and the error.
// Calls arrive on the thread that handled the answer, or on the caller's own thread when the
// operation is refused before anything is sent.
class GroupEventProtocol {
public:
    virtual ~GroupEventProtocol() = default;

    virtual void onGroupSearchLoaded(std::shared_ptr<GroupQueryResult>) {}
    virtual void onGroupAdded(std::shared_ptr<Group>) {}
    virtual void onListGroups(std::vector<std::shared_ptr<Group>>) {}
    virtual void onGroupRemoved(std::uint64_t /*groupId*/, std::string /*groupName*/) {}
    virtual void onGroupRenamed(std::shared_ptr<Group>, std::string /*newName*/) {}
    virtual void onGroupError(std::uint32_t code, std::string reason, std::string message) = 0;
    virtual void onListMembers(std::vector<std::shared_ptr<Member>>) {}
    virtual void onMemberLeaveGroup(std::string /*groupName*/, std::uint64_t /*groupId*/) {}
    virtual void onMemberJoinGroup(std::shared_ptr<Group>) {}
    virtual void onMemberKicked(std::string /*memberName*/, std::uint64_t /*memberId*/) {}
    virtual void onMemberBanned(std::string /*memberName*/, std::uint64_t /*memberId*/) {}
    virtual void onMemberUnBanned(std::string /*memberName*/, std::uint64_t /*memberId*/) {}
    virtual void onListBannedMembers(std::vector<std::shared_ptr<Member>>) {}
    virtual void onListRoles(std::vector<std::shared_ptr<Role>>) {}
    virtual void onRoleCreated(std::shared_ptr<Role>) {}
    virtual void onRoleRemoved(std::uint64_t /*roleId*/) {}
    virtual void onListRoleMembers(std::vector<std::shared_ptr<Member>>) {}
    virtual void onRoleMemberAdded() {}
    virtual void onRoleMemberRemoved() {}
};

}  // namespace VTN
