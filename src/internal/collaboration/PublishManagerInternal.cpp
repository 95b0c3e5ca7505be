/*
 * Turns publish, withdraw and list calls into web share operations, and their answers into changes
 * on cached items. A request is sent together with its delegate; the answer handler gets that
 * delegate back by request id through takeRecord, attaches or detaches publications, and reports
 * last. A publication that replaces others takes a second round: onPublishItem sends withdrawals
 * whose delegate is a counter, and their answers come back through onUnpublishItem or
 * onWebShareError before the caller hears anything.
 */
#include "internal/collaboration/PublishManagerInternal.h"


#include "operations/PublishWebShareArgs.h"
#include "records/OperationCode.h"
#include "records/WebShareFilter.h"
#include "threads/Mutex.h"

namespace VTN {

// Stands for the caller of a publication while the publications it replaced are withdrawn:
// once every withdrawal has its answer, the caller hears of the publication.
class PublishManagerInternal::ReplacedWithdrawal : public PublishEventProtocol {
public:
    // `withdrawals` must equal the number of requests sent with this object as delegate: with a
    // higher number the caller would never hear, with a lower one it would hear too early.
    ReplacedWithdrawal(std::shared_ptr<PublishEventProtocol> caller,
                       std::vector<std::shared_ptr<Item>> items, std::size_t withdrawals)
        : caller_(std::move(caller)), items_(std::move(items)), remaining_(withdrawals) {}

    void onItemsUnpublished(std::uint64_t, std::uint64_t) override { answered(); }
    // A failed withdrawal counts like a successful one, because the new publication exists either
    // way; the error itself is not passed on.
    void onPublishError(std::int32_t, std::uint32_t, std::string, std::string) override {
        answered();
    }

private:
    void answered() {
        std::vector<std::shared_ptr<Item>> items;
        {
            NIMB::MutexLock lock(mutex_);
            // With two withdrawals the first answer takes the count from 2 to 1 and returns, and
            // the second takes it to 0 and goes on. Testing for 0 first keeps a surplus answer
            // from wrapping the unsigned count and from reporting twice.
            if (remaining_ == 0 || --remaining_ != 0) {
                return;
            }
            items = std::move(items_);
        }
        // The items were moved out under the lock, so the caller's callback runs without mutex_
        // held.
        report(caller_, [&](PublishEventProtocol& d) { d.onItemsPublished(std::move(items)); });
    }

    const std::shared_ptr<PublishEventProtocol> caller_;
    NIMB::Mutex mutex_;
    std::vector<std::shared_ptr<Item>> items_ GUARDED_BY(mutex_);
    std::size_t remaining_ GUARDED_BY(mutex_);
};

PublishManagerInternal::PublishManagerInternal(std::shared_ptr<Account> account,
                                               ChangeManager* changeManager,
                                               std::shared_ptr<const CurrentCache> cache,
                                               ObjectUpdater* objectUpdater)
    : WebShareManagerBase(std::move(account), changeManager, std::move(cache), objectUpdater) {}

// Has to be called in this destructor: once its body is done, virtual calls no longer reach the
// answer handlers overridden in this class.
PublishManagerInternal::~PublishManagerInternal() { endAnswers(); }

std::vector<std::shared_ptr<Item>> PublishManagerInternal::getPublished() { return mapItems(); }

void PublishManagerInternal::getPublishedInternal(std::shared_ptr<PublishEventProtocol> delegate,
                                                  bool fill) {
    // The flag is set before the request goes out, so that even a very quick answer finds it. It
    // belongs to the manager and not to this request, and a call with `fill` false leaves a flag
    // set earlier as it is.
    if (fill) {
        fillNextListing();
    }
    send(NIMB::OperationCode::ListMyWebShares, std::move(delegate), NIMB::WebShareFilter(),
         [](NIMB::WebShareOperation&) {});
}

bool PublishManagerInternal::keepsPublished() const { return fillsNextListing(); }

void PublishManagerInternal::publish(std::uint64_t itemId, std::uint32_t access,
                                     std::uint32_t visibility, std::string description,
                                     std::string password,
                                     std::shared_ptr<PublishEventProtocol> delegate) {
    // The id is replaced before the lookup, so the lookup and the request use the same one.
    // Without a cache it stays as the caller gave it.
    if (const std::shared_ptr<DirectoryCache> cache = directoryCache()) {
        itemId = cache->confirmedId(itemId);
    }
    std::shared_ptr<ContainerInternal> container;
    std::shared_ptr<ObjectInternal> object;
    getItem(itemId, container, object);
    auto args = std::make_unique<NIMB::PublishWebShareArgs>();
    // Document 12 in folder 5 goes out as item 12 with folder 5, while folder 12 goes out as item
    // 12 with folder 0. The name comes from the cached item too, so the caller passes neither.
    if (container != nullptr) {
        args->folderId = 0;  // a folder goes out as a folder element
        args->name = container->name();
    } else if (object != nullptr) {
        args->folderId = object->parentId();
        args->name = object->name();
    } else {
        if (delegate != nullptr) {
            delegate->onPublishError(kItemType, kRefusedCode, kRefusedReason, kRefusedMessage);
        }
        return;
    }
    args->itemId = itemId;
    args->access = access;
    args->visibility = visibility;
    args->description = std::move(description);
    args->password = std::move(password);
    // The lambda moves from the local `args`, so send has to run it before returning and no more
    // than once.
    send(NIMB::OperationCode::PublishWebShare, std::move(delegate), NIMB::WebShareFilter(),
         [&](NIMB::WebShareOperation& operation) { operation.setPublishArgs(std::move(args)); });
}

void PublishManagerInternal::unpublish(std::uint64_t publishId,
                                       std::shared_ptr<PublishEventProtocol> delegate) {
    // Unlike unpublishItem, this gives send no item: the request is known by its publish id alone.
    send(NIMB::OperationCode::UnpublishWebShare, std::move(delegate), NIMB::WebShareFilter(),
         [&](NIMB::WebShareOperation& operation) { operation.setPublishId(publishId); });
}

void PublishManagerInternal::unpublishItem(std::uint64_t itemId, std::uint64_t folderId,
                                           std::uint64_t publishId,
                                           std::shared_ptr<PublishEventProtocol> delegate) {
    if (const std::shared_ptr<DirectoryCache> cache = directoryCache()) {
        itemId = cache->confirmedId(itemId);
        folderId = cache->confirmedId(folderId);
    }
    std::shared_ptr<ContainerInternal> container;
    std::shared_ptr<ObjectInternal> object;
    getItem(itemId, container, object);
    // The two pointers have different types, so one is cast to give the conditional a common type.
    // The result is null when the cache holds neither.
    const std::shared_ptr<ItemInternal> item =
        container != nullptr ? std::static_pointer_cast<ItemInternal>(container) : object;
    send(
        NIMB::OperationCode::UnpublishWebShare, std::move(delegate), NIMB::WebShareFilter(),
        [&](NIMB::WebShareOperation& operation) {
            // The publish id is handed over as a function and read when that is called, not now.
            // If the item carried publication 40 at the time of this call and carries 41 by then,
            // 41 is withdrawn. The captures are copies, because the function may outlive this
            // call.
            operation.setWithdrawnItem(itemId, folderId, [item, publishId] {
                if (item == nullptr) {
                    // Only without a cached item does the caller's publishId count; an item that
                    // carries no publication gives 0 instead.
                    return publishId;
                }
                const std::shared_ptr<Publish> publication = item->getPublished();
                return publication != nullptr ? publication->getPublishId() : 0;
            });
        },
        item);
}

std::vector<std::shared_ptr<Item>> PublishManagerInternal::createPublishedItems(
    std::vector<NIMB::WebShare> webShares) {
    return attach(webShares, Arrival::Listed, Enter::Never);
}

void PublishManagerInternal::onListMyWebShares(std::uint64_t requestId, std::uint32_t,
                                               std::uint64_t,
                                               std::vector<NIMB::WebShare> webShares) {
    std::shared_ptr<PublishEventProtocol> delegate;
    // A request id without a record ends the handler here, before any item is touched; the other
    // answer handlers start with the same test.
    if (!takeRecord(requestId, delegate)) {
        return;
    }
    // Attaching comes before reporting, so the items the delegate receives already carry their
    // publications.
    auto result = resultOf(attach(webShares, Arrival::Listed, Enter::WhenFilling));
    report(delegate, [&](PublishEventProtocol& d) { d.onListMyPublications(std::move(result)); });
}

void PublishManagerInternal::onPublishItem(std::uint64_t requestId, std::uint32_t, std::uint64_t,
                                           NIMB::WebShare webShare) {
    std::shared_ptr<PublishEventProtocol> delegate;
    if (!takeRecord(requestId, delegate)) {
        return;
    }
    std::vector<NIMB::WebShare> webShares{std::move(webShare)};
    std::vector<std::uint64_t> replaced;
    // The answer enters the map whatever the fill flag says, and `replaced` collects the ids of
    // publications that the new one pushed off its item.
    auto items = attach(webShares, Arrival::Answered, Enter::Always, &replaced);
    if (replaced.empty()) {
        report(delegate, [&](PublishEventProtocol& d) { d.onItemsPublished(std::move(items)); });
        return;
    }
    // An item shows one publication: the one it showed before is withdrawn on the service
    // too, or it would stay published where no handle reaches. The caller hears of the new
    // one once the service has answered that withdrawal, whatever it said.
    auto pending = std::make_shared<ReplacedWithdrawal>(std::move(delegate), std::move(items),
                                                        replaced.size());
    // The full count was set before the first request, so an early answer cannot bring it to 0
    // while others are still to be sent. Each request shares ownership of the counter, which keeps
    // it alive after this method returns.
    for (const std::uint64_t publishId : replaced) {
        unpublish(publishId, pending);
    }
}

void PublishManagerInternal::onUnpublishItem(std::uint64_t requestId, std::uint32_t,
                                             std::uint64_t, std::uint64_t webShareId) {
    std::shared_ptr<PublishEventProtocol> delegate;
    std::shared_ptr<Item> item;
    if (!takeRecord(requestId, delegate, &item)) {
        return;
    }
    // The item id for the report comes from detach, since the answer itself names only the web
    // share.
    const std::uint64_t itemId = detach(webShareId, item);
    report(delegate,
           [&](PublishEventProtocol& d) { d.onItemsUnpublished(webShareId, itemId); });
}

void PublishManagerInternal::onWebShareError(std::uint64_t requestId, std::int32_t itemType,
                                             std::uint32_t, std::uint32_t, std::uint32_t code,
                                             std::string reason, std::string message) {
    std::shared_ptr<PublishEventProtocol> delegate;
    // Errors of all the requests end here and change neither items nor map, so after a failed
    // withdrawal the item still carries its publication.
    if (!takeRecord(requestId, delegate)) {
        return;
    }
    report(delegate, [&](PublishEventProtocol& d) {
        d.onPublishError(itemType, code, std::move(reason), std::move(message));
    });
}

}  // namespace VTN
