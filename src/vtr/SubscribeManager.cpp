/*
 * Lists the account's subscriptions and subscribes to a web share, each with a delegate, waiting
 * with a thrown failure, or waiting with an error object to fill. The public overloads add a
 * signature text and go through impl() into Impl, whose waiting forms run the asynchronous ones
 * through runSync. An asynchronous form builds the failure context first, then the adapter around
 * the delegate, and then tries to start the manager call within the session. When that start is
 * turned down, the same adapter receives the refusal, so the delegate's side is served on both
 * paths.
 */
#include "vtr/SubscribeManager.h"

#include <ostream>
#include <utility>

#include "internal/model/EndedSession.h"
#include "internal/model/SubscribeManager.h"
#include "vtr/detail/CallForms.h"
#include "vtr/detail/PeerHandle.h"
#include "vtr/detail/RunSync.h"
#include "vtr/detail/SessionReach.h"
#include "vtr/detail/SubscriptionAdapters.h"
#include "vtr/detail/TextRefusal.h"

namespace vtr {

namespace {


// Indexed by kAsync, kThrowing and kErrorReturning, so the entries must stay in the order of those
// constants. The text is passed to the failure context as the name of the called function.
constexpr const char* kGetSubscriptions[3] = {
    "void vtr::SubscribeManager::getSubscriptions("
    "vtr::SubscribeManager::GetSubscriptionsDelegatePtr)",
    "vtr::delegate::GetSubscriptionsDelegate::Success vtr::SubscribeManager::getSubscriptions()",
    "vtr::util::Optional<vtr::QueryResult> vtr::SubscribeManager::getSubscriptions("
    "vtr::SubscribeManager::GetSubscriptionsError&)",
};

// A comma ends an entry, while neighbouring literals without one are joined. Dropping the comma
// after the first form would merge it with the second, and the third slot would be left null.
constexpr const char* kSubscribe[3] = {
    "void vtr::SubscribeManager::subscribe(vtr::UserId, std::string, vtr::PublishId, "
    "std::string, std::string, std::string, vtr::SubscribeManager::SubscribeDelegatePtr)",
    "vtr::delegate::SubscribeDelegate::Success vtr::SubscribeManager::subscribe(vtr::UserId, "
    "std::string, vtr::PublishId, std::string, std::string, std::string)",
    "vtr::util::Optional<std::vector<vtr::Item> > vtr::SubscribeManager::subscribe(vtr::UserId, "
    "std::string, vtr::PublishId, std::string, std::string, std::string, "
    "vtr::SubscribeManager::SubscribeError&)",
};

// Listing has no arguments worth naming, so its sentence is fixed; subscribeAsync has to build its
// own from the call's arguments.
constexpr const char* kGetSubscriptionsText = "Failed to get subscriptions";

}  // namespace

// Each operation written once, asynchronously; the waiting forms run it. The manager is
// reached through the session's link: once the session has ended an operation reports
// "Session has ended" before it returns.
//
// Thread safety: no state besides the manager and the link, both safe for concurrent use.
class SubscribeManager::Impl : public detail::PeerImpl<VTN::SubscribeManager*> {
public:
    // Needs a non-null manager, since the session link is read from it at once. The pointer is
    // kept raw: nothing here extends the manager's life.
    explicit Impl(VTN::SubscribeManager* manager)
        : PeerImpl(manager), session(detail::sessionOf(*manager)) {}

    void getSubscriptionsAsync(GetSubscriptionsDelegatePtr delegate, const char* fnName) {
        // The lambda needs no captures because the sentence is a namespace constant, so the
        // context can be printed long after this call has returned.
        util::Context context([](std::ostream& out) { out << kGetSubscriptionsText; }, fnName);
        std::shared_ptr<VTN::SubscribeEventProtocol> adapter =
            std::make_shared<detail::GetSubscriptionsAdapter>(std::move(delegate),
                                                              std::move(context));
        // The adapter is passed on, not moved, because the refusal below needs it when
        // startInSession returns false and the lambda's call was not made.
        if (!detail::startInSession(session, [&] { peer->getSubscriptions(adapter); })) {
            VTN::EndedSession::refuseSubscribe(adapter, 0);
        }
    }
    // Both waiting overloads meet here: the throwing one passes a null error, the other the
    // address of the caller's object.
    util::Optional<QueryResult> getSubscriptionsSync(GetSubscriptionsError* error,
                                                     const char* fnName) {
        return detail::runSync<delegate::GetSubscriptionsDelegate>(
            error, [&](auto waiting) { getSubscriptionsAsync(std::move(waiting), fnName); });
    }

    // The order of the steps matters. The context copies the strings it will print, then the text
    // check reads them, and the manager call takes them by move as the last step. Moving them any
    // earlier would leave the failure sentence or the check with emptied strings.
    void subscribeAsync(UserId sharingUserId, std::string sharingUserName, PublishId webShareId,
                        std::string webShareName, std::string password, std::string name,
                        SubscribeDelegatePtr delegate, const char* fnName) {
        // The password stays out of the sentence.
        util::Context context(
            [sharingUserId, sharingUserName, webShareId, webShareName, name](std::ostream& out) {
                // For user 7 named "user1", share 9 named "docs" and name "mine" this writes:
                // Failed to subscribe with sharingUserId="7", sharingUserName="user1",
                // webShareId="9", webShareName="docs", name="mine". The lambda owns copies of
                // these values, so it does not depend on the caller's arguments still being alive.
                out << "Failed to subscribe with sharingUserId=\"" << sharingUserId
                    << "\", sharingUserName=\"" << sharingUserName << "\", webShareId=\""
                    << webShareId << "\", webShareName=\"" << webShareName << "\", name=\""
                    << name << '"';
            },
            fnName);
        // The four texts are passed with their parameter names, so that a refusal can tell which
        // one is meant. The password is checked here too, although the sentence leaves it out.
        std::shared_ptr<VTN::SubscribeEventProtocol> adapter =
            detail::adapterUnlessRefused<detail::SubscribeItemsAdapter>(
                std::move(delegate), std::move(context),
                detail::uncarriedText({{"sharingUserName", sharingUserName},
                                       {"webShareName", webShareName},
                                       {"password", password},
                                       {"name", name}}));
        // A null adapter ends the operation here: neither the manager nor refuseSubscribe is
        // reached, and nothing is left to report to.
        if (!adapter) return;
        // The strings are moved inside the lambda, so they are given up when the manager call is
        // made and not before. The refusal path needs just the adapter.
        if (!detail::startInSession(session, [&] {
                peer->subscribe(sharingUserId, std::move(sharingUserName), webShareId,
                                std::move(webShareName), std::move(password), std::move(name),
                                adapter);
            })) {
            VTN::EndedSession::refuseSubscribe(adapter, 0);
        }
    }
    util::Optional<std::vector<Item>> subscribeSync(UserId sharingUserId,
                                                    std::string sharingUserName,
                                                    PublishId webShareId,
                                                    std::string webShareName,
                                                    std::string password, std::string name,
                                                    SubscribeError* error, const char* fnName) {
        // The lambda may run once: it moves the strings out of this frame, and a second run would
        // subscribe with moved-from values.
        return detail::runSync<delegate::SubscribeDelegate>(error, [&](auto waiting) {
            subscribeAsync(sharingUserId, std::move(sharingUserName), webShareId,
                           std::move(webShareName), std::move(password), std::move(name),
                           std::move(waiting), fnName);
        });
    }

private:
    const detail::SessionLink session;
};

// Takes a reference and stores its address, so an internal manager is present from the start; the
// handle made from DefaultCtor has no Impl at all.
SubscribeManager::SubscribeManager(VTN::SubscribeManager& manager)
    : pImpl(std::make_shared<Impl>(&manager)) {}

SubscribeManager::SubscribeManager(DefaultCtor) {}

SubscribeManager::operator bool() const { return detail::holdsPeer(pImpl); }

VTN::SubscribeManager& SubscribeManager::getVtnPeer() const {
    return detail::requirePeer(pImpl, "vtr::SubscribeManager");
}

SubscribeManager::Impl& SubscribeManager::impl() const {
    return detail::requireImpl(pImpl, "vtr::SubscribeManager");
}

void SubscribeManager::getSubscriptions(GetSubscriptionsDelegatePtr d) {
    impl().getSubscriptionsAsync(std::move(d), kGetSubscriptions[kAsync]);
}

delegate::GetSubscriptionsDelegate::Success SubscribeManager::getSubscriptions() {
    // No error object is passed, so the result is unwrapped with value(); the overload below
    // returns the optional itself, and its caller must test it.
    return impl().getSubscriptionsSync(nullptr, kGetSubscriptions[kThrowing]).value();
}

util::Optional<QueryResult> SubscribeManager::getSubscriptions(GetSubscriptionsError& e) {
    return impl().getSubscriptionsSync(&e, kGetSubscriptions[kErrorReturning]);
}

// The ids are copied and the strings moved from here on, so the texts are handed down through the
// layers without further copies until the context takes its own.
void SubscribeManager::subscribe(UserId u, std::string un, PublishId w, std::string wn,
                                 std::string p, std::string n, SubscribeDelegatePtr d) {
    impl().subscribeAsync(u, std::move(un), w, std::move(wn), std::move(p), std::move(n),
                          std::move(d), kSubscribe[kAsync]);
}

delegate::SubscribeDelegate::Success SubscribeManager::subscribe(UserId u, std::string un,
                                                                 PublishId w, std::string wn,
                                                                 std::string p, std::string n) {
    return impl()
        .subscribeSync(u, std::move(un), w, std::move(wn), std::move(p), std::move(n), nullptr,
                       kSubscribe[kThrowing])
        .value();
}

util::Optional<std::vector<Item>> SubscribeManager::subscribe(UserId u, std::string un,
                                                              PublishId w, std::string wn,
                                                              std::string p, std::string n,
                                                              SubscribeError& e) {
    return impl().subscribeSync(u, std::move(un), w, std::move(wn), std::move(p), std::move(n),
                                &e, kSubscribe[kErrorReturning]);
}

}  // namespace vtr
