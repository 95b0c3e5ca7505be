/*
 * Gives callers a role of a group: its ids and name, and three operations on its members, each in
 * an asynchronous, a throwing and an error-returning form. The public methods pick the signature
 * text of their form and call Role::Impl. There the asynchronous version starts the internal call
 * with an adapter made for the delegate, and the waiting version runs that same version through
 * runSync(). A new operation needs the same set: a signature table, a failure text, and an Async
 * and Sync pair.
 */
#include "vtr/Role.h"

#include <ostream>
#include <utility>

#include "internal/collaboration/Role.h"
#include "vtr/detail/CallForms.h"
#include "vtr/detail/GroupAdapters.h"
#include "vtr/detail/PeerHandle.h"
#include "vtr/detail/RunSync.h"

namespace vtr {

namespace {

using Signatures = const char* const[3];

// Indexed by kAsync, kThrowing and kErrorReturning, so the entries must stay in that order. The
// chosen text goes into the context of a failure, so a change to a public signature belongs here
// too.
constexpr Signatures kListRoleMembers = {
    "void vtr::Role::listMembers(vtr::Role::ListMembersDelegatePtr)",
    "std::vector<vtr::Member> vtr::Role::listMembers()",
    "vtr::util::Optional<std::vector<vtr::Member> > "
    "vtr::Role::listMembers(vtr::Role::ListMembersError&)",
};
constexpr Signatures kAddRoleMember = {
    "void vtr::Role::addRoleMember(vtr::MemberId, vtr::Role::AddRoleMemberDelegatePtr)",
    "vtr::MemberId vtr::Role::addRoleMember(vtr::MemberId)",
    "vtr::util::Optional<long unsigned int> vtr::Role::addRoleMember(vtr::MemberId, "
    "vtr::Role::AddRoleMemberError&)",
};
constexpr Signatures kRemoveRoleMember = {
    "void vtr::Role::removeRoleMember(vtr::MemberId, vtr::Role::RemoveRoleMemberDelegatePtr)",
    "vtr::MemberId vtr::Role::removeRoleMember(vtr::MemberId)",
    "vtr::util::Optional<long unsigned int> vtr::Role::removeRoleMember(vtr::MemberId, "
    "vtr::Role::RemoveRoleMemberError&)",
};

// fixedContext() pairs these with a signature. The waiting forms share them, since they run the
// asynchronous ones.
constexpr const char* kListRoleMembersText = "Failed to list role members";
constexpr const char* kAddRoleMemberText = "Failed to add role member";
constexpr const char* kRemoveRoleMemberText = "Failed to remove role member";

}  // namespace

// Each operation written once, asynchronously; the waiting forms run it.
//
// Thread safety: no state besides the role, which is safe for concurrent use.
class Role::Impl : public detail::PeerImpl<std::shared_ptr<VTN::Role>> {
public:
    using PeerImpl::PeerImpl;

    // The delegate is moved into startGroupCall(), and the callback hands the resulting adapter to
    // the internal role.
    void listMembersAsync(ListMembersDelegatePtr delegate, const char* fnName) {
        detail::startGroupCall<detail::ListRoleMembersAdapter>(
            std::move(delegate), detail::fixedContext(kListRoleMembersText, fnName),
            [&](auto adapter) { peer->listMembers(std::move(adapter)); });
    }
    // With a non-null error a failure is stored there and the Optional comes back empty; with null
    // the failure is thrown. fnName is the waiting form's own, so a failure names the method the
    // caller used and not the asynchronous one beneath it.
    util::Optional<std::vector<Member>> listMembersSync(ListMembersError* error,
                                                        const char* fnName) {
        return detail::runSync<delegate::ListMembersDelegate>(
            error, [&](auto waiting) { listMembersAsync(std::move(waiting), fnName); });
    }

    void addRoleMemberAsync(MemberId memberId, AddRoleMemberDelegatePtr delegate,
                            const char* fnName) {
        // Unlike listing, this gives memberId twice: captured for the internal call, and as the
        // trailing argument of startGroupCall().
        detail::startGroupCall<detail::AddRoleMemberAdapter>(
            std::move(delegate), detail::fixedContext(kAddRoleMemberText, fnName),
            [&](auto adapter) { peer->addMember(memberId, std::move(adapter)); }, memberId);
    }
    util::Optional<MemberId> addRoleMemberSync(MemberId memberId, AddRoleMemberError* error,
                                               const char* fnName) {
        return detail::runSync<delegate::AddRoleMemberDelegate>(error, [&](auto waiting) {
            addRoleMemberAsync(memberId, std::move(waiting), fnName);
        });
    }

    void removeRoleMemberAsync(MemberId memberId, RemoveRoleMemberDelegatePtr delegate,
                               const char* fnName) {
        detail::startGroupCall<detail::RemoveRoleMemberAdapter>(
            std::move(delegate), detail::fixedContext(kRemoveRoleMemberText, fnName),
            [&](auto adapter) { peer->removeMember(memberId, std::move(adapter)); }, memberId);
    }
    util::Optional<MemberId> removeRoleMemberSync(MemberId memberId,
                                                  RemoveRoleMemberError* error,
                                                  const char* fnName) {
        // memberId and fnName are captured by reference, which holds because runSync() waits for
        // the report before it returns.
        return detail::runSync<delegate::RemoveRoleMemberDelegate>(error, [&](auto waiting) {
            removeRoleMemberAsync(memberId, std::move(waiting), fnName);
        });
    }
};

Role::Role(std::shared_ptr<VTN::Role> role) : pImpl(std::make_shared<Impl>(std::move(role))) {}

Role::Role(DefaultCtor) {}

Role::operator bool() const { return detail::holdsPeer(pImpl); }

VTN::Role& Role::getVtnPeer() const { return detail::requirePeer(pImpl, "vtr::Role"); }

// The member operations come through here because they live on Impl; the ids and the name are read
// straight from the peer.
Role::Impl& Role::impl() const { return detail::requireImpl(pImpl, "vtr::Role"); }

RoleId Role::id() const { return getVtnPeer().id(); }
GroupId Role::groupId() const { return getVtnPeer().groupId(); }
std::string Role::name() const { return getVtnPeer().name(); }

void Role::listMembers(ListMembersDelegatePtr d) {
    impl().listMembersAsync(std::move(d), kListRoleMembers[kAsync]);
}

std::vector<Member> Role::listMembers() {
    // value() has something to give because a null error makes runSync() throw on failure.
    return impl().listMembersSync(nullptr, kListRoleMembers[kThrowing]).value();
}

util::Optional<std::vector<Member>> Role::listMembers(ListMembersError& e) {
    return impl().listMembersSync(&e, kListRoleMembers[kErrorReturning]);
}

void Role::addRoleMember(MemberId m, AddRoleMemberDelegatePtr d) {
    impl().addRoleMemberAsync(m, std::move(d), kAddRoleMember[kAsync]);
}

MemberId Role::addRoleMember(MemberId m) {
    return impl().addRoleMemberSync(m, nullptr, kAddRoleMember[kThrowing]).value();
}

util::Optional<unsigned long> Role::addRoleMember(MemberId m, AddRoleMemberError& e) {
    // The Impl returns an Optional of MemberId, so MemberId has to be unsigned long or convert to
    // it.
    return impl().addRoleMemberSync(m, &e, kAddRoleMember[kErrorReturning]);
}

void Role::removeRoleMember(MemberId m, RemoveRoleMemberDelegatePtr d) {
    impl().removeRoleMemberAsync(m, std::move(d), kRemoveRoleMember[kAsync]);
}

MemberId Role::removeRoleMember(MemberId m) {
    return impl().removeRoleMemberSync(m, nullptr, kRemoveRoleMember[kThrowing]).value();
}

util::Optional<unsigned long> Role::removeRoleMember(MemberId m, RemoveRoleMemberError& e) {
    return impl().removeRoleMemberSync(m, &e, kRemoveRoleMember[kErrorReturning]);
}

}  // namespace vtr
