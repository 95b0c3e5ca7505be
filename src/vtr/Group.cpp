/*
 * Turns calls on a group handle into calls on the internal group. Each operation that takes a
 * delegate also has two waiting forms, one that throws and one that takes an error object. A
 * public overload passes its own signature text to Impl, where the asynchronous method builds the
 * failure context, wraps the delegate in an adapter and starts the peer's call. The waiting forms
 * run that same asynchronous method through detail::runSync, so an operation's call and failure
 * text are written in one place. Property reads skip these steps and ask the peer directly.
 */
#include "vtr/Group.h"

#include <ostream>
#include <utility>

#include "internal/model/Container.h"
#include "internal/model/Group.h"
#include "vtr/detail/CallForms.h"
#include "vtr/detail/GroupAdapters.h"
#include "vtr/detail/PeerHandle.h"
#include "vtr/detail/RunSync.h"

namespace vtr {

namespace {

using Signatures = const char* const[3];

// Signature texts, one entry per overload in the order delegate, throwing, error-returning; the
// public methods pick theirs with kAsync, kThrowing and kErrorReturning. The compiler doesn't
// compare these strings with the declarations, so a changed parameter or a reordered entry must be
// carried through by hand, or the failure context gets the wrong overload.
constexpr Signatures kCreateGroup = {
    "vtr::Group vtr::Group::createGroup(std::string, std::string, vtr::Visibility, "
    "vtr::Group::CreateGroupDelegatePtr)",
    "vtr::Group vtr::Group::createGroup(std::string, std::string, vtr::Visibility)",
    "vtr::util::Optional<vtr::Group> vtr::Group::createGroup(std::string, std::string, "
    "vtr::Visibility, vtr::Group::CreateGroupError&)",
};
constexpr Signatures kJoin = {
    "void vtr::Group::join(std::string, vtr::Visibility, std::string, "
    "vtr::Group::JoinDelegatePtr)",
    "vtr::Group vtr::Group::join(std::string, vtr::Visibility, std::string)",
    "vtr::util::Optional<vtr::Group> vtr::Group::join(std::string, vtr::Visibility, "
    "std::string, vtr::Group::JoinError&)",
};
constexpr Signatures kLeave = {
    "void vtr::Group::leave(vtr::Group::LeaveDelegatePtr)",
    "vtr::delegate::LeaveSuccess vtr::Group::leave()",
    "vtr::util::Optional<vtr::delegate::LeaveSuccess> vtr::Group::leave(vtr::Group::LeaveError&)",
};
constexpr Signatures kRemoveGroup = {
    "void vtr::Group::remove(vtr::Group::RemoveDelegatePtr)",
    "vtr::delegate::group::RemoveSuccess vtr::Group::remove()",
    "vtr::util::Optional<vtr::delegate::group::RemoveSuccess> "
    "vtr::Group::remove(vtr::Group::RemoveError&)",
};
constexpr Signatures kRenameGroup = {
    "void vtr::Group::rename(std::string, vtr::Group::RenameDelegatePtr)",
    "vtr::delegate::group::RenameSuccess vtr::Group::rename(std::string)",
    "vtr::util::Optional<vtr::delegate::group::RenameSuccess> vtr::Group::rename(std::string, "
    "vtr::Group::RenameError&)",
};
constexpr Signatures kListGroupMembers = {
    "void vtr::Group::listMembers(vtr::Group::ListMembersDelegatePtr)",
    "std::vector<vtr::Member> vtr::Group::listMembers()",
    "vtr::util::Optional<std::vector<vtr::Member> > "
    "vtr::Group::listMembers(vtr::Group::ListMembersError&)",
};
// The error type in the last entry is ListMembersError, shared with listMembers, while the
// delegate type in the first entry is this operation's own.
constexpr Signatures kListBannedMembers = {
    "void vtr::Group::listBannedMembers(vtr::Group::ListBannedMembersDelegatePtr)",
    "std::vector<vtr::Member> vtr::Group::listBannedMembers()",
    "vtr::util::Optional<std::vector<vtr::Member> > "
    "vtr::Group::listBannedMembers(vtr::Group::ListMembersError&)",
};
// The two waiting forms spell their result differently, Roles in one and a vector of vtr::Role in
// the other, following the return types of the overloads.
constexpr Signatures kListRoles = {
    "void vtr::Group::listRoles(vtr::Group::ListRolesDelegatePtr)",
    "vtr::delegate::ListRolesDelegate::Roles vtr::Group::listRoles()",
    "vtr::util::Optional<std::vector<vtr::Role> > "
    "vtr::Group::listRoles(vtr::Group::ListRolesError&)",
};
constexpr Signatures kCreateRole = {
    "void vtr::Group::createRole(std::string, vtr::Group::CreateRoleDelegatePtr)",
    "vtr::Role vtr::Group::createRole(std::string)",
    "vtr::util::Optional<vtr::Role> vtr::Group::createRole(std::string, "
    "vtr::Group::CreateRoleError&)",
};
// The last entry says long unsigned int where the throwing one says vtr::RoleId, in step with the
// Optional<unsigned long> that overload returns.
constexpr Signatures kRemoveRole = {
    "void vtr::Group::removeRole(vtr::RoleId, vtr::Group::RemoveRoleDelegatePtr)",
    "vtr::RoleId vtr::Group::removeRole(vtr::RoleId)",
    "vtr::util::Optional<long unsigned int> vtr::Group::removeRole(vtr::RoleId, "
    "vtr::Group::RemoveRoleError&)",
};

// The failure sentences of the operations that name no argument; their odd quotes are part
// of the text callers see and match.
constexpr const char* kLeaveText = "Failed to leave group!\"";
constexpr const char* kRemoveText = "Failed to remove group\"\"";
constexpr const char* kListGroupMembersText = "Failed to list group members\"";
constexpr const char* kListBannedMembersText = "Failed to list banned members\"";
constexpr const char* kListRolesText = "Failed to list roles";
// This sentence and the next are fixed although their operations take a role name or a role id, so
// neither value appears in them.
constexpr const char* kCreateRoleText = "Failed to create role";
constexpr const char* kRemoveRoleText = "Failed to remove role";

// The internal group takes visibility as an int, and the failure sentences print the same number.
// Renumbering the enum would therefore change both what the peer is sent and what the messages
// show.
int number(Visibility visibility) { return static_cast<int>(visibility); }

}  // namespace

// Each operation written once, asynchronously, and once as its waiting form, which runs the
// asynchronous one with a waiting delegate and the signature of the overload called.
//
// Thread safety: no state besides the group, which is safe for concurrent use.
class Group::Impl : public detail::PeerImpl<std::shared_ptr<VTN::Group>> {
public:
    using PeerImpl::PeerImpl;

    // Gives back a handle over whatever the peer's createGroup returns when the call is started,
    // while the outcome is reported to the delegate through the adapter. The other asynchronous
    // methods here return nothing.
    Group createGroupAsync(std::string name, std::string memberAlias, Visibility visibility,
                           CreateGroupDelegatePtr delegate, const char* fnName) {
        // The lambda holds its own copies because the originals are moved into the peer's call
        // below, and the sentence may be written after that. With name dev, alias ann and
        // visibility number 1 it reads: Failed to create group with name="dev", and member
        // alias="ann"", and visibility="1".
        util::Context context(
            [name, memberAlias, visibility](std::ostream& out) {
                out << "Failed to create group with name=\"" << name
                    << "\", and member alias=\"" << memberAlias
                    << "\"\", and visibility=\"" << number(visibility) << '"';
            },
            fnName);
        // Filled by the lambda below and read right after the start call. The lambda captures by
        // reference, so it must run before that call returns; if it doesn't run at all, this stays
        // null and the returned handle wraps no peer.
        std::shared_ptr<VTN::Group> created;
        // Operations that take text use the checked start and list their strings by name in
        // uncarriedText. That list is built before the lambda can run, so it sees the strings
        // before they are moved away.
        detail::startCheckedGroupCall<detail::CreateGroupAdapter>(
            std::move(delegate), std::move(context),
            detail::uncarriedText({{"name", name}, {"memberAlias", memberAlias}}),
            [&](auto adapter) {
                created = peer->createGroup(std::move(name), std::move(memberAlias),
                                            std::move(adapter), number(visibility));
            });
        return Group(std::move(created));
    }
    util::Optional<Group> createGroupSync(std::string name, std::string memberAlias,
                                          Visibility visibility, CreateGroupError* error,
                                          const char* fnName) {
        // The handle createGroupAsync returns is dropped here, and the result comes from runSync
        // with the waiting delegate instead. The lambda moves the strings out of this method's
        // parameters, so it can be run only once.
        return detail::runSync<delegate::CreateGroupDelegate>(error, [&](auto waiting) {
            createGroupAsync(std::move(name), std::move(memberAlias), visibility,
                             std::move(waiting), fnName);
        });
    }

    void joinAsync(std::string memberAlias, Visibility memberVisibility,
                   std::string applicationComment, JoinDelegatePtr delegate,
                   const char* fnName) {
        // Copies again, since alias and comment are moved into the peer's call before a failure
        // could be reported. The visibility is printed as its number, not as a word.
        util::Context context(
            [memberAlias, memberVisibility, applicationComment](std::ostream& out) {
                out << "Failed to join group with alias=\"" << memberAlias
                    << "\", and member visibility=\"" << number(memberVisibility)
                    << "\"\", and application comment=\"" << applicationComment << '"';
            },
            fnName);
        detail::startCheckedGroupCall<detail::JoinGroupAdapter>(
            std::move(delegate), std::move(context),
            detail::uncarriedText(
                {{"memberAlias", memberAlias}, {"applicationComment", applicationComment}}),
            [&](auto adapter) {
                // The peer takes the adapter second, between alias and visibility, whereas the
                // public overload has the delegate last. Both the alias and the comment are
                // strings, so the compiler wouldn't notice if they were swapped.
                peer->join(std::move(memberAlias), std::move(adapter), number(memberVisibility),
                           std::move(applicationComment));
            });
    }
    util::Optional<Group> joinSync(std::string memberAlias, Visibility memberVisibility,
                                   std::string applicationComment, JoinError* error,
                                   const char* fnName) {
        // The waiting forms yield a Group although the delegate form returns nothing; it comes out
        // of the wait on JoinDelegate.
        return detail::runSync<delegate::group::JoinDelegate>(error, [&](auto waiting) {
            joinAsync(std::move(memberAlias), memberVisibility, std::move(applicationComment),
                      std::move(waiting), fnName);
        });
    }

    void leaveGroupAsync(LeaveDelegatePtr delegate, const char* fnName) {
        // With no text argument to check, the plain start is enough, and fixedContext pairs the
        // constant sentence with the signature of the overload called. The list operations, remove
        // and removeRole follow the same pattern.
        detail::startGroupCall<detail::LeaveGroupAdapter>(
            std::move(delegate), detail::fixedContext(kLeaveText, fnName),
            [&](auto adapter) { peer->leave(std::move(adapter)); });
    }
    util::Optional<delegate::LeaveSuccess> leaveSync(LeaveError* error, const char* fnName) {
        return detail::runSync<delegate::LeaveDelegate>(
            error, [&](auto waiting) { leaveGroupAsync(std::move(waiting), fnName); });
    }

    // Nothing in the handle is reset here: it goes on holding its peer after the group has been
    // removed, and so do the copies that share its implementation.
    void removeGroupAsync(RemoveDelegatePtr delegate, const char* fnName) {
        detail::startGroupCall<detail::RemoveGroupAdapter>(
            std::move(delegate), detail::fixedContext(kRemoveText, fnName),
            [&](auto adapter) { peer->remove(std::move(adapter)); });
    }
    util::Optional<delegate::group::RemoveSuccess> removeSync(RemoveError* error,
                                                              const char* fnName) {
        return detail::runSync<delegate::group::RemoveDelegate>(
            error, [&](auto waiting) { removeGroupAsync(std::move(waiting), fnName); });
    }

    void renameGroupAsync(std::string newName, RenameDelegatePtr delegate, const char* fnName) {
        // No quote before the name, one after it: the text as callers match it.
        util::Context context(
            [newName](std::ostream& out) {
                // For the new name ops the sentence ends in name=ops" and shows the name asked
                // for, not the group's current one.
                out << "Failed to rename group with name=" << newName << '"';
            },
            fnName);
        // newName is used three times in a fixed order: copied into the context, read for the
        // check, then moved to the peer inside the lambda. Moving it any earlier would leave the
        // check or the message with a moved-from string.
        detail::startCheckedGroupCall<detail::RenameGroupAdapter>(
            std::move(delegate), std::move(context),
            detail::uncarriedText({{"newName", newName}}),
            [&](auto adapter) { peer->rename(std::move(newName), std::move(adapter)); });
    }
    util::Optional<delegate::group::RenameSuccess> renameSync(std::string newName,
                                                              RenameError* error,
                                                              const char* fnName) {
        return detail::runSync<delegate::group::RenameDelegate>(error, [&](auto waiting) {
            renameGroupAsync(std::move(newName), std::move(waiting), fnName);
        });
    }

    void listMembersAsync(ListMembersDelegatePtr delegate, const char* fnName) {
        detail::startGroupCall<detail::ListMembersAdapter>(
            std::move(delegate), detail::fixedContext(kListGroupMembersText, fnName),
            [&](auto adapter) { peer->listMembers(std::move(adapter)); });
    }
    util::Optional<std::vector<Member>> listMembersSync(ListMembersError* error,
                                                        const char* fnName) {
        return detail::runSync<delegate::ListMembersDelegate>(
            error, [&](auto waiting) { listMembersAsync(std::move(waiting), fnName); });
    }

    void listBannedMembersAsync(ListBannedMembersDelegatePtr delegate, const char* fnName) {
        detail::startGroupCall<detail::ListBannedMembersAdapter>(
            std::move(delegate), detail::fixedContext(kListBannedMembersText, fnName),
            [&](auto adapter) { peer->listBannedMembers(std::move(adapter)); });
    }
    util::Optional<std::vector<Member>> listBannedMembersSync(ListMembersError* error,
                                                              const char* fnName) {
        // Waits with the ListMembersDelegate that listMembersSync also uses, so a pointer to it
        // must convert to ListBannedMembersDelegatePtr. What sets the two operations apart is the
        // adapter and the peer method, chosen in the asynchronous method.
        return detail::runSync<delegate::ListMembersDelegate>(
            error, [&](auto waiting) { listBannedMembersAsync(std::move(waiting), fnName); });
    }

    void listRolesAsync(ListRolesDelegatePtr delegate, const char* fnName) {
        detail::startGroupCall<detail::ListRolesAdapter>(
            std::move(delegate), detail::fixedContext(kListRolesText, fnName),
            [&](auto adapter) { peer->listRoles(std::move(adapter)); });
    }
    util::Optional<std::vector<Role>> listRolesSync(ListRolesError* error, const char* fnName) {
        return detail::runSync<delegate::ListRolesDelegate>(
            error, [&](auto waiting) { listRolesAsync(std::move(waiting), fnName); });
    }

    void createRoleAsync(std::string roleName, CreateRoleDelegatePtr delegate,
                         const char* fnName) {
        // The role name goes through the text check like the other strings but isn't copied into
        // the context, because the failure sentence is fixed. It can be moved to the peer without
        // leaving the message short of anything.
        detail::startCheckedGroupCall<detail::CreateRoleAdapter>(
            std::move(delegate), detail::fixedContext(kCreateRoleText, fnName),
            detail::uncarriedText({{"roleName", roleName}}),
            [&](auto adapter) { peer->createRole(std::move(roleName), std::move(adapter)); });
    }
    util::Optional<Role> createRoleSync(std::string roleName, CreateRoleError* error,
                                        const char* fnName) {
        return detail::runSync<delegate::CreateRoleDelegate>(error, [&](auto waiting) {
            createRoleAsync(std::move(roleName), std::move(waiting), fnName);
        });
    }

    void removeRoleAsync(RoleId roleId, RemoveRoleDelegatePtr delegate, const char* fnName) {
        // A role id isn't text, so this uses the plain start although the operation has an
        // argument.
        detail::startGroupCall<detail::RemoveRoleAdapter>(
            std::move(delegate), detail::fixedContext(kRemoveRoleText, fnName),
            [&](auto adapter) { peer->removeRole(roleId, std::move(adapter)); });
    }
    util::Optional<RoleId> removeRoleSync(RoleId roleId, RemoveRoleError* error,
                                          const char* fnName) {
        return detail::runSync<delegate::RemoveRoleDelegate>(
            error, [&](auto waiting) { removeRoleAsync(roleId, std::move(waiting), fnName); });
    }
};

// An Impl is created even for a null pointer, so such a handle differs from the DefaultCtor one,
// whose pImpl stays null.
Group::Group(std::shared_ptr<VTN::Group> group) : pImpl(std::make_shared<Impl>(std::move(group))) {}

Group::Group(DefaultCtor) {}

Group::operator bool() const { return detail::holdsPeer(pImpl); }

// The property reads go through this check and the operations through impl(); both pass the
// handle's type name along. Values are fetched from the internal group on each call, not stored in
// the handle.
VTN::Group& Group::getVtnPeer() const { return detail::requirePeer(pImpl, "vtr::Group"); }

Group::Impl& Group::impl() const { return detail::requireImpl(pImpl, "vtr::Group"); }

std::string Group::name() const { return getVtnPeer().name(); }
GroupId Group::id() const { return getVtnPeer().id(); }
GroupId Group::parentId() const { return getVtnPeer().parentId(); }
Container Group::groupContainer() const { return Container(getVtnPeer().groupContainer()); }

Visibility Group::getVisibility() const {
    // Only 1 reads as Public. Any other number the peer may give, such as 0 or 7, comes out as
    // Private, so an unknown value is shown as the more restrictive one.
    return getVtnPeer().getVisibility() == 1 ? Visibility::Public : Visibility::Private;
}

bool Group::joined() const { return getVtnPeer().joined(); }

std::vector<Request> Group::requests() const {
    // The entries are converted into a new vector, so the caller's list is a snapshot that later
    // requests don't change.
    const std::vector<VTN::Request> held = getVtnPeer().requests();
    std::vector<Request> requests;
    requests.reserve(held.size());
    // The fields are matched by position, so this order must follow the declaration order of
    // vtr::Request. An empty list simply gives an empty vector.
    for (const VTN::Request& r : held) requests.push_back({r.userId, r.alias, r.comment, r.date});
    return requests;
}

Group Group::createGroup(std::string n, std::string a, Visibility v, CreateGroupDelegatePtr d) {
    // Strings and delegates are taken by value and moved on through each layer, here and in the
    // other overloads, which leaves the context's copies as the deliberate ones.
    return impl().createGroupAsync(std::move(n), std::move(a), v, std::move(d),
                                   kCreateGroup[kAsync]);
}

Group Group::createGroup(std::string n, std::string a, Visibility v) {
    // A null error pointer selects the throwing form. The Optional is opened at once, since this
    // overload has no other way to tell the caller that there is no group.
    return impl().createGroupSync(std::move(n), std::move(a), v, nullptr, kCreateGroup[kThrowing])
        .value();
}

util::Optional<Group> Group::createGroup(std::string n, std::string a, Visibility v,
                                         CreateGroupError& e) {
    // Passing &e instead of null sets this overload apart from the throwing one. The Optional is
    // handed on unopened, so the caller has to test it before using the group.
    return impl().createGroupSync(std::move(n), std::move(a), v, &e,
                                  kCreateGroup[kErrorReturning]);
}

void Group::join(std::string a, Visibility v, std::string c, JoinDelegatePtr d) {
    impl().joinAsync(std::move(a), v, std::move(c), std::move(d), kJoin[kAsync]);
}

Group Group::join(std::string a, Visibility v, std::string c) {
    // The group returned is the one the wait produced, not this handle, which join leaves as it
    // is.
    return impl().joinSync(std::move(a), v, std::move(c), nullptr, kJoin[kThrowing]).value();
}

util::Optional<Group> Group::join(std::string a, Visibility v, std::string c, JoinError& e) {
    return impl().joinSync(std::move(a), v, std::move(c), &e, kJoin[kErrorReturning]);
}

void Group::leave(LeaveDelegatePtr d) { impl().leaveGroupAsync(std::move(d), kLeave[kAsync]); }

delegate::LeaveSuccess Group::leave() {
    return impl().leaveSync(nullptr, kLeave[kThrowing]).value();
}

util::Optional<delegate::LeaveSuccess> Group::leave(LeaveError& e) {
    return impl().leaveSync(&e, kLeave[kErrorReturning]);
}

void Group::remove(RemoveDelegatePtr d) { impl().removeGroupAsync(std::move(d), kRemoveGroup[kAsync]); }

delegate::group::RemoveSuccess Group::remove() {
    return impl().removeSync(nullptr, kRemoveGroup[kThrowing]).value();
}

util::Optional<delegate::group::RemoveSuccess> Group::remove(RemoveError& e) {
    return impl().removeSync(&e, kRemoveGroup[kErrorReturning]);
}

void Group::rename(std::string n, RenameDelegatePtr d) {
    impl().renameGroupAsync(std::move(n), std::move(d), kRenameGroup[kAsync]);
}

delegate::group::RenameSuccess Group::rename(std::string n) {
    return impl().renameSync(std::move(n), nullptr, kRenameGroup[kThrowing]).value();
}

util::Optional<delegate::group::RenameSuccess> Group::rename(std::string n, RenameError& e) {
    return impl().renameSync(std::move(n), &e, kRenameGroup[kErrorReturning]);
}

void Group::listMembers(ListMembersDelegatePtr d) {
    impl().listMembersAsync(std::move(d), kListGroupMembers[kAsync]);
}

std::vector<Member> Group::listMembers() {
    return impl().listMembersSync(nullptr, kListGroupMembers[kThrowing]).value();
}

util::Optional<std::vector<Member>> Group::listMembers(ListMembersError& e) {
    return impl().listMembersSync(&e, kListGroupMembers[kErrorReturning]);
}

void Group::listBannedMembers(ListBannedMembersDelegatePtr d) {
    impl().listBannedMembersAsync(std::move(d), kListBannedMembers[kAsync]);
}

std::vector<Member> Group::listBannedMembers() {
    return impl().listBannedMembersSync(nullptr, kListBannedMembers[kThrowing]).value();
}

util::Optional<std::vector<Member>> Group::listBannedMembers(ListMembersError& e) {
    return impl().listBannedMembersSync(&e, kListBannedMembers[kErrorReturning]);
}

void Group::listRoles(ListRolesDelegatePtr d) {
    impl().listRolesAsync(std::move(d), kListRoles[kAsync]);
}

delegate::ListRolesDelegate::Roles Group::listRoles() {
    // The value held is a vector of Role and must convert to Roles, the result type this overload
    // declares.
    return impl().listRolesSync(nullptr, kListRoles[kThrowing]).value();
}

util::Optional<std::vector<Role>> Group::listRoles(ListRolesError& e) {
    return impl().listRolesSync(&e, kListRoles[kErrorReturning]);
}

void Group::createRole(std::string n, CreateRoleDelegatePtr d) {
    impl().createRoleAsync(std::move(n), std::move(d), kCreateRole[kAsync]);
}

Role Group::createRole(std::string n) {
    return impl().createRoleSync(std::move(n), nullptr, kCreateRole[kThrowing]).value();
}

util::Optional<Role> Group::createRole(std::string n, CreateRoleError& e) {
    return impl().createRoleSync(std::move(n), &e, kCreateRole[kErrorReturning]);
}

void Group::removeRole(RoleId r, RemoveRoleDelegatePtr d) {
    impl().removeRoleAsync(r, std::move(d), kRemoveRole[kAsync]);
}

RoleId Group::removeRole(RoleId r) {
    return impl().removeRoleSync(r, nullptr, kRemoveRole[kThrowing]).value();
}

util::Optional<unsigned long> Group::removeRole(RoleId r, RemoveRoleError& e) {
    // Impl gives an Optional<RoleId>, so this compiles only while that converts to
    // Optional<unsigned long>. A change of RoleId's type has to be followed here and in the last
    // text of kRemoveRole.
    return impl().removeRoleSync(r, &e, kRemoveRole[kErrorReturning]);
}

}  // namespace vtr
