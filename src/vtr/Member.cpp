/*
 * Gives the public member handle its reads and its kick, ban and unban calls, all carried out by
 * one internal member. Reads go straight to that member through getVtnPeer(). The operations go
 * through impl(), where a waiting overload differs from the asynchronous one only in who supplies
 * the delegate. The overloads of an operation pass on their own signature text, which becomes part
 * of the context of a failure.
 */
#include "vtr/Member.h"

#include <ostream>
#include <utility>

#include "internal/model/Member.h"
#include "vtr/detail/CallForms.h"
#include "vtr/detail/GroupAdapters.h"
#include "vtr/detail/PeerHandle.h"
#include "vtr/detail/RunSync.h"

namespace vtr {

namespace {

using Signatures = const char* const[3];

// Indexed by kAsync, kThrowing and kErrorReturning, so the order delegate, throwing,
// error-returning must stay. The compiler does not tie the text to the declarations: a changed
// overload needs its entry changed by hand.
constexpr Signatures kKick = {
    "void vtr::Member::kick(std::string, vtr::Member::KickDelegatePtr)",
    "vtr::delegate::KickSuccess vtr::Member::kick(std::string)",
    "vtr::util::Optional<vtr::delegate::KickSuccess> vtr::Member::kick(std::string, "
    "vtr::Member::KickError&)",
};
constexpr Signatures kBan = {
    "void vtr::Member::ban(std::string, vtr::Member::BanDelegatePtr)",
    "vtr::delegate::BanSuccess vtr::Member::ban(std::string)",
    "vtr::util::Optional<vtr::delegate::BanSuccess> vtr::Member::ban(std::string, "
    "vtr::Member::BanError&)",
};
constexpr Signatures kUnBan = {
    "void vtr::Member::unBan(vtr::Member::UnBanDelegatePtr)",
    "vtr::delegate::UnBanSuccess vtr::Member::unBan()",
    "vtr::util::Optional<vtr::delegate::UnBanSuccess> vtr::Member::unBan(vtr::Member::UnBanError&)",
};

constexpr const char* kUnBanText = "Failed to unban.";

// "Failed to kick, kickComment =" and the comment in double quotes; the same for ban.
util::Context commentContext(const char* opening, std::string comment, const char* fnName) {
    // The context keeps this closure, so the closure owns the comment. `opening` stays a bare
    // pointer and must live as long, as a string literal does.
    return util::Context(
        [opening, comment = std::move(comment)](std::ostream& out) {
            // No space follows the opening: for the comment spam the text reads Failed to kick,
            // kickComment ="spam". Quotes inside the comment are not escaped.
            out << opening << '"' << comment << '"';
        },
        fnName);
}

}  // namespace

// Each operation written once, asynchronously; the waiting forms run it.
//
// Thread safety: no state besides the member, which is safe for concurrent use.
class Member::Impl : public detail::PeerImpl<std::shared_ptr<VTN::Member>> {
public:
    using PeerImpl::PeerImpl;

    void kickAsync(std::string comment, KickDelegatePtr delegate, const char* fnName) {
        // The context and the uncarried text copy the comment here, before the lambda moves the
        // original into the peer call; an earlier move would leave the failure text without it.
        // The lambda captures by reference, so it may run only while this method is running.
        detail::startCheckedGroupCall<detail::KickAdapter>(
            std::move(delegate), commentContext("Failed to kick, kickComment =", comment, fnName),
            detail::uncarriedText({{"comment", comment}}),
            [&](auto adapter) { peer->kick(std::move(comment), std::move(adapter)); });
    }
    util::Optional<delegate::KickSuccess> kickSync(std::string comment, KickError* error,
                                                   const char* fnName) {
        // The comment is moved out inside the lambda, so the lambda is good for one run only.
        return detail::runSync<delegate::KickDelegate>(error, [&](auto waiting) {
            kickAsync(std::move(comment), std::move(waiting), fnName);
        });
    }

    void banAsync(std::string comment, BanDelegatePtr delegate, const char* fnName) {
        detail::startCheckedGroupCall<detail::BanAdapter>(
            std::move(delegate), commentContext("Failed to ban, banComment =", comment, fnName),
            detail::uncarriedText({{"comment", comment}}),
            [&](auto adapter) { peer->ban(std::move(comment), std::move(adapter)); });
    }
    util::Optional<delegate::BanSuccess> banSync(std::string comment, BanError* error,
                                                 const char* fnName) {
        return detail::runSync<delegate::BanDelegate>(error, [&](auto waiting) {
            banAsync(std::move(comment), std::move(waiting), fnName);
        });
    }

    void unBanAsync(UnBanDelegatePtr delegate, const char* fnName) {
        // Nothing here comes from the caller, so the context captures nothing and the call starts
        // without the uncarried text that kick and ban pass.
        util::Context context([](std::ostream& out) { out << kUnBanText; }, fnName);
        detail::startGroupCall<detail::UnBanAdapter>(
            std::move(delegate), std::move(context),
            [&](auto adapter) { peer->unBan(std::move(adapter)); });
    }
    util::Optional<delegate::UnBanSuccess> unBanSync(UnBanError* error, const char* fnName) {
        return detail::runSync<delegate::UnBanDelegate>(
            error, [&](auto waiting) { unBanAsync(std::move(waiting), fnName); });
    }
};

Member::Member(std::shared_ptr<VTN::Member> member)
    : pImpl(std::make_shared<Impl>(std::move(member))) {}

// No Impl is made and pImpl stays null, unlike a handle built over a null member, which has an
// Impl with no peer.
Member::Member(DefaultCtor) {}

Member::operator bool() const { return detail::holdsPeer(pImpl); }

VTN::Member& Member::getVtnPeer() const { return detail::requirePeer(pImpl, "vtr::Member"); }

Member::Impl& Member::impl() const { return detail::requireImpl(pImpl, "vtr::Member"); }

MemberId Member::memberId() const { return getVtnPeer().memberId(); }
std::string Member::name() const { return getVtnPeer().name(); }
int Member::visibility() const { return getVtnPeer().visibility(); }
GroupId Member::groupId() const { return getVtnPeer().groupId(); }
Member::BanInfo Member::getMemberBanInfo() { return getVtnPeer().getMemberBanInfo(); }

void Member::kick(std::string c, KickDelegatePtr d) {
    impl().kickAsync(std::move(c), std::move(d), kKick[kAsync]);
}

delegate::KickSuccess Member::kick(std::string c) {
    // With a null error pointer a failure is thrown, so value() is reached only with a result.
    return impl().kickSync(std::move(c), nullptr, kKick[kThrowing]).value();
}

util::Optional<delegate::KickSuccess> Member::kick(std::string c, KickError& e) {
    // The address of `e` is never null, which selects reporting into `e` instead of throwing.
    return impl().kickSync(std::move(c), &e, kKick[kErrorReturning]);
}

void Member::ban(std::string c, BanDelegatePtr d) {
    impl().banAsync(std::move(c), std::move(d), kBan[kAsync]);
}

delegate::BanSuccess Member::ban(std::string c) {
    return impl().banSync(std::move(c), nullptr, kBan[kThrowing]).value();
}

util::Optional<delegate::BanSuccess> Member::ban(std::string c, BanError& e) {
    return impl().banSync(std::move(c), &e, kBan[kErrorReturning]);
}

void Member::unBan(UnBanDelegatePtr d) { impl().unBanAsync(std::move(d), kUnBan[kAsync]); }

delegate::UnBanSuccess Member::unBan() {
    return impl().unBanSync(nullptr, kUnBan[kThrowing]).value();
}

util::Optional<delegate::UnBanSuccess> Member::unBan(UnBanError& e) {
    return impl().unBanSync(&e, kUnBan[kErrorReturning]);
}

}  // namespace vtr
