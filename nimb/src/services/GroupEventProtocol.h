#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Network/EventProtocol.h"
#include "records/Group.h"
#include "records/Member.h"

namespace NIMB {

// Callback of the group, membership, invitation, join-request and role requests. A request
// ends in at most one of these calls, on the thread that ran it, with no lock of this layer
// held: a few requests report only their failures. `state` is always 3. Lists and maps are
// handed over by value and belong to the receiver.
//
// Note that `onMemberJoinGroup` takes the list before the state, unlike its neighbours.
class GroupEventProtocol : public EventProtocol {
public:
    ~GroupEventProtocol() override = default;

    virtual void onGroupSearchLoaded(std::uint64_t requestId, std::uint32_t state,
                                     std::vector<Group> groups) = 0;
    virtual void onGroupAdded(std::uint64_t requestId, std::uint32_t state,
                              std::vector<Group> groups) = 0;
    virtual void onGroupRemoved(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onListGroups(std::uint64_t requestId, std::vector<Group> groups) = 0;
    virtual void onGroupError(std::uint64_t requestId, std::uint32_t operationCode,
                              std::uint32_t state, std::uint32_t code, std::string description,
                              std::string detail) = 0;
    virtual void onGroupRenamed(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onMemberLeaveGroup(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onMemberJoinGroup(std::uint64_t requestId, std::vector<Group> groups,
                                   std::uint32_t state) = 0;
    virtual void onListMembers(std::uint64_t requestId, std::uint32_t state,
                               std::vector<Member> members) = 0;
    virtual void onMemberKicked(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onMemberBanned(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onMemberUnBanned(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onListBannedMembers(std::uint64_t requestId, std::vector<Member> members) = 0;
    virtual void onListRoles(std::uint64_t requestId, std::uint32_t state,
                             std::unordered_map<std::uint64_t, std::string> roles) = 0;
    virtual void onRoleCreated(std::uint64_t requestId, std::uint32_t state,
                               std::uint64_t roleId) = 0;
    virtual void onRoleRemoved(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onListRoleMembers(std::uint64_t requestId, std::uint32_t state,
                                   std::vector<Member> members) = 0;
    virtual void onRoleMemberAdded(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onRoleMemberRemoved(std::uint64_t requestId, std::uint32_t state) = 0;
};

}  // namespace NIMB
