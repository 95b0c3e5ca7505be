#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal/items/ItemInternal.h"
#include "internal/model/ObjectUpdater.h"
#include "internal/model/SubscribeState.h"

namespace VTN {

class ItemEventProtocol;
class PublishEventProtocol;
class PublishManager;
class ShareEventProtocol;
class ShareManager;
class SubscribeEventProtocol;

// What the internal folder and document share beyond the item state: the session link through
// which they reach the hub, the publication, the subscription and its path record, and the
// requests that go the same way for both (access list read, share, unshare, publish, unpublish,
// unsubscribe). Once the session has ended (or for an item of none) a request reports 400
// "Client Error" "Session has ended" to its delegate before it returns, naming the item type
// given at construction, and sends nothing.
//
// Safe for concurrent use: the fields are guarded by the item's `stateMutex_`, which is never
// held while the hub, a manager or a delegate is called.
class HubItem : public virtual ItemInternal {
public:
    ~HubItem() override;

    bool hasPublished() const override;
    std::shared_ptr<Publish> getPublished() const override;
    bool hasSubscribe() const override;
    std::shared_ptr<Subscribe> getSubscribe() const override;

    void setVantrel(ObjectUpdater* updater);
    void setPublished(std::shared_ptr<Publish> publication);
    void setSubscribe(std::shared_ptr<Subscribe> subscription);
    void setSubscriptionState(std::optional<SubscribeState> state);
    // The subscription and its path record replaced together, so that no reader sees the
    // one without the other.
    void setSubscription(std::shared_ptr<Subscribe> subscription,
                         std::optional<SubscribeState> state);
    std::optional<SubscribeState> subscriptionState() const;

protected:
    // `itemType` is what the refusals after the session's end name; `updater` may be null.
    HubItem(ItemType itemType, ObjectUpdater* updater);

    std::shared_ptr<ObjectUpdater::Link> session() const;
    void session(std::shared_ptr<ObjectUpdater::Link> link);
    // Runs `fn(hub)` while the session lives and returns true; false once it has ended.
    template <class Fn>
    bool reachHub(Fn&& fn) const {
        return ObjectUpdater::reach(session(), std::forward<Fn>(fn));
    }
    // The item for the item-error reports.
    virtual std::shared_ptr<Item> self() = 0;
    // The one report to an item request made after the session's end.
    void refuseEnded(const std::shared_ptr<ItemEventProtocol>& delegate);
    // The session link while the session lives; once it has ended, `delegate` is refused
    // and the link returned is empty.
    std::shared_ptr<ObjectUpdater::Link> liveSession(
        const std::shared_ptr<ItemEventProtocol>& delegate);
    static ShareManager* shareManager(ObjectUpdater& hub);
    static PublishManager* publishManager(ObjectUpdater& hub);

    void requestACL(std::shared_ptr<ShareEventProtocol> delegate);
    void shareWith(std::uint64_t userId, std::string message,
                   std::shared_ptr<ShareEventProtocol> delegate);
    void unshare(std::uint64_t shareId, std::shared_ptr<ShareEventProtocol> delegate);
    void publishItem(std::uint32_t access, std::uint32_t visibility, std::string description,
                     std::string password, std::shared_ptr<PublishEventProtocol> delegate);
    // Withdraws the item's publication; publish id 0 when it has none.
    void unpublishItem(std::shared_ptr<PublishEventProtocol> delegate);
    void unsubscribeItem(std::shared_ptr<SubscribeEventProtocol> delegate);

private:
    const std::int32_t itemType_;  // set once, read without the lock
    // To the hub; empty for none.
    std::shared_ptr<ObjectUpdater::Link> session_ GUARDED_BY(stateMutex_);
    // A publication, a subscription and where a subscribed item came from: few items ever
    // have one, and a listing caches thousands at once, so it is made when first set and an
    // item without any pays for a pointer alone.
    struct Publishing {
        std::shared_ptr<Publish> publication;
        std::shared_ptr<Subscribe> subscription;
        std::optional<SubscribeState> subscriptionState;
    };
    std::unique_ptr<Publishing> publishing_ GUARDED_BY(stateMutex_);

    // Makes it on first use.
    Publishing& publishingLocked() REQUIRES(stateMutex_);
};

}  // namespace VTN
