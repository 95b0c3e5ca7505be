/*
 * Turns a request made after the session's end into a direct call of the matching error operation
 * on its delegate. The methods are stateless and synchronous: the callback runs before they
 * return, any lock the caller holds stays held during it, and an exception it throws reaches the
 * caller. Each one sends the 400 answer; the unknown-outcome constants are not used here.
 */
#include "internal/model/EndedSession.h"

#include <string>
#include <utility>

#include "internal/model/Item.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/PublishEventProtocol.h"
#include "internal/model/ShareEventProtocol.h"
#include "internal/model/SubscribeEventProtocol.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "internal/model/TransferUploadEventProtocol.h"

namespace VTN {

// `item` is passed on unchecked, so an empty pointer reaches the delegate as it is. With no
// delegate, the reference held by the parameter is simply dropped on return.
void EndedSession::refuseItem(const std::shared_ptr<ItemEventProtocol>& delegate,
                              std::shared_ptr<Item> item, std::int32_t itemType) {
    if (delegate) {
        delegate->onItemError(std::move(item), itemType, kCode, kReason, kMessage);
    }
}

void EndedSession::refuseQuery(const std::shared_ptr<ItemEventProtocol>& delegate,
                               Filter filter) {
    if (delegate) {
        // Handing the filter back lets the delegate see which query was refused.
        delegate->onLoadError(std::move(filter), kCode, kReason, kMessage);
    }
}

void EndedSession::refuseJoin(const std::shared_ptr<ItemEventProtocol>& delegate) {
    if (delegate) {
        // No filter or item goes along, so a delegate serving several joins cannot tell from the
        // arguments which one was refused.
        delegate->onJoinError(kCode, kReason, kMessage);
    }
}

void EndedSession::refuseUpload(const std::shared_ptr<TransferUploadEventProtocol>& delegate,
                                const std::string& name, std::uint64_t itemId,
                                std::uint64_t parentId) {
    if (delegate) {
        // `itemId` comes before `parentId`, here and in the download form; both have the same
        // type, so a swap would compile and report the wrong ids.
        delegate->onObjectUploadFailed(name, itemId, parentId, kCode, kReason, kMessage);
    }
}

void EndedSession::refuseDownload(
    const std::shared_ptr<TransferDownloadEventProtocol>& delegate, const std::string& name,
    std::uint64_t itemId, std::uint64_t parentId) {
    if (delegate) {
        delegate->onObjectDownloadFailed(name, itemId, parentId, kCode, kReason, kMessage);
    }
}

// ACL and share requests use the same delegate type but different error operations, so calling
// refuseShare for an ACL request would raise onShareError instead of onACLError.
void EndedSession::refuseAcl(const std::shared_ptr<ShareEventProtocol>& delegate,
                             std::int32_t itemType) {
    if (delegate) {
        delegate->onACLError(itemType, kCode, kReason, kMessage);
    }
}

void EndedSession::refuseShare(const std::shared_ptr<ShareEventProtocol>& delegate,
                               std::int32_t itemType) {
    if (delegate) {
        delegate->onShareError(itemType, kCode, kReason, kMessage);
    }
}

void EndedSession::refusePublish(const std::shared_ptr<PublishEventProtocol>& delegate,
                                 std::int32_t itemType) {
    if (delegate) {
        delegate->onPublishError(itemType, kCode, kReason, kMessage);
    }
}

void EndedSession::refuseSubscribe(const std::shared_ptr<SubscribeEventProtocol>& delegate,
                                   std::int32_t itemType) {
    if (delegate) {
        delegate->onSubscribeError(itemType, kCode, kReason, kMessage);
    }
}

}  // namespace VTN
