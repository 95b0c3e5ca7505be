#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/Group.h"
#include "records/Member.h"
#include "services/GroupEventProtocol.h"

namespace VTN {

class GroupEventProtocol;
class GroupInbox;
class GroupInternal;
class GroupManagerInternal;
class HeldGroups;
class Member;

// The answers to the group manager's requests, on operation threads. Each takes its request's
// record through the manager's one answer path, applies what the service said to the held
// groups and the inbox, and names what the caller is told once the answer has settled.
//
// Owned by its manager, with the manager's groups and inbox, and called only while an operation
// keeps the manager alive. It holds no state of its own: safe for concurrent use.
class GroupAnswers : public NIMB::GroupEventProtocol {
public:
    // What an answer tells the caller once it is applied.
    using Tell = std::function<void(VTN::GroupEventProtocol&)>;

    GroupAnswers(GroupManagerInternal& manager, HeldGroups& held, GroupInbox& inbox);

    // The session's end cuts the manager's exchanges.
    std::shared_ptr<NIMB::TransferStop> transferStop() override;

    void onGroupSearchLoaded(std::uint64_t id, std::uint32_t state,
                             std::vector<NIMB::Group> groups) override;
    void onGroupAdded(std::uint64_t id, std::uint32_t state,
                      std::vector<NIMB::Group> groups) override;
    void onGroupRemoved(std::uint64_t id, std::uint32_t state) override;
    void onListGroups(std::uint64_t id, std::vector<NIMB::Group> groups) override;
    void onGroupError(std::uint64_t id, std::uint32_t operation, std::uint32_t state,
                      std::uint32_t code, std::string reason, std::string message) override;
    void onGroupRenamed(std::uint64_t id, std::uint32_t state) override;
    void onMemberLeaveGroup(std::uint64_t id, std::uint32_t state) override;
    void onMemberJoinGroup(std::uint64_t id, std::vector<NIMB::Group> groups,
                           std::uint32_t state) override;
    void onListMembers(std::uint64_t id, std::uint32_t state,
                       std::vector<NIMB::Member> members) override;
    void onMemberKicked(std::uint64_t id, std::uint32_t state) override;
    void onMemberBanned(std::uint64_t id, std::uint32_t state) override;
    void onMemberUnBanned(std::uint64_t id, std::uint32_t state) override;
    void onListBannedMembers(std::uint64_t id, std::vector<NIMB::Member> members) override;
    void onListRoles(std::uint64_t id, std::uint32_t state,
                     std::unordered_map<std::uint64_t, std::string> roles) override;
    void onRoleCreated(std::uint64_t id, std::uint32_t state, std::uint64_t roleId) override;
    void onRoleRemoved(std::uint64_t id, std::uint32_t state) override;
    void onListRoleMembers(std::uint64_t id, std::uint32_t state,
                           std::vector<NIMB::Member> members) override;
    void onRoleMemberAdded(std::uint64_t id, std::uint32_t state) override;
    void onRoleMemberRemoved(std::uint64_t id, std::uint32_t state) override;

private:
    // The members a listing names, as objects of the group `groupId` (0: not known).
    std::vector<std::shared_ptr<Member>> memberObjects(const std::vector<NIMB::Member>& members,
                                                       std::uint64_t groupId);

    GroupManagerInternal& manager_;
    HeldGroups& held_;
    GroupInbox& inbox_;
};

}  // namespace VTN
