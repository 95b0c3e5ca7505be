/*
 * Carries an item's share, publish and unsubscribe requests to the hub and holds the publication
 * and subscription state. A request copies the session link under the lock, releases it, and runs
 * a lambda against the hub through `reachHub`; a false result leads to the matching `EndedSession`
 * refusal. The state accessors work on a block that may not exist yet, and a missing block reads
 * as no publication, no subscription and no path record.
 */
#include "internal/items/HubItem.h"

#include "internal/model/EndedSession.h"
#include "internal/model/Publish.h"
#include "internal/model/PublishManager.h"
#include "internal/model/ShareManager.h"

namespace VTN {

HubItem::HubItem(ItemType itemType, ObjectUpdater* updater)
    : itemType_(static_cast<std::int32_t>(itemType)),
      session_(ObjectUpdater::linkOf(updater)) {}

HubItem::~HubItem() = default;

// Returns a copy of the shared pointer, so the caller's link stays valid after the lock is
// released, even if another thread replaces `session_` meanwhile.
std::shared_ptr<ObjectUpdater::Link> HubItem::session() const {
    NIMB::MutexLock lock(stateMutex_);
    return session_;
}

void HubItem::session(std::shared_ptr<ObjectUpdater::Link> link) {
    NIMB::MutexLock lock(stateMutex_);
    session_ = std::move(link);
}

// Call it without `stateMutex_` held: `self()` is the derived class's code and the delegate is the
// application's.
void HubItem::refuseEnded(const std::shared_ptr<ItemEventProtocol>& delegate) {
    EndedSession::refuseItem(delegate, self(), itemType_);
}

std::shared_ptr<ObjectUpdater::Link> HubItem::liveSession(
    const std::shared_ptr<ItemEventProtocol>& delegate) {
    // The link is copied once, so the one tested is the one returned, whatever `setVantrel` does
    // in between.
    auto link = session();
    if (ObjectUpdater::lives(link)) {
        return link;
    }
    refuseEnded(delegate);
    return nullptr;
}

ShareManager* HubItem::shareManager(ObjectUpdater& hub) {
    return hub.shareManager();
}

PublishManager* HubItem::publishManager(ObjectUpdater& hub) {
    return hub.publishManager();
}

// The lambda takes the delegate by reference and moves it out only when it runs. When `reachHub`
// returns false it has not run, so the delegate is still there for the refusal. The other requests
// below depend on the same order.
void HubItem::requestACL(std::shared_ptr<ShareEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            if (ShareManager* manager = shareManager(hub)) {
                manager->getACL(id(), parentId(), std::move(delegate), false);
            }
        })) {
        EndedSession::refuseAcl(delegate, itemType_);
    }
}

void HubItem::shareWith(std::uint64_t userId, std::string message,
                        std::shared_ptr<ShareEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            if (ShareManager* manager = shareManager(hub)) {
                // The user comes first and the item third; both are plain 64-bit ids, so a swap
                // would compile.
                manager->createShare(userId, std::move(message), id(), std::move(delegate));
            }
        })) {
        EndedSession::refuseShare(delegate, itemType_);
    }
}

void HubItem::unshare(std::uint64_t shareId, std::shared_ptr<ShareEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            if (ShareManager* manager = shareManager(hub)) {
                // Share id first, then item id: again two ids of one type that the compiler cannot
                // tell apart.
                manager->deleteShare(shareId, id(), std::move(delegate));
            }
        })) {
        EndedSession::refuseShare(delegate, itemType_);
    }
}

void HubItem::publishItem(std::uint32_t access, std::uint32_t visibility,
                          std::string description, std::string password,
                          std::shared_ptr<PublishEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            if (PublishManager* manager = publishManager(hub)) {
                manager->publish(id(), access, visibility, std::move(description),
                                 std::move(password), std::move(delegate));
            }
        })) {
        EndedSession::refusePublish(delegate, itemType_);
    }
}

void HubItem::unpublishItem(std::shared_ptr<PublishEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            if (PublishManager* manager = publishManager(hub)) {
                // Held in a local so that the null test and the id read concern the same
                // publication; two calls to `getPublished` could see different ones.
                const auto publication = getPublished();
                // The parent id goes along for a document only. Document 40 in folder 7 with
                // publish id 3 sends 40, 7, 3; folder 7 without a publication sends 7, 0, 0.
                manager->unpublishItem(id(), type() == ItemType::Object ? parentId() : 0,
                                       publication ? publication->getPublishId() : 0,
                                       std::move(delegate));
            }
        })) {
        EndedSession::refusePublish(delegate, itemType_);
    }
}

void HubItem::unsubscribeItem(std::shared_ptr<SubscribeEventProtocol> delegate) {
    // Goes to the hub directly, with no manager between.
    if (!reachHub([&](ObjectUpdater& hub) { hub.unsubscribe(id(), std::move(delegate)); })) {
        EndedSession::refuseSubscribe(delegate, itemType_);
    }
}

bool HubItem::hasPublished() const {
    NIMB::MutexLock lock(stateMutex_);
    return publishing_ && publishing_->publication != nullptr;
}

std::shared_ptr<Publish> HubItem::getPublished() const {
    NIMB::MutexLock lock(stateMutex_);
    return publishing_ ? publishing_->publication : nullptr;
}

bool HubItem::hasSubscribe() const {
    NIMB::MutexLock lock(stateMutex_);
    return publishing_ && publishing_->subscription != nullptr;
}

std::shared_ptr<Subscribe> HubItem::getSubscribe() const {
    NIMB::MutexLock lock(stateMutex_);
    return publishing_ ? publishing_->subscription : nullptr;
}

void HubItem::setVantrel(ObjectUpdater* updater) {
    session(ObjectUpdater::linkOf(updater));
}

// The caller holds `stateMutex_`, and the reference is good only while it does.
HubItem::Publishing& HubItem::publishingLocked() {
    if (!publishing_) publishing_ = std::make_unique<Publishing>();
    return *publishing_;
}

// Null clears the publication, but does not create the block just to store nothing in it.
void HubItem::setPublished(std::shared_ptr<Publish> publication) {
    NIMB::MutexLock lock(stateMutex_);
    if (publication || publishing_) publishingLocked().publication = std::move(publication);
}

void HubItem::setSubscribe(std::shared_ptr<Subscribe> subscription) {
    NIMB::MutexLock lock(stateMutex_);
    if (subscription || publishing_) publishingLocked().subscription = std::move(subscription);
}

void HubItem::setSubscriptionState(std::optional<SubscribeState> state) {
    NIMB::MutexLock lock(stateMutex_);
    if (state || publishing_) publishingLocked().subscriptionState = std::move(state);
}

// Both parts are written under one lock. Calling `setSubscribe` and then `setSubscriptionState`
// would let a reader in between the two.
void HubItem::setSubscription(std::shared_ptr<Subscribe> subscription,
                              std::optional<SubscribeState> state) {
    NIMB::MutexLock lock(stateMutex_);
    // With nothing to store and no block there is nothing to clear either, so none is made.
    if (!subscription && !state && !publishing_) return;
    Publishing& publishing = publishingLocked();
    publishing.subscription = std::move(subscription);
    publishing.subscriptionState = std::move(state);
}

std::optional<SubscribeState> HubItem::subscriptionState() const {
    NIMB::MutexLock lock(stateMutex_);
    return publishing_ ? publishing_->subscriptionState : std::nullopt;
}

}  // namespace VTN
