/*
 * Asks the service to list, add or withdraw subscriptions and turns its answers into items that
 * carry them. A request hands its delegate to `send`; the answer's handler gets that delegate back
 * from `takeRecord` under the request id, updates the items through `attach` or `detach`, and only
 * then reports. When no record is found the handler stops, with no item touched and nobody told.
 * Items therefore change on a successful answer, not when the request is made.
 */
#include "internal/collaboration/SubscribeManagerInternal.h"

#include "operations/SubscribeToWebShareArgs.h"
#include "records/FavoritesFilter.h"
#include "records/OperationCode.h"
#include "records/WebShareFilter.h"

namespace VTN {

SubscribeManagerInternal::SubscribeManagerInternal(std::shared_ptr<Account> account,
                                                   ChangeManager* changeManager,
                                                   std::shared_ptr<const CurrentCache> cache,
                                                   ObjectUpdater* objectUpdater)
    : WebShareManagerBase(std::move(account), changeManager, std::move(cache), objectUpdater) {}

// Belongs in this destructor, not the base's: once this class's part is gone, a virtual call no
// longer reaches the handlers defined below.
SubscribeManagerInternal::~SubscribeManagerInternal() { endAnswers(); }

void SubscribeManagerInternal::getSubscriptions(std::shared_ptr<SubscribeEventProtocol> delegate) {
    // The listing alone takes the favourites filter; the other requests carry a web-share
    // filter they never send.
    send(NIMB::OperationCode::ListMyFavorites, std::move(delegate), NIMB::FavoritesFilter(),
         [](NIMB::WebShareOperation&) {});
}

void SubscribeManagerInternal::subscribe(std::uint64_t sharingUserId, std::string sharingUserName,
                                         std::uint64_t webShareId, std::string webShareName,
                                         std::string password, std::string name,
                                         std::shared_ptr<SubscribeEventProtocol> delegate) {
    auto args = std::make_unique<NIMB::SubscribeToWebShareArgs>();
    args->sharingUserId = sharingUserId;
    args->sharingUserName = std::move(sharingUserName);
    args->webShareId = webShareId;
    args->webShareName = std::move(webShareName);
    args->password = std::move(password);
    args->name = std::move(name);
    // The setup borrows the local `args` by reference and moves it out, so it has to run before
    // this method returns, and once only.
    send(NIMB::OperationCode::SubscribeToWebShare, std::move(delegate), NIMB::WebShareFilter(),
         [&](NIMB::WebShareOperation& operation) { operation.setSubscribeArgs(std::move(args)); });
}

void SubscribeManagerInternal::unsubscribe(std::uint64_t subscribeId,
                                           std::shared_ptr<SubscribeEventProtocol> delegate) {
    // The item keeps its subscription until `onUnsubscribeFromItem` detaches it; a refused
    // withdrawal changes nothing on it.
    send(NIMB::OperationCode::UnsubscribeFromWebShare, std::move(delegate),
         NIMB::WebShareFilter(),
         [&](NIMB::WebShareOperation& operation) { operation.setSubscribeId(subscribeId); });
}

std::vector<std::shared_ptr<Item>> SubscribeManagerInternal::getSubscriptions() {
    return mapItems();
}

std::vector<std::shared_ptr<Item>> SubscribeManagerInternal::createFavoriteItems(
    std::vector<NIMB::Favorite> favorites) {
    return attach(favorites, Arrival::Listed, Enter::Never);
}

void SubscribeManagerInternal::onListMyFavorites(std::uint64_t requestId, std::uint32_t,
                                                 std::uint64_t,
                                                 std::vector<NIMB::Favorite> favorites) {
    std::shared_ptr<SubscribeEventProtocol> delegate;
    if (!takeRecord(requestId, delegate)) {
        return;
    }
    // Attached before the report, so the delegate receives items that already carry their
    // subscriptions. An empty listing is reported too.
    auto result = resultOf(attach(favorites, Arrival::Listed, Enter::Always));
    report(delegate,
           [&](SubscribeEventProtocol& d) { d.onListMySubscriptions(std::move(result)); });
}

void SubscribeManagerInternal::onSubscribeToItem(std::uint64_t requestId, std::uint32_t,
                                                 std::uint64_t, NIMB::Favorite favorite) {
    std::shared_ptr<SubscribeEventProtocol> delegate;
    if (!takeRecord(requestId, delegate)) {
        return;
    }
    // `attach` works on a list, so the single favourite is wrapped in one; `Answered` sets it
    // apart from favourites that came with a listing.
    std::vector<NIMB::Favorite> favorites{std::move(favorite)};
    auto items = attach(favorites, Arrival::Answered, Enter::Always);
    report(delegate, [&](SubscribeEventProtocol& d) { d.onItemSubscribed(std::move(items)); });
}

void SubscribeManagerInternal::onUnsubscribeFromItem(std::uint64_t requestId, std::uint32_t,
                                                     std::uint64_t, std::uint64_t favoriteId) {
    std::shared_ptr<SubscribeEventProtocol> delegate;
    if (!takeRecord(requestId, delegate)) {
        return;
    }
    // The answer names only the favourite, so the item's id has to come from `detach` before the
    // report. The favourite's id is the subscribe id: favourite 7 was attached as subscription 7
    // and is found again by 7.
    const std::uint64_t itemId = detach(favoriteId);
    report(delegate,
           [&](SubscribeEventProtocol& d) { d.onItemUnsubscribed(favoriteId, itemId); });
}

void SubscribeManagerInternal::onWebShareError(std::uint64_t requestId, std::int32_t itemType,
                                               std::uint32_t, std::uint32_t, std::uint32_t code,
                                               std::string reason, std::string message) {
    std::shared_ptr<SubscribeEventProtocol> delegate;
    if (!takeRecord(requestId, delegate)) {
        return;
    }
    // Failures of all three requests end here. The operation code and state are not passed on, so
    // the delegate can't tell from the arguments which request failed.
    report(delegate, [&](SubscribeEventProtocol& d) {
        d.onSubscribeError(itemType, code, std::move(reason), std::move(message));
    });
}

}  // namespace VTN
