/*
 * Carries one web-share or favourite request from its setup to a single call on the service. A
 * constructor fixes the operation code and one filter, the setters store what that code sends,
 * `unready` names what is still missing, and `callService` picks the call by the code and passes
 * the callback and the operation's id along. Item ids live in the folder or the document record,
 * and `publishesDocument_` tells which of the two counts. `footprint` and `callService` both read
 * them there, so an item has to be set before either runs.
 */
#include "operations/WebShareOperation.h"

#include <utility>

#include "records/ItemType.h"

namespace NIMB {

WebShareOperation::WebShareOperation(std::uint64_t id, std::uint64_t userId,
                                     const WebShareFilter& filter, std::int32_t operationCode,
                                     WebShareEventProtocol* callback)
    : Operation(id, userId), callback_(callback), webShareFilter_(filter) {
    // The base constructor takes the two ids alone, so the code is assigned here; every later
    // decision, from `unready` to `footprint`, depends on it.
    persistenceOperation_ = operationCode;
}

WebShareOperation::WebShareOperation(std::uint64_t id, std::uint64_t userId,
                                     const FavoritesFilter& filter, std::int32_t operationCode,
                                     WebShareEventProtocol* callback)
    : Operation(id, userId), callback_(callback), favoritesFilter_(filter) {
    persistenceOperation_ = operationCode;
}

WebShareOperation::~WebShareOperation() = default;

void WebShareOperation::setService(std::shared_ptr<WebShareService> service) {
    service_ = std::move(service);
}

void WebShareOperation::setPublishArgs(std::unique_ptr<PublishWebShareArgs> args) {
    publishArgs_ = std::move(args);
    // Null clears earlier arguments, but the records and `publishesDocument_` keep what they held.
    // `unready` then refuses a publication.
    if (!publishArgs_) {
        return;
    }
    // A folder is published with folder id 0.
    publishesDocument_ = publishArgs_->folderId != 0;
    if (publishesDocument_) {
        Document& document = document_.write();
        document.id = publishArgs_->itemId;
        document.folderId = publishArgs_->folderId;
    } else {
        folder_.write().id = publishArgs_->itemId;
    }
}

void WebShareOperation::setSubscribeArgs(std::unique_ptr<SubscribeToWebShareArgs> args) {
    subscribeArgs_ = std::move(args);
}

void WebShareOperation::setPublishId(std::uint64_t publishId) { publishId_ = publishId; }

void WebShareOperation::setWithdrawnItem(std::uint64_t itemId, std::uint64_t folderId,
                                         std::function<std::uint64_t()> publishIdOf) {
    // Same flag and records as a publication, so both appear alike in `footprint`: item 7 with
    // folder id 3 is document 7 in container 3, item 7 with folder id 0 is folder 7 in container
    // 0.
    publishesDocument_ = folderId != 0;
    if (publishesDocument_) {
        Document& document = document_.write();
        document.id = itemId;
        document.folderId = folderId;
    } else {
        folder_.write().id = itemId;
    }
    publishIdOf_ = std::move(publishIdOf);
}

void WebShareOperation::setSubscribeId(std::uint64_t subscribeId) { subscribeId_ = subscribeId; }

// Checks the pointers that `callService` dereferences: the service for every code, the argument
// object for the two codes that send one. Ids and filters have defaults and are not checked.
std::optional<OperationRefusal> WebShareOperation::unready() const {
    if (service_ == nullptr) {
        return OperationRefusal::missing("its web-share service", persistenceOperation_);
    }
    if (persistenceOperation_ == OperationCode::PublishWebShare && !publishArgs_) {
        return OperationRefusal::missing("its publish arguments", persistenceOperation_);
    }
    if (persistenceOperation_ == OperationCode::SubscribeToWebShare && !subscribeArgs_) {
        return OperationRefusal::missing("its subscribe arguments", persistenceOperation_);
    }
    return std::nullopt;
}

bool WebShareOperation::callService() {
    const std::uint64_t user = userId_;
    WebShareEventProtocol* const cb = callback_;
    const std::uint64_t id = id_;
    switch (persistenceOperation_) {
    case OperationCode::ListMyWebShares:
        service_->listMyWebShares(user, webShareFilter_, cb, id);
        return true;
    case OperationCode::PublishWebShare: {
        // Must not be null here, which `unready` checks for this code.
        const PublishWebShareArgs& args = *publishArgs_;
        // The ids come from the records, not from `args`: a record changed after `setPublishArgs`
        // decides what is sent.
        const std::uint64_t folderId = publishesDocument_ ? document_.read().folderId : 0;
        const std::uint64_t itemId = publishesDocument_ ? document_.read().id : folder_.read().id;
        service_->publishWebShare(user, folderId, itemId, args.name, args.access,
                                  args.visibility, args.description, args.password, args.unused,
                                  cb, id);
        return true;
    }
    case OperationCode::UnpublishWebShare:
        // The function's answer replaces an id stored by `setPublishId`; without a function the
        // stored id goes out.
        if (publishIdOf_) {
            publishId_ = publishIdOf_();
        }
        service_->unpublishWebShare(user, publishId_, cb, id);
        return true;
    case OperationCode::ListMyFavorites:
        service_->listMyFavorites(user, favoritesFilter_, cb, id);
        return true;
    case OperationCode::SubscribeToWebShare: {
        const SubscribeToWebShareArgs& args = *subscribeArgs_;
        service_->subscribeToWebShare(user, args.sharingUserId, args.sharingUserName,
                                      args.webShareId, args.webShareName, args.password,
                                      args.name, cb, id);
        return true;
    }
    case OperationCode::UnsubscribeFromWebShare:
        service_->unsubscribeFromWebShare(user, subscribeId_, cb, id);
        return true;
    // A code without a case reaches neither the service nor the callback; false is the only sign
    // of it.
    default:
        return false;
    }
}

RequestFootprint WebShareOperation::footprint() const {
    RequestFootprint footprint = Operation::footprint();
    // A listing or a subscription sets no item: the flag is still false, so the folder record's
    // initial id is reported, marked as a folder.
    footprint.item = publishesDocument_ ? document_.read().id : folder_.read().id;
    footprint.itemIsFolder = !publishesDocument_;
    footprint.container = publishesDocument_ ? document_.read().folderId : 0;
    switch (persistenceOperation_) {
    case OperationCode::ListMyWebShares:
    case OperationCode::GetWebShare:
    case OperationCode::ListMyFavorites:
    case OperationCode::GetFavorite:
        break;
    // Only the reading codes are listed, so a code added later counts as a change until it gets a
    // case above.
    default:
        footprint.changes = true;
        break;
    }
    return footprint;
}

// Needs a callback; `hasCallback` answers whether there is one.
void WebShareOperation::refuse(const OperationRefusal& refusal) {
    // Every web-share error names a container, whatever the item.
    callback_->onWebShareError(id_, ItemType::Container,
                               static_cast<std::uint32_t>(persistenceOperation_), kReportedState,
                               refusal.code, refusal.reason, refusal.message);
}

}  // namespace NIMB
