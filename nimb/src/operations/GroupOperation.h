#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "operations/Operation.h"
#include "operations/OperationRefusal.h"
#include "records/Group.h"
#include "records/GroupFilter.h"
#include "services/GroupEventProtocol.h"
#include "services/GroupService.h"

namespace NIMB {

// A queued group, membership, invitation, join-request or role request. One setup picks the
// request (its operation code) and stores what it sends; `execute` makes exactly that one call
// on the service, which reports to the callback. Neither the service nor the callback is owned.
//
// Not synchronised, like every operation: set up on one thread, run on its own.
class GroupOperation : public Operation {
public:
    GroupOperation(std::uint64_t id, std::uint64_t userId, GroupEventProtocol* callback,
                   GroupService* service);
    ~GroupOperation() override;

    // Names its group (a creation: the group it is made under; a search: the group it searches
    // below), and the parent a rename or removal sends; listings and searches change nothing.
    RequestFootprint footprint() const override;
    // Every group id it sends takes `rewrite`, the user `owner`.
    void rewriteIds(const IdRewrite& rewrite, const IdRewrite& owner) override;

    void setupCreate(const Group& group);
    void setupRemove(std::uint64_t groupId, std::uint64_t parentGroupId);
    void setupRename(std::uint64_t groupId, std::uint64_t parentGroupId, std::string newName);
    void setupListGroups();
    void setupInvite(std::uint64_t groupId, std::uint64_t inviteeId, std::string comment);
    void setupJoin(std::uint64_t groupId, std::string alias, std::string comment,
                   std::string visibility);
    void setupLeave(std::uint64_t groupId);
    void setupSearch(const GroupFilter& filter);
    void setupAcceptJoinRequest(std::uint64_t groupId, std::uint64_t requesterId,
                                std::string comment);
    void setupRejectJoinRequest(std::uint64_t groupId, std::uint64_t requesterId,
                                std::string comment);
    void setupBanMember(std::uint64_t groupId, std::uint64_t memberId, std::string reason);
    void setupUnBanMember(std::uint64_t groupId, std::uint64_t memberId);
    void setupCreateRole(std::uint64_t groupId, std::string roleName);
    void setupRemoveRole(std::uint64_t groupId, std::uint64_t roleId);
    void setupAddRoleMember(std::uint64_t groupId, std::uint64_t roleId, std::uint64_t memberId);
    void setupRemoveRoleMember(std::uint64_t groupId, std::uint64_t roleId,
                               std::uint64_t memberId);
    void setupListJoinRequests(std::uint64_t groupId);
    void setupListInvites(std::uint64_t groupId);
    void setupListRoles(std::uint64_t groupId);
    void setupListMembers(std::uint64_t groupId);
    void setupListRoleMembers(std::uint64_t groupId, std::uint64_t roleId);
    void setupListBannedMembers(std::uint64_t groupId);
    void setupKickMember(std::uint64_t groupId, std::uint64_t memberId, std::string reason);
    // The groups above the one the request is about, as the session knows them: they order
    // it with their removal, and are never sent.
    void groupsWithin(std::vector<std::uint64_t> groups) { groupsWithin_ = std::move(groups); }

private:
    bool hasCallback() const override { return callback_ != nullptr; }
    // The session applies the answer (a group re-keyed, forgotten, renamed) before a later
    // request about the group may go.
    bool settlesBeforeReport() const override { return true; }
    std::optional<OperationRefusal> unready() const override;
    // Makes the call the operation code names; false when the code names none.
    bool callService() override;
    // A failure of its own operation code.
    void refuse(const OperationRefusal& refusal) override;

    GroupService* service_;
    GroupEventProtocol* callback_;
    std::uint64_t groupId_ = 0;
    std::uint64_t parentGroupId_ = 0;
    std::vector<std::uint64_t> groupsWithin_;
    Group group_;
    std::string newName_;
    std::string alias_;
    std::string comment_;  // also of an invitation and of an answer to a join request
    std::string joinVisibility_;
    GroupFilter filter_;
    std::uint64_t inviteeId_ = 0;
    std::uint64_t requesterId_ = 0;
    std::uint64_t banMemberId_ = 0;
    std::string banReason_;
    std::uint64_t unbanMemberId_ = 0;
    std::uint64_t kickMemberId_ = 0;
    std::string kickReason_;
    std::uint64_t roleId_ = 0;
    std::string roleName_;
    std::uint64_t roleMemberId_ = 0;
};

}  // namespace NIMB
