#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Handles.h"
#include "vtr/Ids.h"
#include "vtr/delegate/DelegateTypes.h"
#include "vtr/delegate/Error.h"
#include "vtr/util/Context.h"

// Delegates of groups, roles and members. Each reports on an operation thread when the
// service has answered; a refusal (a group the session does not hold, a session that has
// ended) on the calling thread before the call returns. See DelegateTypes.h for the rules of
// all delegates.
namespace vtr::delegate {

// What the synchronous forms of leaving a group return: the group's name and id; true when a
// group was left.
struct VTR_EXPORT LeaveSuccess {
    LeaveSuccess() = default;
    explicit LeaveSuccess(DefaultCtor) {}
    LeaveSuccess(std::string&& name, GroupId id) : name(std::move(name)), id(id) {}

    explicit operator bool() const { return !name.empty(); }

    std::string name;
    GroupId id = 0;
};

// What the synchronous forms of kicking, banning and unbanning a member return: the member's
// name and id.
struct VTR_EXPORT KickSuccess {
    KickSuccess() = default;
    explicit KickSuccess(DefaultCtor) {}
    KickSuccess(std::string&& name, MemberId id) : name(std::move(name)), id(id) {}

    std::string name;
    MemberId id = 0;
};

struct VTR_EXPORT BanSuccess {
    BanSuccess() = default;
    explicit BanSuccess(DefaultCtor) {}
    BanSuccess(std::string&& name, MemberId id) : name(std::move(name)), id(id) {}

    std::string name;
    MemberId id = 0;
};

struct VTR_EXPORT UnBanSuccess {
    UnBanSuccess() = default;
    explicit UnBanSuccess(DefaultCtor) {}
    UnBanSuccess(std::string&& name, MemberId id) : name(std::move(name)), id(id) {}

    std::string name;
    MemberId id = 0;
};

class VTR_EXPORT CreateGroupDelegate {
public:
    // The new group.
    virtual void onCreateGroupSuccess(Group&& group) = 0;
    virtual void onCreateGroupError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(CreateGroupDelegate, Error, Group);
};

class VTR_EXPORT LeaveDelegate {
public:
    // The name and id of the group left.
    virtual void onLeaveSuccess(std::string&& name, GroupId id) = 0;
    virtual void onLeaveError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(LeaveDelegate, Error, LeaveSuccess);
};

class VTR_EXPORT ListMembersDelegate {
public:
    // The members of a group or a role, or a group's banned members.
    virtual void onListMembersSuccess(std::vector<Member>&& members) = 0;
    virtual void onListMembersError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(ListMembersDelegate, Error, std::vector<Member>);
};

class VTR_EXPORT ListRolesDelegate {
public:
    using Roles = std::vector<Role>;

    // The roles of the group.
    virtual void onListRolesSuccess(Roles&& roles) = 0;
    virtual void onListRolesError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(ListRolesDelegate, Error, Roles);
};

class VTR_EXPORT CreateRoleDelegate {
public:
    // The new role.
    virtual void onCreateRoleSuccess(Role&& role) = 0;
    virtual void onCreateRoleError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(CreateRoleDelegate, Error, Role);
};

class VTR_EXPORT RemoveRoleDelegate {
public:
    // The id of the removed role.
    virtual void onRemoveRoleSuccess(RoleId&& roleId) = 0;
    virtual void onRemoveRoleError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(RemoveRoleDelegate, Error, RoleId);
};

class VTR_EXPORT AddRoleMemberDelegate {
public:
    // The id of the member given the role.
    virtual void onAddRoleMemberSuccess(MemberId memberId) = 0;
    virtual void onAddRoleMemberError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(AddRoleMemberDelegate, Error, MemberId);
};

class VTR_EXPORT RemoveRoleMemberDelegate {
public:
    // The id of the member the role was taken from.
    virtual void onRemoveRoleMemberSuccess(MemberId memberId) = 0;
    virtual void onRemoveRoleMemberError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(RemoveRoleMemberDelegate, Error, MemberId);
};

class VTR_EXPORT ListGroupsDelegate {
public:
    // The groups of the account.
    virtual void onListGroupsSuccess(std::vector<Group>&& groups) = 0;
    virtual void onListGroupsError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(ListGroupsDelegate, Error, std::vector<Group>);
};

class VTR_EXPORT SearchGroupsDelegate {
public:
    // The groups found.
    virtual void onSearchGroupsSuccess(GroupQueryResult&& result) = 0;
    virtual void onSearchGroupsError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(SearchGroupsDelegate, Error, GroupQueryResult);
};

class VTR_EXPORT KickDelegate {
public:
    // The name and id of the member removed from the group.
    virtual void onKickSuccess(std::string&& name, MemberId id) = 0;
    virtual void onKickError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(KickDelegate, Error, KickSuccess);
};

class VTR_EXPORT BanDelegate {
public:
    // The name and id of the member banned from the group.
    virtual void onBanSuccess(std::string&& name, MemberId id) = 0;
    virtual void onBanError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(BanDelegate, Error, BanSuccess);
};

class VTR_EXPORT UnBanDelegate {
public:
    // The name and id of the member no longer banned.
    virtual void onUnBanSuccess(std::string&& name, MemberId id) = 0;
    virtual void onUnBanError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(UnBanDelegate, Error, UnBanSuccess);
};

namespace group {

struct RenameSuccess;

// What the synchronous forms of a group's removal return: its id and name.
struct VTR_EXPORT RemoveSuccess {
    RemoveSuccess() = default;
    explicit RemoveSuccess(DefaultCtor) {}
    RemoveSuccess(GroupId id, std::string&& name) : id(id), name(std::move(name)) {}

    GroupId id = 0;
    std::string name;
};

class VTR_EXPORT JoinDelegate {
public:
    // The group joined.
    virtual void onJoinSuccess(Group&& group) = 0;
    virtual void onJoinError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(JoinDelegate, Error, Group);
};

class VTR_EXPORT RenameDelegate {
public:
    // The group and its new name.
    virtual void onRenameSuccess(Group&& group, std::string&& name) = 0;
    virtual void onRenameError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(RenameDelegate, Error, RenameSuccess);
};

class VTR_EXPORT RemoveDelegate {
public:
    // The id and name of the removed group.
    virtual void onRemoveSuccess(GroupId id, std::string&& name) = 0;
    virtual void onRemoveError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(RemoveDelegate, Error, RemoveSuccess);
};

}  // namespace group

}  // namespace vtr::delegate

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/Group.h"
#include "vtr/GroupQueryResult.h"
#include "vtr/Member.h"
#include "vtr/Role.h"
