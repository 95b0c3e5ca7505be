#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vtr/Container.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Ids.h"
#include "vtr/Request.h"
#include "vtr/Visibility.h"
#include "vtr/delegate/GroupDelegates.h"
#include "vtr/util/Optional.h"

namespace VTN {
class Group;
}  // namespace VTN

namespace vtr {

// One group of the service: read its data, create a group below it, join, leave, remove and
// rename it, list its members, banned members and roles, create and remove roles.
//
//     vtr::Group team = parent.createGroup("Team", "al", vtr::Visibility::Public);  // waits
//     for (vtr::Member& m : team.listMembers()) ...
//
// Every operation exists in three forms: with a delegate (returns at once; the delegate is
// told on an operation thread, or on the calling thread before the call returns when the
// request is refused), throwing (waits; throws the delegate's Exception) and error-returning
// (waits; fills the ErrorInfo and returns an empty Optional). The asynchronous createGroup
// returns the new group at once, as the session holds it before the service has answered; the
// waiting forms return the group the answer names. A join that the group has to approve first
// fails with code 202, reason "Group request accepted".
//
// The getters read the group as the session holds it at the moment of the call.
//
// A value handle: copies share one implementation and keep the group alive, but not the
// session. Once the session has ended, every operation reports errorCodes::kSessionEnded
// ("Client Error", "Session has ended") on the calling thread before it returns, and the
// asynchronous createGroup returns a false group. Any use of a false handle other than
// operator bool, copy, assignment and destruction throws std::logic_error; a null delegate
// std::invalid_argument.
// Nothing is sent in either case.
//
// Thread safety: safe for concurrent use.
class VTR_EXPORT Group {
public:
    class Impl;

    using CreateGroupDelegatePtr = std::shared_ptr<delegate::CreateGroupDelegate>;
    using CreateGroupError = delegate::CreateGroupDelegate::ErrorInfo;
    using JoinDelegatePtr = std::shared_ptr<delegate::group::JoinDelegate>;
    using JoinError = delegate::group::JoinDelegate::ErrorInfo;
    using LeaveDelegatePtr = std::shared_ptr<delegate::LeaveDelegate>;
    using LeaveError = delegate::LeaveDelegate::ErrorInfo;
    using RemoveDelegatePtr = std::shared_ptr<delegate::group::RemoveDelegate>;
    using RemoveError = delegate::group::RemoveDelegate::ErrorInfo;
    using RenameDelegatePtr = std::shared_ptr<delegate::group::RenameDelegate>;
    using RenameError = delegate::group::RenameDelegate::ErrorInfo;
    using ListMembersDelegatePtr = std::shared_ptr<delegate::ListMembersDelegate>;
    using ListBannedMembersDelegatePtr = std::shared_ptr<delegate::ListMembersDelegate>;
    using ListMembersError = delegate::ListMembersDelegate::ErrorInfo;
    using ListRolesDelegatePtr = std::shared_ptr<delegate::ListRolesDelegate>;
    using ListRolesError = delegate::ListRolesDelegate::ErrorInfo;
    using CreateRoleDelegatePtr = std::shared_ptr<delegate::CreateRoleDelegate>;
    using CreateRoleError = delegate::CreateRoleDelegate::ErrorInfo;
    using RemoveRoleDelegatePtr = std::shared_ptr<delegate::RemoveRoleDelegate>;
    using RemoveRoleError = delegate::RemoveRoleDelegate::ErrorInfo;

    // Over the internal group (moved in); an empty pointer gives a handle that is false.
    explicit Group(std::shared_ptr<VTN::Group> group);
    // The empty handle.
    explicit Group(DefaultCtor);

    // True when the handle holds an internal group.
    explicit operator bool() const;

    VTN::Group& getVtnPeer() const;

    std::string name() const;
    GroupId id() const;
    GroupId parentId() const;
    // The container standing for the group's shared folder.
    Container groupContainer() const;
    // Public or Private, nothing else.
    Visibility getVisibility() const;
    // Whether the user has joined the group.
    bool joined() const;
    std::vector<Request> requests() const;

    // A new group below this one, named `name`, the user in it as `memberAlias`.
    Group createGroup(std::string name, std::string memberAlias, Visibility visibility,
                      CreateGroupDelegatePtr delegate);
    Group createGroup(std::string name, std::string memberAlias, Visibility visibility);
    util::Optional<Group> createGroup(std::string name, std::string memberAlias,
                                      Visibility visibility, CreateGroupError& error);

    // Joins the group as `memberAlias`, visible to the other members as `memberVisibility`.
    void join(std::string memberAlias, Visibility memberVisibility,
              std::string applicationComment, JoinDelegatePtr delegate);
    Group join(std::string memberAlias, Visibility memberVisibility,
               std::string applicationComment);
    util::Optional<Group> join(std::string memberAlias, Visibility memberVisibility,
                               std::string applicationComment, JoinError& error);

    void leave(LeaveDelegatePtr delegate);
    delegate::LeaveSuccess leave();
    util::Optional<delegate::LeaveSuccess> leave(LeaveError& error);

    void remove(RemoveDelegatePtr delegate);
    delegate::group::RemoveSuccess remove();
    util::Optional<delegate::group::RemoveSuccess> remove(RemoveError& error);

    void rename(std::string newName, RenameDelegatePtr delegate);
    delegate::group::RenameSuccess rename(std::string newName);
    util::Optional<delegate::group::RenameSuccess> rename(std::string newName,
                                                          RenameError& error);

    void listMembers(ListMembersDelegatePtr delegate);
    std::vector<Member> listMembers();
    util::Optional<std::vector<Member>> listMembers(ListMembersError& error);

    // The banned members, reported through the same delegate as the members.
    void listBannedMembers(ListBannedMembersDelegatePtr delegate);
    std::vector<Member> listBannedMembers();
    util::Optional<std::vector<Member>> listBannedMembers(ListMembersError& error);

    void listRoles(ListRolesDelegatePtr delegate);
    delegate::ListRolesDelegate::Roles listRoles();
    util::Optional<std::vector<Role>> listRoles(ListRolesError& error);

    void createRole(std::string roleName, CreateRoleDelegatePtr delegate);
    Role createRole(std::string roleName);
    util::Optional<Role> createRole(std::string roleName, CreateRoleError& error);

    // Succeeds with the id of the removed role.
    void removeRole(RoleId roleId, RemoveRoleDelegatePtr delegate);
    RoleId removeRole(RoleId roleId);
    util::Optional<unsigned long> removeRole(RoleId roleId, RemoveRoleError& error);

private:
    Impl& impl() const;

    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr

// What the operations above return, complete for every includer. These headers need no more
// of vtr::Group than its name, so they come after it.
#include "vtr/Member.h"
#include "vtr/Role.h"
#include "vtr/delegate/GroupRenameSuccess.h"
