/*
 * Tells the delegates of requests that the session is over, using one fixed code, reason and
 * message. answerAll empties the change manager and passes each record to answer, which calls the
 * error operation of every delegate the record carries. The refuse methods give the same answer
 * directly to a delegate, with no change record involved. They keep no state and ignore a null
 * delegate.
 */
#include "internal/EndedSession.h"

#include <exception>
#include <string>
#include <utility>

#include "internal/APIEventProtocol.h"
#include "internal/GroupEventProtocol.h"
#include "internal/ItemDataEventProtocol.h"
#include "internal/Item.h"
#include "internal/ItemEventProtocol.h"
#include "internal/PublishEventProtocol.h"
#include "internal/QueryChainInternal.h"
#include "internal/ShareEventProtocol.h"
#include "internal/SubscribeEventProtocol.h"
#include "internal/TransferDownloadEventProtocol.h"
#include "internal/TransferUploadEventProtocol.h"

namespace VTN {

namespace {

// The item type the record's request is about; 0 when it names none.
std::int32_t typeOf(const Change& change) {
    // Only a negative type counts as unset, so a recorded 0 is returned as it is even when an item
    // is present. With -1 and a container item, the container's type is returned.
    if (change.itemType() >= 0) {
        return change.itemType();
    }
    return change.item ? static_cast<std::int32_t>(change.item->type()) : 0;
}

}  // namespace

// One record can carry several delegates, so the tests are independent and each delegate present
// gets its answer.
void EndedSession::answer(const Change& change) {
    const std::string reason = kReason;
    const std::string message = kMessage;
    const std::int32_t type = typeOf(change);
    // Name and ids come from the item when there is one. Otherwise the ids fall back to those
    // recorded in the change, and the name is empty.
    const std::string name = change.item ? change.item->name() : std::string();
    const std::uint64_t itemId = change.item ? change.item->id() : change.itemId();
    const std::uint64_t parentId = change.item ? change.item->parentId() : change.parentId();
    if (change.itemDelegate) {
        // A query has no single item to report, so it fails through the load error with its
        // filter. Other operations report the item, which may be empty.
        if (change.persistenceOperation() == Change::kQuery) {
            change.itemDelegate->onLoadError(change.filter, kCode, reason, message);
        } else {
            change.itemDelegate->onItemError(change.item, type, kCode, reason, message);
        }
    }
    // The joins queued behind a load hear of its end once each, as of its failure.
    if (change.persistenceOperation() == Change::kQuery && change.queryChain != nullptr) {
        change.queryChain->failQueuedJoins(kCode, reason, message);
    }
    if (change.uploadDelegate) {
        change.uploadDelegate->onObjectUploadFailed(name, itemId, parentId, kCode, reason,
                                                    message);
    }
    if (change.downloadDelegate) {
        change.downloadDelegate->onObjectDownloadFailed(name, itemId, parentId, kCode, reason,
                                                        message);
    }
    if (change.shareDelegate) {
        change.shareDelegate->onShareError(type, kCode, reason, message);
    }
    if (change.groupDelegate) {
        change.groupDelegate->onGroupError(kCode, reason, message);
    }
    if (change.apiDelegate) {
        change.apiDelegate->onAPIError(kCode, reason, message);
    }
    // A session delegate has no error operation: no session is an empty address.
    if (change.itemDataDelegate) {
        // The empty string is the answer itself; code, reason and message are not passed on here.
        change.itemDataDelegate->onItemDataLoaded(std::string());
    }
    if (change.publishDelegate) {
        change.publishDelegate->onPublishError(type, kCode, reason, message);
    }
    if (change.subscribeDelegate) {
        change.subscribeDelegate->onSubscribeError(type, kCode, reason, message);
    }
}

// Runs over a local collection, so a change registered from inside a callback neither disturbs the
// loop nor gets answered by it.
std::size_t EndedSession::answerAll(ChangeManager& changes) {
    const auto all = changes.takeAllChanges();
    for (const auto& [id, change] : all) {
        // Runs in a destructor: a throwing delegate must not stop the others' answers.
        try {
            answer(change);
        } catch (...) {
        }
    }
    // Counts the records taken, including those whose delegate threw or that had no delegate at
    // all.
    return all.size();
}

// Unlike answerAll, this and the other refuse methods catch nothing: an exception from the
// delegate reaches the caller.
void EndedSession::refuseItem(const std::shared_ptr<ItemEventProtocol>& delegate,
                              std::shared_ptr<Item> item, std::int32_t itemType) {
    if (delegate) {
        delegate->onItemError(std::move(item), itemType, kCode, kReason, kMessage);
    }
}

// The filter is handed back so that the delegate can tell which load was refused.
void EndedSession::refuseQuery(const std::shared_ptr<ItemEventProtocol>& delegate,
                               Filter filter) {
    if (delegate) {
        delegate->onLoadError(std::move(filter), kCode, kReason, kMessage);
    }
}

// A join error carries neither item nor filter, only the code and the two texts.
void EndedSession::refuseJoin(const std::shared_ptr<ItemEventProtocol>& delegate) {
    if (delegate) {
        delegate->onJoinError(kCode, kReason, kMessage);
    }
}

// The ids are passed through unchanged, so the caller decides what stands for an item that has
// none yet.
void EndedSession::refuseUpload(const std::shared_ptr<TransferUploadEventProtocol>& delegate,
                                const std::string& name, std::uint64_t itemId,
                                std::uint64_t parentId) {
    if (delegate) {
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

// Uses the same delegate type as refuseShare but a different callback, so ACL requests must come
// here to be reported as ACL errors.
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

// Reports the item's type only; the delegate is not told which item was meant.
void EndedSession::refuseSubscribe(const std::shared_ptr<SubscribeEventProtocol>& delegate,
                                   std::int32_t itemType) {
    if (delegate) {
        delegate->onSubscribeError(itemType, kCode, kReason, kMessage);
    }
}

}  // namespace VTN
