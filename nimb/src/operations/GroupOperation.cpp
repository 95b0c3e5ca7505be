/*
 * Holds the arguments of one group request until it is run, then passes them to the matching
 * service method. A setup records an operation code and just the fields that request needs;
 * callService, footprint and rewriteIds later work from those fields. Ids may be rewritten between
 * setup and call, so the call reads the members at the last moment. A new request needs a setup, a
 * case in callService and, if it only reads, a case in footprint.
 */
#include "operations/GroupOperation.h"


#include <utility>

namespace NIMB {

GroupOperation::GroupOperation(std::uint64_t id, std::uint64_t userId,
                               GroupEventProtocol* callback, GroupService* service)
    : Operation(id, userId), service_(service), callback_(callback) {
    // The kind is a member of the base, so it is assigned in the body; a derived class cannot name
    // it in its initializer list.
    type_ = OperationKind::Group;
}

GroupOperation::~GroupOperation() = default;

// Copies the whole group, so later changes to the caller's object do not reach the request. The
// parent stays inside the copy and groupId_ is not set, which is why footprint and rewriteIds
// treat a creation separately.
void GroupOperation::setupCreate(const Group& group) {
    persistenceOperation_ = OperationCode::Create;
    group_ = group;
}

// Setups overwrite their own fields and clear no others, so an operation should get one setup.
// After setupRemove(5, 2) a further setupLeave(5) would still report 2 as the group above.
void GroupOperation::setupRemove(std::uint64_t groupId, std::uint64_t parentGroupId) {
    persistenceOperation_ = OperationCode::Remove;
    groupId_ = groupId;
    parentGroupId_ = parentGroupId;
}

void GroupOperation::setupRename(std::uint64_t groupId, std::uint64_t parentGroupId,
                                 std::string newName) {
    persistenceOperation_ = OperationCode::Rename;
    groupId_ = groupId;
    parentGroupId_ = parentGroupId;
    newName_ = std::move(newName);
}

// Needs no argument: the user given to the constructor is all that the call sends, and groupId_
// stays 0.
void GroupOperation::setupListGroups() { persistenceOperation_ = OperationCode::ListGroups; }

void GroupOperation::setupInvite(std::uint64_t groupId, std::uint64_t inviteeId,
                                 std::string comment) {
    persistenceOperation_ = OperationCode::InviteToGroup;
    groupId_ = groupId;
    inviteeId_ = inviteeId;
    // One field serves invitations, joins and both answers to a join request; the operation code
    // decides which call carries it.
    comment_ = std::move(comment);
}

void GroupOperation::setupJoin(std::uint64_t groupId, std::string alias, std::string comment,
                               std::string visibility) {
    persistenceOperation_ = OperationCode::JoinGroup;
    groupId_ = groupId;
    alias_ = std::move(alias);
    comment_ = std::move(comment);
    joinVisibility_ = std::move(visibility);
}

void GroupOperation::setupLeave(std::uint64_t groupId) {
    persistenceOperation_ = OperationCode::LeaveGroup;
    groupId_ = groupId;
}

// The filter is copied whole. Its tenantId is the group id of a search, so it is that field, not
// groupId_, that footprint reports and rewriteIds updates.
void GroupOperation::setupSearch(const GroupFilter& filter) {
    persistenceOperation_ = OperationCode::SearchGroups;
    filter_ = filter;
}

void GroupOperation::setupAcceptJoinRequest(std::uint64_t groupId, std::uint64_t requesterId,
                                            std::string comment) {
    persistenceOperation_ = OperationCode::AcceptJoinRequest;
    groupId_ = groupId;
    requesterId_ = requesterId;
    comment_ = std::move(comment);
}

void GroupOperation::setupRejectJoinRequest(std::uint64_t groupId, std::uint64_t requesterId,
                                            std::string comment) {
    persistenceOperation_ = OperationCode::RejectJoinRequest;
    groupId_ = groupId;
    requesterId_ = requesterId;
    comment_ = std::move(comment);
}

void GroupOperation::setupBanMember(std::uint64_t groupId, std::uint64_t memberId,
                                    std::string reason) {
    persistenceOperation_ = OperationCode::BanMember;
    groupId_ = groupId;
    // Ban, unban and kick each have their own member field, and callService must read the one its
    // setup wrote. Banning member 8 leaves unbanMemberId_ and kickMemberId_ at 0, so a mixed-up
    // case would send 0.
    banMemberId_ = memberId;
    banReason_ = std::move(reason);
}

void GroupOperation::setupUnBanMember(std::uint64_t groupId, std::uint64_t memberId) {
    persistenceOperation_ = OperationCode::UnbanMember;
    groupId_ = groupId;
    unbanMemberId_ = memberId;
}

// Only a name is stored, as the role has no id yet; the other role setups identify theirs by
// roleId_.
void GroupOperation::setupCreateRole(std::uint64_t groupId, std::string roleName) {
    persistenceOperation_ = OperationCode::CreateRole;
    groupId_ = groupId;
    roleName_ = std::move(roleName);
}

void GroupOperation::setupRemoveRole(std::uint64_t groupId, std::uint64_t roleId) {
    persistenceOperation_ = OperationCode::RemoveRole;
    groupId_ = groupId;
    roleId_ = roleId;
}

void GroupOperation::setupAddRoleMember(std::uint64_t groupId, std::uint64_t roleId,
                                        std::uint64_t memberId) {
    persistenceOperation_ = OperationCode::AddRoleMember;
    groupId_ = groupId;
    roleId_ = roleId;
    // Adding and removing share this field and roleId_, so the operation code alone tells the two
    // requests apart.
    roleMemberId_ = memberId;
}

void GroupOperation::setupRemoveRoleMember(std::uint64_t groupId, std::uint64_t roleId,
                                           std::uint64_t memberId) {
    persistenceOperation_ = OperationCode::RemoveRoleMember;
    groupId_ = groupId;
    roleId_ = roleId;
    roleMemberId_ = memberId;
}

void GroupOperation::setupListJoinRequests(std::uint64_t groupId) {
    persistenceOperation_ = OperationCode::ListJoinRequests;
    groupId_ = groupId;
}

void GroupOperation::setupListInvites(std::uint64_t groupId) {
    persistenceOperation_ = OperationCode::ListInvitations;
    groupId_ = groupId;
}

void GroupOperation::setupListRoles(std::uint64_t groupId) {
    persistenceOperation_ = OperationCode::ListRoles;
    groupId_ = groupId;
}

void GroupOperation::setupListMembers(std::uint64_t groupId) {
    persistenceOperation_ = OperationCode::ListMembers;
    groupId_ = groupId;
}

void GroupOperation::setupListRoleMembers(std::uint64_t groupId, std::uint64_t roleId) {
    persistenceOperation_ = OperationCode::ListRoleMembers;
    groupId_ = groupId;
    roleId_ = roleId;
}

void GroupOperation::setupListBannedMembers(std::uint64_t groupId) {
    persistenceOperation_ = OperationCode::ListBannedMembers;
    groupId_ = groupId;
}

void GroupOperation::setupKickMember(std::uint64_t groupId, std::uint64_t memberId,
                                     std::string reason) {
    persistenceOperation_ = OperationCode::KickMember;
    groupId_ = groupId;
    kickMemberId_ = memberId;
    kickReason_ = std::move(reason);
}

std::optional<OperationRefusal> GroupOperation::unready() const {
    // Only the service is checked here. The ids and texts of a setup go to the service as given,
    // zero or empty ones included.
    if (service_ == nullptr) {
        return OperationRefusal::missing("its group service", persistenceOperation_);
    }
    return std::nullopt;
}

bool GroupOperation::callService() {
    const std::uint64_t user = userId_;
    GroupEventProtocol* const cb = callback_;
    const std::uint64_t id = id_;
    // The ids are all plain 64-bit integers, so the compiler accepts them in a wrong order.
    // Removal and renaming take the parent before the group, while inviting, banning and kicking
    // take the callback before the text.
    switch (persistenceOperation_) {
    case OperationCode::Create:
        service_->create(user, group_.name, group_.alias, group_.parentId, group_.visibility,
                         group_.applicationType, cb, id);
        return true;
    case OperationCode::Remove:
        service_->remove(user, parentGroupId_, groupId_, cb, id);
        return true;
    case OperationCode::Rename:
        service_->rename(user, parentGroupId_, groupId_, newName_, cb, id);
        return true;
    case OperationCode::ListGroups:
        service_->listGroups(user, cb, id);
        return true;
    case OperationCode::InviteToGroup:
        service_->inviteMember(user, groupId_, inviteeId_, cb, comment_, id);
        return true;
    case OperationCode::JoinGroup:
        service_->joinGroup(user, groupId_, alias_, comment_, joinVisibility_, cb, id);
        return true;
    case OperationCode::LeaveGroup:
        service_->leaveGroup(user, groupId_, cb, id);
        return true;
    case OperationCode::SearchGroups:
        // The callback sits in the middle of the filter's fields here, after the tenant and before
        // the sort order.
        service_->searchGroups(user, filter_.query, filter_.tenantId, cb, filter_.order,
                               filter_.ascending, filter_.deleted, filter_.filter, filter_.count,
                               filter_.offset, id);
        return true;
    case OperationCode::AcceptJoinRequest:
        service_->acceptJoinRequest(user, groupId_, requesterId_, comment_, cb, id);
        return true;
    case OperationCode::RejectJoinRequest:
        service_->rejectJoinRequest(user, groupId_, requesterId_, comment_, cb, id);
        return true;
    case OperationCode::BanMember:
        service_->banMember(user, groupId_, banMemberId_, cb, banReason_, id);
        return true;
    case OperationCode::UnbanMember:
        service_->unBanMember(user, groupId_, unbanMemberId_, cb, id);
        return true;
    case OperationCode::CreateRole:
        service_->createRole(user, groupId_, roleName_, cb, id);
        return true;
    case OperationCode::RemoveRole:
        service_->removeRole(user, groupId_, roleId_, cb, id);
        return true;
    case OperationCode::AddRoleMember:
        service_->addRoleMember(user, groupId_, roleId_, roleMemberId_, cb, id);
        return true;
    case OperationCode::RemoveRoleMember:
        service_->removeRoleMember(user, groupId_, roleId_, roleMemberId_, cb, id);
        return true;
    case OperationCode::ListJoinRequests:
        service_->listJoinRequests(user, groupId_, cb, id);
        return true;
    case OperationCode::ListInvitations:
        service_->listInvites(user, groupId_, cb, id);
        return true;
    case OperationCode::ListRoles:
        service_->listRoles(user, groupId_, cb, id);
        return true;
    case OperationCode::ListMembers:
        service_->listMembers(user, groupId_, cb, id);
        return true;
    case OperationCode::ListRoleMembers:
        service_->listRoleMembers(user, groupId_, roleId_, cb, id);
        return true;
    case OperationCode::ListBannedMembers:
        service_->listBannedMembers(user, groupId_, cb, id);
        return true;
    case OperationCode::KickMember:
        service_->kickMember(user, groupId_, kickMemberId_, cb, kickReason_, id);
        return true;
    // Reached when no setup has chosen a group request; nothing is sent and the callback hears
    // nothing from here.
    default:
        return false;
    }
}

void GroupOperation::refuse(const OperationRefusal& refusal) {
    // Reports under the code of the refused request, so the receiver can match it by id and code.
    // The callback must not be null, which hasCallback tells.
    callback_->onGroupError(id_, static_cast<std::uint32_t>(persistenceOperation_), kReportedState,
                            refusal.code, refusal.reason, refusal.message);
}

RequestFootprint GroupOperation::footprint() const {
    RequestFootprint footprint = Operation::footprint();
    const bool creation = persistenceOperation_ == OperationCode::Create;
    // A creation under group 40 names 40, since the new group is what the request makes; a search
    // with tenantId 12 names 12; banning in group 5 names 5. Listing the user's groups names 0.
    footprint.group = creation ? group_.parentId
                      : persistenceOperation_ == OperationCode::SearchGroups ? filter_.tenantId
                                                                             : groupId_;
    // Filled by removal and renaming only, and otherwise 0. A creation's parent is not repeated
    // here, as it is already named as the group.
    footprint.groupAbove = parentGroupId_;
    footprint.groupsWithin = groupsWithin_;
    footprint.makesItsItem = creation;
    switch (persistenceOperation_) {
    case OperationCode::ListGroups:
    case OperationCode::SearchGroups:
    case OperationCode::ListJoinRequests:
    case OperationCode::ListInvitations:
    case OperationCode::ListRoles:
    case OperationCode::ListMembers:
    case OperationCode::ListRoleMembers:
    case OperationCode::ListBannedMembers:
        break;
    // Any code not listed above counts as a change, so a new listing must be added there or it
    // will be treated as one that modifies its group.
    default:
        footprint.changes = true;
        break;
    }
    return footprint;
}

void GroupOperation::rewriteIds(const IdRewrite& rewrite, const IdRewrite& owner) {
    // The base takes both rewrites first; the lines below cover the group ids that only this class
    // knows.
    Operation::rewriteIds(rewrite, owner);
    // The result is stored whatever the id was, so the rewrite must return ids it does not map, 0
    // among them, unchanged. If 7 becomes 912, a waiting request for group 7 then sends 912.
    // Member, requester and role ids are left as they were set.
    groupId_ = rewrite(groupId_);
    parentGroupId_ = rewrite(parentGroupId_);
    // These are never sent, but they must follow the rewrite as well, or the footprint would go on
    // naming a group above by its former id.
    for (std::uint64_t& id : groupsWithin_) id = rewrite(id);
    group_.parentId = rewrite(group_.parentId);
    filter_.tenantId = rewrite(filter_.tenantId);
}

}  // namespace NIMB
