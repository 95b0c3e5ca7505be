#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/ItemEventProtocol.h"
#include "internal/model/Subscribe.h"
#include "internal/model/SubscribeEventProtocol.h"
#include "internal/collaboration/SubscribeInternal.h"
#include "internal/model/SubscribeManager.h"
#include "internal/model/SubscribeState.h"
#include "internal/collaboration/WebShareManagerBase.h"
#include "records/Favorite.h"

namespace VTN {

// What the subscribe manager's items carry: a subscription, made from a favourite, under its
// subscribe id, written together with the path record the directory cache lists the item's
// contents by (the subscription's id and owner, "/" for a folder, "/" and the name for a
// document). A withdrawn subscription takes its path record with it.
struct SubscribedItemTraits {
    using Record = Subscribe;
    using Made = SubscribeInternal;
    using Source = NIMB::Favorite;
    using Delegate = SubscribeEventProtocol;

    static const NIMB::WebShare& webShareOf(const NIMB::Favorite& favorite) {
        return favorite.webShare;
    }
    static std::shared_ptr<SubscribeEventProtocol>& delegateOf(Change& change) {
        return change.subscribeDelegate;
    }
    static std::uint64_t idOf(const Subscribe& subscription) {
        return subscription.getSubscribeId();
    }
    template <class ItemT>
    static std::shared_ptr<Subscribe> carried(const ItemT& item) {
        return item.getSubscribe();
    }
    template <class ItemT>
    static void carry(ItemT& item, std::shared_ptr<Subscribe> subscription, std::string path) {
        std::optional<SubscribeState> state;
        if (subscription != nullptr) {
            state = SubscribeState{subscription->getSubscribeId(), subscription->getOwner(),
                                   std::move(path)};
        }
        item.setSubscription(std::move(subscription), std::move(state));
    }
};

// The session's subscribe manager: subscribes to web shares others publish, withdraws
// subscriptions and lists them, attaching a subscription and its path record to the folder or
// document each favourite names. Every listing and subscribe answer adds to its map of
// subscribed items; withdrawals take from it. The session does not list subscriptions at
// log-in.
//
// Safe for concurrent use (see WebShareManagerBase): requests start on the caller's thread,
// answers arrive on operation threads.
class SubscribeManagerInternal : public virtual SubscribeManager,
                                 public virtual ItemEventProtocol,
                                 public virtual NIMB::WebShareEventProtocol,
                                 public WebShareManagerBase<SubscribedItemTraits> {
public:
    SubscribeManagerInternal(std::shared_ptr<Account> account, ChangeManager* changeManager,
                             std::shared_ptr<const CurrentCache> cache,
                             ObjectUpdater* objectUpdater);
    ~SubscribeManagerInternal() override;

    void getSubscriptions(std::shared_ptr<SubscribeEventProtocol> delegate) override;
    // Everything is sent as given.
    void subscribe(std::uint64_t sharingUserId, std::string sharingUserName,
                   std::uint64_t webShareId, std::string webShareName, std::string password,
                   std::string name, std::shared_ptr<SubscribeEventProtocol> delegate) override;
    // Any id is sent as it is, 0 included (the session passes 0 for an item that has no
    // subscription).
    void unsubscribe(std::uint64_t subscribeId,
                     std::shared_ptr<SubscribeEventProtocol> delegate) override;

    // The subscribed items as far as the session knows, in no set order; asks nobody.
    std::vector<std::shared_ptr<Item>> getSubscriptions();

    // ---- Kept for callers: the library itself never calls anything in this block.
    // Attaches subscriptions to the items the favourites name, without touching the map; an
    // item keeps a subscription it carries.
    std::vector<std::shared_ptr<Item>> createFavoriteItems(std::vector<NIMB::Favorite> favorites);
    // ---- End of the block kept for callers.

    void onListMyFavorites(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                           std::vector<NIMB::Favorite> favorites) override;
    void onSubscribeToItem(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                           NIMB::Favorite favorite) override;
    void onUnsubscribeFromItem(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                               std::uint64_t favoriteId) override;
    void onWebShareError(std::uint64_t requestId, std::int32_t itemType,
                         std::uint32_t operationCode, std::uint32_t state, std::uint32_t code,
                         std::string reason, std::string message) override;
};

}  // namespace VTN
