#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/GroupEventProtocol.h"
#include "vtr/Group.h"
#include "vtr/GroupQueryResult.h"
#include "vtr/Member.h"
#include "vtr/Role.h"
#include "vtr/delegate/GroupDelegates.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/detail/HandlesOf.h"
#include "vtr/detail/TextRefusal.h"

namespace vtr::detail {

// The adapters of the internal group protocol, for groups, roles, members and the group
// manager: the error path once, then one row per operation naming the internal success event
// and what the delegate's success receives. A role-member operation's answer carries no data,
// so its adapter keeps the member id the call was given and reports that.
template <typename D>
class GroupAdapter : public VTN::GroupEventProtocol {
public:
    GroupAdapter(std::shared_ptr<D> delegate, util::Context context, MemberId memberId = 0)
        : core_(std::move(delegate), std::move(context)), memberId_(memberId) {}

    void onGroupError(std::uint32_t code, std::string reason, std::string message) final {
        core_.fail(delegate::Error(code, std::move(reason), std::move(message)));
    }

protected:
    AdapterCore<D> core_;
    const MemberId memberId_;
};

#define VTR_GROUP_ADAPTER(NAME, D, EVENT, PARAMETERS, ...)          \
    class NAME final : public GroupAdapter<D> {                     \
    public:                                                         \
        using GroupAdapter<D>::GroupAdapter;                        \
        void EVENT PARAMETERS override { core_.succeed(__VA_ARGS__); } \
    };

using GroupPtr = std::shared_ptr<VTN::Group>;
using MemberPtrs = std::vector<std::shared_ptr<VTN::Member>>;

VTR_GROUP_ADAPTER(CreateGroupAdapter, delegate::CreateGroupDelegate, onGroupAdded,
                  (GroupPtr group), Group(std::move(group)))
VTR_GROUP_ADAPTER(JoinGroupAdapter, delegate::group::JoinDelegate, onMemberJoinGroup,
                  (GroupPtr group), Group(std::move(group)))
VTR_GROUP_ADAPTER(LeaveGroupAdapter, delegate::LeaveDelegate, onMemberLeaveGroup,
                  (std::string name, std::uint64_t id), std::move(name), id)
VTR_GROUP_ADAPTER(RemoveGroupAdapter, delegate::group::RemoveDelegate, onGroupRemoved,
                  (std::uint64_t id, std::string name), id, std::move(name))
VTR_GROUP_ADAPTER(RenameGroupAdapter, delegate::group::RenameDelegate, onGroupRenamed,
                  (GroupPtr group, std::string name), Group(std::move(group)), std::move(name))
VTR_GROUP_ADAPTER(ListMembersAdapter, delegate::ListMembersDelegate, onListMembers,
                  (MemberPtrs members), handlesOf<Member>(std::move(members)))
VTR_GROUP_ADAPTER(ListBannedMembersAdapter, delegate::ListMembersDelegate, onListBannedMembers,
                  (MemberPtrs members), handlesOf<Member>(std::move(members)))
VTR_GROUP_ADAPTER(ListRolesAdapter, delegate::ListRolesDelegate, onListRoles,
                  (std::vector<std::shared_ptr<VTN::Role>> roles),
                  handlesOf<Role>(std::move(roles)))
VTR_GROUP_ADAPTER(CreateRoleAdapter, delegate::CreateRoleDelegate, onRoleCreated,
                  (std::shared_ptr<VTN::Role> role), Role(std::move(role)))
VTR_GROUP_ADAPTER(RemoveRoleAdapter, delegate::RemoveRoleDelegate, onRoleRemoved,
                  (std::uint64_t roleId), RoleId(roleId))
VTR_GROUP_ADAPTER(ListRoleMembersAdapter, delegate::ListMembersDelegate, onListRoleMembers,
                  (MemberPtrs members), handlesOf<Member>(std::move(members)))
VTR_GROUP_ADAPTER(AddRoleMemberAdapter, delegate::AddRoleMemberDelegate, onRoleMemberAdded, (),
                  memberId_)
VTR_GROUP_ADAPTER(RemoveRoleMemberAdapter, delegate::RemoveRoleMemberDelegate,
                  onRoleMemberRemoved, (), memberId_)
VTR_GROUP_ADAPTER(KickAdapter, delegate::KickDelegate, onMemberKicked,
                  (std::string name, std::uint64_t id), std::move(name), id)
VTR_GROUP_ADAPTER(BanAdapter, delegate::BanDelegate, onMemberBanned,
                  (std::string name, std::uint64_t id), std::move(name), id)
VTR_GROUP_ADAPTER(UnBanAdapter, delegate::UnBanDelegate, onMemberUnBanned,
                  (std::string name, std::uint64_t id), std::move(name), id)
VTR_GROUP_ADAPTER(ListGroupsAdapter, delegate::ListGroupsDelegate, onListGroups,
                  (std::vector<GroupPtr> groups), handlesOf<Group>(std::move(groups)))
VTR_GROUP_ADAPTER(SearchGroupsAdapter, delegate::SearchGroupsDelegate, onGroupSearchLoaded,
                  (std::shared_ptr<VTN::GroupQueryResult> result),
                  GroupQueryResult(std::move(result)))

#undef VTR_GROUP_ADAPTER

// Starts one operation: the adapter A over the caller's delegate and the call's context,
// handed to `call` as the internal protocol. A refused null delegate throws here, before
// anything is sent.
template <typename A, typename DelegatePtr, typename Call, typename... Extra>
void startGroupCall(DelegatePtr delegate, util::Context context, Call&& call, Extra... extra) {
    std::shared_ptr<VTN::GroupEventProtocol> adapter =
        std::make_shared<A>(std::move(delegate), std::move(context), extra...);
    std::forward<Call>(call)(std::move(adapter));
}

// The same for an operation that carries the caller's texts: when `refusal` holds (see
// TextRefusal.h), the delegate hears it and nothing starts.
template <typename A, typename DelegatePtr, typename Call>
void startCheckedGroupCall(DelegatePtr delegate, util::Context context,
                           std::optional<delegate::Error> refusal, Call&& call) {
    if (refused(delegate, context, std::move(refusal))) return;
    startGroupCall<A>(std::move(delegate), std::move(context), std::forward<Call>(call));
}

}  // namespace vtr::detail
