#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Ids.h"
#include "vtr/delegate/GroupDelegates.h"
#include "vtr/util/Optional.h"

namespace VTN {
class Role;
}  // namespace VTN

namespace vtr {

// One role inside a group, as the group's createRole or listRoles gave it: read its data,
// list its members, give the role to a member or take it away.
//
// Every operation exists in the three forms of vtr::Group, with its threads and its report
// once the session has ended. addRoleMember and removeRoleMember succeed with the member id
// they were given.
//
// A value handle: copies share one implementation and keep the role alive. Any use of a false
// handle other than operator bool, copy, assignment and destruction throws std::logic_error;
// a null delegate std::invalid_argument. Nothing is sent in either case.
//
// Thread safety: safe for concurrent use.
class VTR_EXPORT Role {
public:
    class Impl;

    using ListMembersDelegatePtr = std::shared_ptr<delegate::ListMembersDelegate>;
    using ListMembersError = delegate::ListMembersDelegate::ErrorInfo;
    using AddRoleMemberDelegatePtr = std::shared_ptr<delegate::AddRoleMemberDelegate>;
    using AddRoleMemberError = delegate::AddRoleMemberDelegate::ErrorInfo;
    using RemoveRoleMemberDelegatePtr = std::shared_ptr<delegate::RemoveRoleMemberDelegate>;
    using RemoveRoleMemberError = delegate::RemoveRoleMemberDelegate::ErrorInfo;

    // Over the internal role (moved in); an empty pointer gives a handle that is false.
    explicit Role(std::shared_ptr<VTN::Role> role);
    // The empty handle.
    explicit Role(DefaultCtor);

    explicit operator bool() const;

    VTN::Role& getVtnPeer() const;

    RoleId id() const;
    GroupId groupId() const;
    std::string name() const;

    void listMembers(ListMembersDelegatePtr delegate);
    std::vector<Member> listMembers();
    util::Optional<std::vector<Member>> listMembers(ListMembersError& error);

    void addRoleMember(MemberId memberId, AddRoleMemberDelegatePtr delegate);
    MemberId addRoleMember(MemberId memberId);
    util::Optional<unsigned long> addRoleMember(MemberId memberId, AddRoleMemberError& error);

    void removeRoleMember(MemberId memberId, RemoveRoleMemberDelegatePtr delegate);
    MemberId removeRoleMember(MemberId memberId);
    util::Optional<unsigned long> removeRoleMember(MemberId memberId,
                                                   RemoveRoleMemberError& error);

private:
    Impl& impl() const;

    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr

// What listMembers returns, complete for every includer.
#include "vtr/Member.h"
