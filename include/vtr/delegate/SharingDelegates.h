#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vtr/AclMap.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Handles.h"
#include "vtr/Ids.h"
#include "vtr/delegate/DelegateTypes.h"
#include "vtr/delegate/Error.h"
#include "vtr/util/Context.h"

// Delegates of access lists, shares, publications and subscriptions. Each reports on an
// operation thread when the service has answered; a refusal (a permission value out of
// range, an item the service does not know yet) on the calling thread before the call
// returns. See DelegateTypes.h for the rules of all delegates.
namespace vtr::delegate {

struct PublishSuccess;

// What the synchronous forms of a share return; true when a share was made.
struct VTR_EXPORT ShareSuccess {
    ShareSuccess() = default;
    explicit ShareSuccess(DefaultCtor) {}
    explicit ShareSuccess(ShareId shareId) : shareId(shareId) {}

    explicit operator bool() const { return shareId != 0; }

    ShareId shareId = 0;
};

// What the synchronous forms of an unshare return; true when made from an answer.
struct VTR_EXPORT UnShareSuccess {
    UnShareSuccess() = default;
    explicit UnShareSuccess(DefaultCtor) {}
    explicit UnShareSuccess(std::string&& text) : valid(true), text(std::move(text)) {}

    explicit operator bool() const { return valid; }

    bool valid = false;
    std::string text;
};

// What the synchronous forms of an unpublish return: the publication removed and its item
// (0 when the item was not known); true when a publication was removed.
struct VTR_EXPORT UnPublishSuccess {
    UnPublishSuccess() = default;
    explicit UnPublishSuccess(DefaultCtor) {}
    UnPublishSuccess(PublishId publishId, std::uint64_t itemId)
        : publishId(publishId), itemId(itemId) {}

    explicit operator bool() const { return publishId != 0; }

    PublishId publishId = 0;
    std::uint64_t itemId = 0;
};

// What the synchronous forms of an unsubscribe return: the subscription removed and its
// item (0 when the item was not known); true when a subscription was removed.
struct VTR_EXPORT UnSubscribeSuccess {
    UnSubscribeSuccess() = default;
    UnSubscribeSuccess(std::uint64_t subscribeId, std::uint64_t itemId)
        : subscribeId(subscribeId), itemId(itemId) {}

    explicit operator bool() const { return subscribeId != 0; }

    std::uint64_t subscribeId = 0;
    std::uint64_t itemId = 0;
};

class VTR_EXPORT AclDelegate {
public:
    // The item's access list as it now stands.
    virtual void onAclSuccess(AclMap&& acl) = 0;
    virtual void onAclError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(AclDelegate, Error, AclMap);
};

class VTR_EXPORT ShareDelegate {
public:
    // The id of the new share.
    virtual void onShareSuccess(ShareId shareId) = 0;
    virtual void onShareError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(ShareDelegate, Error, ShareSuccess);
};

class VTR_EXPORT UnShareDelegate {
public:
    // The service's answer.
    virtual void onUnShareSuccess(std::string&& text) = 0;
    virtual void onUnShareError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(UnShareDelegate, Error, UnShareSuccess);
};

class VTR_EXPORT PublishDelegate {
public:
    // The items now published.
    virtual void onPublishSuccess(std::vector<Item>&& items) = 0;
    virtual void onPublishError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(PublishDelegate, Error, PublishSuccess);
};

class VTR_EXPORT UnPublishDelegate {
public:
    // The publication removed and its item (0 when the item was not known).
    virtual void onUnPublishSuccess(PublishId publishId, std::uint64_t itemId) = 0;
    virtual void onUnPublishError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(UnPublishDelegate, Error, UnPublishSuccess);
};

class VTR_EXPORT UnSubscribeDelegate {
public:
    // The subscription removed and its item (0 when the item was not known).
    virtual void onUnSubscribeSuccess(std::uint64_t subscribeId, std::uint64_t itemId) = 0;
    virtual void onUnSubscribeError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(UnSubscribeDelegate, Error, UnSubscribeSuccess);
};

class VTR_EXPORT ListSharesDelegate {
public:
    // The shared items.
    virtual void onListSharesSuccess(QueryResult&& result) = 0;
    virtual void onListSharesError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(ListSharesDelegate, Error, QueryResult);
};

class VTR_EXPORT GetSubscriptionsDelegate {
public:
    // The subscribed items.
    virtual void onGetSubscriptionsSuccess(QueryResult&& result) = 0;
    virtual void onGetSubscriptionsError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(GetSubscriptionsDelegate, Error, QueryResult);
};

class VTR_EXPORT SubscribeDelegate {
public:
    // The items of the web share now subscribed to.
    virtual void onSubscribeSuccess(std::vector<Item>&& items) = 0;
    virtual void onSubscribeError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(SubscribeDelegate, Error, std::vector<Item>);
};

}  // namespace vtr::delegate

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/Item.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/PublishSuccess.h"
