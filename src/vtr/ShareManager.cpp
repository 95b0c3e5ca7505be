/*
 * Lets a caller fetch two share lists in three ways: with a delegate, waiting with a thrown
 * failure, or waiting with an error object to fill. A public call passes through impl(), which
 * insists on a filled handle, into Impl, where the waiting forms give runSync a lambda that calls
 * the asynchronous form. That form wraps the delegate in an adapter and passes it, with the
 * manager operation to call, to start(), where the session link is used. The signature text chosen
 * by the public overload travels along and ends in the context of a failure.
 */
#include "vtr/ShareManager.h"

#include <ostream>
#include <utility>

#include "internal/model/EndedSession.h"
#include "internal/model/ShareManager.h"
#include "vtr/detail/CallForms.h"
#include "vtr/detail/PeerHandle.h"
#include "vtr/detail/RunSync.h"
#include "vtr/detail/SessionReach.h"
#include "vtr/detail/ShareListAdapters.h"

namespace vtr {

namespace {


// One text per call form, indexed by kAsync, kThrowing and kErrorReturning, so the order here must
// follow those constants. Adjacent literals join into one entry: the last two lines are a single
// string, and a comma between them would make a fourth initializer for an array of three.
constexpr const char* kListAvailableShares[3] = {
    "void vtr::ShareManager::listAvailableShares(vtr::ShareManager::ListSharesDelegatePtr)",
    "vtr::QueryResult vtr::ShareManager::listAvailableShares()",
    "vtr::util::Optional<vtr::QueryResult> "
    "vtr::ShareManager::listAvailableShares(vtr::ShareManager::ListSharesError&)",
};

constexpr const char* kListMyShares[3] = {
    "void vtr::ShareManager::listMyShares(vtr::ShareManager::ListSharesDelegatePtr)",
    "vtr::delegate::ListSharesDelegate::Success vtr::ShareManager::listMyShares()",
    "vtr::util::Optional<vtr::QueryResult> "
    "vtr::ShareManager::listMyShares(vtr::ShareManager::ListSharesError&)",
};

// The failure sentences, two double quotes at their end included.
constexpr const char* kListAvailableSharesText = "Failed to list available shares!\"\"";
constexpr const char* kListMySharesText = "Failed to list my shares!\"\"";

}  // namespace

// Each list written once, asynchronously; the waiting forms run it. The manager is reached
// through the session's link: once the session has ended a list reports "Session has ended"
// before it returns.
//
// Thread safety: no state besides the manager and the link, both safe for concurrent use.
class ShareManager::Impl : public detail::PeerImpl<VTN::ShareManager*> {
public:
    // The manager is dereferenced to obtain its session link, so it must not be null; the public
    // constructor sees to that by passing the address of a reference.
    explicit Impl(VTN::ShareManager* manager)
        : PeerImpl(manager), session(detail::sessionOf(*manager)) {}

    void listAvailableSharesAsync(ListSharesDelegatePtr delegate, const char* fnName) {
        start(std::make_shared<detail::ListAvailableSharesAdapter>(
                  std::move(delegate), detail::fixedContext(kListAvailableSharesText, fnName)),
              &VTN::ShareManager::listAvailableShares);
    }
    util::Optional<QueryResult> listAvailableSharesSync(ListSharesError* error,
                                                        const char* fnName) {
        // The lambda holds fnName by reference, so it has to be called before this frame ends. A
        // null error marks the throwing form.
        return detail::runSync<delegate::ListSharesDelegate>(error, [&](auto waiting) {
            listAvailableSharesAsync(std::move(waiting), fnName);
        });
    }

    void listMySharesAsync(ListSharesDelegatePtr delegate, const char* fnName) {
        start(std::make_shared<detail::ListMySharesAdapter>(std::move(delegate),
                                                            detail::fixedContext(kListMySharesText, fnName)),
              &VTN::ShareManager::listMyShares);
    }
    util::Optional<QueryResult> listMySharesSync(ListSharesError* error, const char* fnName) {
        return detail::runSync<delegate::ListSharesDelegate>(
            error, [&](auto waiting) { listMySharesAsync(std::move(waiting), fnName); });
    }

private:
    // Both lists share this path because their manager operations have the same signature; the
    // member pointer is what tells them apart.
    void start(std::shared_ptr<VTN::ShareEventProtocol> adapter,
               void (VTN::ShareManager::*list)(std::shared_ptr<VTN::ShareEventProtocol>)) {
        // The manager receives a copy of the adapter pointer, so adapter is still filled here for
        // the refusal when startInSession returns false.
        if (!detail::startInSession(session, [&] { (peer->*list)(adapter); })) {
            VTN::EndedSession::refuseShare(adapter, 0);
        }
    }

    const detail::SessionLink session;
};

ShareManager::ShareManager(VTN::ShareManager& manager) : pImpl(std::make_shared<Impl>(&manager)) {}

ShareManager::ShareManager(DefaultCtor) {}

ShareManager::operator bool() const { return detail::holdsPeer(pImpl); }

VTN::ShareManager& ShareManager::getVtnPeer() const {
    return detail::requirePeer(pImpl, "vtr::ShareManager");
}

ShareManager::Impl& ShareManager::impl() const {
    return detail::requireImpl(pImpl, "vtr::ShareManager");
}

void ShareManager::listAvailableShares(ListSharesDelegatePtr d) {
    impl().listAvailableSharesAsync(std::move(d), kListAvailableShares[kAsync]);
}

QueryResult ShareManager::listAvailableShares() {
    return impl().listAvailableSharesSync(nullptr, kListAvailableShares[kThrowing]).value();
}

util::Optional<QueryResult> ShareManager::listAvailableShares(ListSharesError& e) {
    return impl().listAvailableSharesSync(&e, kListAvailableShares[kErrorReturning]);
}

void ShareManager::listMyShares(ListSharesDelegatePtr d) {
    impl().listMySharesAsync(std::move(d), kListMyShares[kAsync]);
}

delegate::ListSharesDelegate::Success ShareManager::listMyShares() {
    return impl().listMySharesSync(nullptr, kListMyShares[kThrowing]).value();
}

util::Optional<QueryResult> ShareManager::listMyShares(ListSharesError& e) {
    return impl().listMySharesSync(&e, kListMyShares[kErrorReturning]);
}

}  // namespace vtr
