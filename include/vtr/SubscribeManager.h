#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Ids.h"
#include "vtr/Item.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/util/Optional.h"

namespace VTN {
class SubscribeManager;
}  // namespace VTN

namespace vtr {

// The account's subscriptions to web shares of other users: listing them and subscribing to
// one. A subscription is withdrawn through its item (vtr::Container::unSubscribe).
//
// Each operation exists in three forms: with a delegate (returns at once; the delegate is
// told on an operation thread), throwing (waits; throws the delegate's Exception) and
// error-returning (waits; fills the ErrorInfo and returns an empty Optional). A failure
// names the call's arguments, never the web share's password.
//
// Made by vtr::Vantrel::subscribeManager() around the session's own manager, which it does
// not own and does not keep alive: once the session has ended, each call sends nothing and
// reports "Session has ended" before it returns. A value handle: copies share one
// implementation. Any use of an empty handle other than operator bool, copy, assignment and
// destruction throws std::logic_error; a null delegate std::invalid_argument.
//
// Thread safety: safe for concurrent use.
class VTR_EXPORT SubscribeManager {
public:
    class Impl;

    using GetSubscriptionsDelegatePtr = std::shared_ptr<delegate::GetSubscriptionsDelegate>;
    using SubscribeDelegatePtr = std::shared_ptr<delegate::SubscribeDelegate>;
    using GetSubscriptionsError = delegate::GetSubscriptionsDelegate::ErrorInfo;
    using SubscribeError = delegate::SubscribeDelegate::ErrorInfo;

    explicit SubscribeManager(VTN::SubscribeManager& manager);
    // The empty handle.
    explicit SubscribeManager(DefaultCtor);

    explicit operator bool() const;

    VTN::SubscribeManager& getVtnPeer() const;

    // The account's subscriptions, as items.
    void getSubscriptions(GetSubscriptionsDelegatePtr delegate);
    delegate::GetSubscriptionsDelegate::Success getSubscriptions();
    util::Optional<QueryResult> getSubscriptions(GetSubscriptionsError& error);

    // Subscribes to the web share `webShareId` ("webShareName") that user `sharingUserId`
    // ("sharingUserName") published, giving the password of the web share and the name the
    // subscription is to have. Succeeds with the items of the web share now subscribed to.
    void subscribe(UserId sharingUserId, std::string sharingUserName, PublishId webShareId,
                   std::string webShareName, std::string password, std::string name,
                   SubscribeDelegatePtr delegate);
    delegate::SubscribeDelegate::Success subscribe(UserId sharingUserId,
                                                   std::string sharingUserName,
                                                   PublishId webShareId,
                                                   std::string webShareName,
                                                   std::string password, std::string name);
    util::Optional<std::vector<Item>> subscribe(UserId sharingUserId, std::string sharingUserName,
                                                PublishId webShareId, std::string webShareName,
                                                std::string password, std::string name,
                                                SubscribeError& error);

private:
    Impl& impl() const;

    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
